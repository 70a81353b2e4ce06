/*
 * Sends each time query to the Clock installed by SetClock, or to the system clocks when none is
 * set. The pointer lives in a function-local static and starts null.
 */
#include "platform/rtl/Clock.h"

#include <chrono>
#include <ctime>

namespace rtl {

namespace {
const Clock*& Current() {
    static const Clock* current = nullptr;
    return current;
}
} // namespace

QDateTime Now() {
    return Current() ? Current()->Now() : QDateTime::currentDateTime();
}

uint32_t GetTickCount() {
    if (Current()) {
        return Current()->TickCount();
    }
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    // Truncating to 32 bits makes the count wrap about every 49.7 days.
    return static_cast<uint32_t>(ms.count());
}

int64_t MonotonicNs() {
    if (const Clock* clock = Current()) {
        return clock->MonotonicNs();
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now); // safe in a signal handler
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void SetClock(const Clock* clock) {
    Current() = clock;
}

} // namespace rtl
