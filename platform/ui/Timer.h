#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>

namespace ui {

// A timer with the original's rules: an interval of 0 never fires, and enabling it (or changing the
// interval while enabled) starts a fresh interval.
class Timer : public QObject {
    Q_OBJECT
public:
    explicit Timer(QObject* parent = nullptr);

    bool Enabled() const { return fEnabled; }
    void SetEnabled(bool enabled);
    uint32_t Interval() const { return fInterval; }
    void SetInterval(uint32_t milliseconds);
    bool Running() const { return fTimer.isActive(); }

    std::function<void()> OnTimer;

private:
    void Update();
    QTimer fTimer;
    bool fEnabled = true;
    uint32_t fInterval = 1000;
};

} // namespace ui
