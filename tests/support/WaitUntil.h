#pragma once

#include <chrono>
#include <thread>

// Polls `done` every 5 ms until it holds or `limit` has passed, for tests whose work runs on
// other threads or processes (no Qt event loop to spin). The last answer of `done`.
template <class Done>
bool WaitUntil(Done done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
