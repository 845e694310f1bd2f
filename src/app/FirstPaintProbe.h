#pragma once

#include <QApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>

#include <cstdio>
#include <ctime>

// Installed as an event filter on a window: once the window's first frame is painted, prints
// "first paint <CLOCK_MONOTONIC in ns> ns" and ends the application. The start-up benchmark times
// exec to that line, for the tool and for the minimal window it measures against, which share
// this header so that both are timed alike.
class FirstPaintProbe : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            // Queued, so that it runs after the whole frame, children included, is painted and
            // flushed to the window system.
            QMetaObject::invokeMethod(
                this,
                [] {
                    timespec now{};
                    clock_gettime(CLOCK_MONOTONIC, &now);
                    std::printf("first paint %lld ns\n",
                                static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec);
                    std::fflush(stdout);
                    QApplication::exit(0);
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    bool m_seen = false;
};
