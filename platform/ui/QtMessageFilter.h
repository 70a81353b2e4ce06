#pragma once

#include <QStringList>

namespace ui {

// Drops Qt's messages whose text is exactly one of these and passes every other to the handler that was in
// place before. Called once, before the application object.
void DropQtMessages(const QStringList& texts);

} // namespace ui
