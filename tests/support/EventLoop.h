#pragma once

#include <QCoreApplication>
#include <QTimer>

#include <chrono>

// Turns the event loop until `done()` holds or `limit` has passed; returns done().
template <class Done>
bool WaitFor(Done done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    QTimer tick; // wakes the loop so that the condition and the deadline are looked at often
    tick.start(std::chrono::milliseconds(5));
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return done();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Turns the event loop for `span`: for checking that something does not happen.
inline void PumpFor(std::chrono::milliseconds span) {
    WaitFor([] { return false; }, span);
}
