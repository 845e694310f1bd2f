/*
 * Mirrors the interval and the enabled state into a QTimer, restarting it on each change.
 */
#include "window/QtPollTimer.h"

QtPollTimer::QtPollTimer(QObject* parent) : QObject(parent), m_timer(this) {
    connect(&m_timer, &QTimer::timeout, this, &QtPollTimer::Tick);
}

void QtPollTimer::SetInterval(int milliseconds) {
    m_interval = milliseconds;
    Restart();
}

void QtPollTimer::SetEnabled(bool enabled) {
    // Setting the same state again leaves a running count undisturbed.
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    Restart();
}

void QtPollTimer::Restart() {
    m_timer.stop();
    if (m_enabled && m_interval > 0)
        m_timer.start(m_interval);
}
