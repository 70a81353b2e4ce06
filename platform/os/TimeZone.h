#pragma once

// The process's local time zone.

namespace os {

// Reads the system's time zone once, for the life of the process, unless TZ names one: without it, the C
// library looks at /etc/localtime again for every local time it works out. Call it at start, before any
// thread is started.
void ReadTimeZoneOnce();

} // namespace os
