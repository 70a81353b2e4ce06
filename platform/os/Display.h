#pragma once

// Whether the process has a display for Qt to open its windows on.

namespace os {

// True when nothing names one: neither QT_QPA_PLATFORM, nor DISPLAY, nor WAYLAND_DISPLAY is set. Qt
// would then end the process; the program runs offscreen instead.
bool NoDisplay();

} // namespace os
