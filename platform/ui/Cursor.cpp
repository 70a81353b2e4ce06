/*
 * Records the chosen cursor kind and mirrors it onto Qt's application-wide override cursor. The
 * kind is kept even with no GUI application object, so CurrentCursor still reports it then.
 */
#include "platform/ui/Cursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace ui {

namespace {
CursorKind gCurrent = CursorKind::Default;
}

void SetCursor(CursorKind kind) {
    gCurrent = kind;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return;
    }
    // Qt stacks override cursors, so popping all of them first leaves at most one, and Default
    // clears every override.
    while (QGuiApplication::overrideCursor() != nullptr) {
        QGuiApplication::restoreOverrideCursor();
    }
    switch (kind) {
    case CursorKind::Busy:
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        break;
    case CursorKind::Hand:
        QGuiApplication::setOverrideCursor(QCursor(Qt::PointingHandCursor));
        break;
    case CursorKind::SqlWait:
        QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
        break;
    default:
        break;
    }
}

CursorKind CurrentCursor() {
    return gCurrent;
}

} // namespace ui
