#pragma once

#include <QDateTime>
#include <cstdint>

namespace rtl {

// The local clock and the millisecond tick count; tests replace them through SetClock.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime Now() const = 0;
    virtual uint32_t TickCount() const = 0;
};

// Local date and time now (milliseconds kept).
QDateTime Now();
// Milliseconds since an arbitrary start, wrapping at 2^32 like the original's tick count.
uint32_t GetTickCount();
// Installs a clock; nullptr restores the system clock. The caller keeps ownership.
void SetClock(const Clock* clock);

} // namespace rtl
