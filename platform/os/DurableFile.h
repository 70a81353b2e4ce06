#pragma once

// Files that must survive a crash or a power cut as a whole or not at all.

#include <QByteArray>
#include <QString>

namespace os {

// Writes bytes to a file beside fileName, syncs it, renames it into place and syncs the folder: after a
// crash the file holds either its old content (or is absent) or all of bytes. False with the reason in
// error when any step fails; nothing half written is left under fileName.
bool WriteFileDurably(const QString& fileName, const QByteArray& bytes, QString& error);

} // namespace os
