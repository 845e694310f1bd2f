#pragma once

#include "form/LineTimer.h"

#include <QObject>
#include <QTimer>

// The line's clock and wake-up on a precise single-shot QTimer: waits on the line are a few
// milliseconds, which a coarse timer would stretch by up to 5 %.
class QtLineTimer : public QObject, public LineTimer {
    Q_OBJECT
public:
    explicit QtLineTimer(QObject* parent = nullptr);

    Clock::time_point Now() const override { return Clock::now(); }
    void WakeAt(Clock::time_point when) override;
    void Cancel() override { m_timer.stop(); }

signals:
    void Wake();

private:
    QTimer m_timer;
    Clock::time_point m_when{};
};
