#include "control/QtLineTimer.h"

#include <algorithm>
#include <chrono>

QtLineTimer::QtLineTimer(QObject* parent) : QObject(parent) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &QtLineTimer::Wake);
}

void QtLineTimer::WakeAt(Clock::time_point when) {
    // Rounded up to whole milliseconds, so the wake-up never comes before the line is free.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(when - Now());
    m_timer.start(std::max(wait, std::chrono::milliseconds(0)));
}
