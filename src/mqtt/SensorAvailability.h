#pragma once

#include <optional>

// Whether a sensor is on the bus, from the polls made to it: offline after three polls in a
// row go unanswered, or at once when it cannot be polled (its port is away), online at the next
// good reply. It starts unknown, so that the first good
// reply (or the first three misses) is published too. Each call returns the new state when it
// changed, so that only changes are published.
class SensorAvailability {
public:
    enum class State { Unknown, Online, Offline };

    // One missed poll does not make a sensor offline: a reply lost to noise, a collision on the
    // bus. Three in a row do.
    static constexpr int kMissesToOffline = 3;

    std::optional<State> Answered();
    std::optional<State> Missed();
    // Its turn came and nothing could be sent: no poll to miss, but nothing to wait for either.
    std::optional<State> Unreachable();

    State Current() const { return m_state; }

private:
    State m_state = State::Unknown;
    int m_misses = 0; // polls missed in a row
};
