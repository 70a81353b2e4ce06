/*
 * Decides from environment variables whether Qt has a display and which platform plugins it should
 * try, in order.
 */
#include "platform/os/Display.h"

#include <QStringList>
#include <QtGlobal>

namespace os {

bool NoDisplay() {
    return qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
           qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

QString PlatformsWithFallback() {
    // An explicit QT_QPA_PLATFORM is left to Qt. With no display named, the caller runs offscreen
    // anyway.
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || NoDisplay()) {
        return QString();
    }
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    QStringList names;
    // As Qt picks: Wayland where it is the session's, or the only display named.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        (!x11 || qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland"))) {
        names << QStringLiteral("wayland");
    }
    if (x11) {
        names << QStringLiteral("xcb");
    }
    // Offscreen always comes last. For example, with DISPLAY and WAYLAND_DISPLAY both set and
    // XDG_SESSION_TYPE=x11, the result is "xcb;offscreen".
    names << QStringLiteral("offscreen");
    return names.join(QLatin1Char(';'));
}

} // namespace os
