#pragma once

#include <chrono>

// The waits between attempts to reach the broker: 1, 2, 4, 8 and 16 s, then 30 s for as long
// as it takes. A broker that restarts is back within a second or two; one that is away for
// long is not asked more than twice a minute. A connection that was made starts the steps anew.
class ReconnectBackoff {
public:
    static constexpr std::chrono::seconds kFirst{1};
    static constexpr std::chrono::seconds kLongest{30};

    // The wait before the next attempt; each call moves one step on.
    std::chrono::seconds Next();
    void Reset() { m_next = kFirst; }

private:
    std::chrono::seconds m_next = kFirst;
};
