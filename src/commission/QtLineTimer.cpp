#include "commission/QtLineTimer.h"

#include <algorithm>
#include <chrono>

QtLineTimer::QtLineTimer(QObject* parent) : QObject(parent) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &QtLineTimer::Wake);
}

void QtLineTimer::WakeAt(Clock::time_point when) {
    // The line asks again for the wake-up it has at every event; a restart would cost the event
    // loop a timer taken out and put back each time.
    if (m_timer.isActive() && when == m_when)
        return;
    m_when = when;
    // Rounded up to whole milliseconds, so the wake-up never comes before the line is free.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(when - Now());
    m_timer.start(std::max(wait, std::chrono::milliseconds(0)));
}
