#pragma once

// Whether the process has a display for Qt to open its windows on.

#include <QString>

namespace os {

// True when nothing names one: neither QT_QPA_PLATFORM, nor DISPLAY, nor WAYLAND_DISPLAY is set. Qt
// would then end the process; the program runs offscreen instead.
bool NoDisplay();

// The platforms for Qt to try in turn when a display is named and QT_QPA_PLATFORM is not set: the
// display's own (Wayland on a Wayland session, else X11), then offscreen, so that a display that cannot
// be reached runs offscreen instead of ending the process. Empty when QT_QPA_PLATFORM is set or no
// display is named.
QString PlatformsWithFallback();

} // namespace os
