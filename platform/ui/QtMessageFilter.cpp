#include "platform/ui/QtMessageFilter.h"

#include <QtGlobal>

namespace ui {

namespace {

// Set before the handler is installed and only read after, from any thread.
QStringList gDropped;
QtMessageHandler gPassedOn = nullptr;

void Filter(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (!gDropped.contains(message)) {
        gPassedOn(type, context, message);
    }
}

} // namespace

void DropQtMessages(const QStringList& texts) {
    gDropped = texts;
    gPassedOn = qInstallMessageHandler(Filter);
}

} // namespace ui
