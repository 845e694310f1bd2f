#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// Ctrl+C (SIGINT) and SIGTERM as an event of the event loop: the first one calls `onInterrupt`,
// so that a command can stop cleanly and report what it has; a second one ends the program at
// once with status 130, as an interrupted shell command does. While it lives it holds both
// signals; only one may exist at a time.
class InterruptNotifier : public QObject {
public:
    explicit InterruptNotifier(std::function<void()> onInterrupt);
    ~InterruptNotifier() override;
    InterruptNotifier(const InterruptNotifier&) = delete;
    InterruptNotifier& operator=(const InterruptNotifier&) = delete;

private:
    void Arrived();

    std::function<void()> m_onInterrupt;
    int m_fds[2] = {-1, -1};
    QSocketNotifier* m_notifier = nullptr;
    bool m_interrupted = false;
};
