#pragma once

#include "form/PollTimer.h"

#include <QObject>
#include <QTimer>

// Timer2 on a QTimer. A QTimer with interval 0 fires at every turn of the event loop, so the
// QTimer runs only while the timer is enabled with an interval above 0.
class QtPollTimer : public QObject, public PollTimer {
    Q_OBJECT
public:
    explicit QtPollTimer(QObject* parent = nullptr);

    // A new interval restarts the count, as the start of cyclic polling expects.
    void SetInterval(int milliseconds) override;
    int Interval() const override { return m_interval; }
    void SetEnabled(bool enabled) override;
    bool Enabled() const override { return m_enabled; }

    // Whether ticks are coming: enabled with an interval above 0.
    bool Ticking() const { return m_timer.isActive(); }

signals:
    void Tick();

private:
    void Restart();

    QTimer m_timer;
    int m_interval = 0; // the layout leaves Timer2 enabled with interval 0
    bool m_enabled = true;
};
