#pragma once

// Files that must survive a crash or a power cut as a whole or not at all.

#include <QByteArray>
#include <QString>

namespace os {

// Writes bytes to fileName + ".tmp", syncs it, renames it into place and syncs the folder: after a crash
// the file holds either its old content (or is absent) or all of bytes. False with the reason in error
// when the file is not in place (nothing half written is left under either name). True once it is in
// place; when the folder's sync then fails, *folderSynced is false and error holds why.
bool WriteFileDurably(const QString& fileName, const QByteArray& bytes, QString& error,
                      bool* folderSynced = nullptr);

} // namespace os
