/*
 * Wraps a QTimer that runs only while enabled and with a nonzero interval. Each change restarts it
 * through Update. OnTimer runs under Application::Guard, so an error it raises goes to the error
 * box.
 */
#include "platform/ui/Timer.h"

#include "platform/ui/Application.h"

namespace ui {

Timer::Timer(QObject* parent) : QObject(parent) {
    connect(&fTimer, &QTimer::timeout, this, [this] {
        if (OnTimer) {
            Application::Guard(OnTimer);
        }
    });
    Update();
}

void Timer::SetEnabled(bool enabled) {
    if (enabled != fEnabled) {
        fEnabled = enabled;
        Update();
    }
}

void Timer::SetInterval(uint32_t milliseconds) {
    if (milliseconds != fInterval) {
        fInterval = milliseconds;
        Update();
    }
}

void Timer::Update() {
    fTimer.stop();
    if (fEnabled && fInterval != 0) {
        fTimer.start(static_cast<int>(fInterval));
    }
}

} // namespace ui
