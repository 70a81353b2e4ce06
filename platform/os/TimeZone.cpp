#include "platform/os/TimeZone.h"

#include <cstdlib>
#include <ctime>

namespace os {

void ReadTimeZoneOnce() {
    // A TZ that does not change is read once; this one names the zone the library would read anyway.
    setenv("TZ", ":/etc/localtime", 0);
    tzset();
}

} // namespace os
