#pragma once

#include <QDateTime>
#include <cstdint>

namespace rtl {

// The local clock, the millisecond tick count and the monotonic clock; tests replace them through SetClock.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime Now() const = 0;
    virtual uint32_t TickCount() const = 0;
    // Must be safe in a signal handler.
    virtual int64_t MonotonicNs() const = 0;
};

// Local date and time now (milliseconds kept).
QDateTime Now();
// Milliseconds since an arbitrary start, wrapping at 2^32 like the original's tick count.
uint32_t GetTickCount();
// Nanoseconds of a clock that only goes forward, from an arbitrary start; safe in a signal handler.
int64_t MonotonicNs();
// Installs a clock; nullptr restores the system clock. The caller keeps ownership.
void SetClock(const Clock* clock);

} // namespace rtl
