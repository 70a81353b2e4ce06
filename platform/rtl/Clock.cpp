#include "platform/rtl/Clock.h"

#include <chrono>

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
    return static_cast<uint32_t>(ms.count());
}

void SetClock(const Clock* clock) {
    Current() = clock;
}

} // namespace rtl
