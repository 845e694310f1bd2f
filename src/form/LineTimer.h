#pragma once

#include <chrono>

// The clock that requests pace the serial line by, and a one-shot wake-up for a request that
// waits for the line to be free. The window's timer implements it; tests use a manual clock.
class LineTimer {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~LineTimer() = default;
    virtual Clock::time_point Now() const = 0;
    // Raises the window's line-free event once at `when` (soon when it has passed already);
    // replaces a wake-up set earlier.
    virtual void WakeAt(Clock::time_point when) = 0;
    virtual void Cancel() = 0;
};
