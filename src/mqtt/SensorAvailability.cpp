/*
 * Counts polls missed in a row and holds the published state; each method returns a state only
 * when it changes.
 */
#include "mqtt/SensorAvailability.h"

std::optional<SensorAvailability::State> SensorAvailability::Answered() {
    m_misses = 0;
    if (m_state == State::Online)
        return std::nullopt;
    m_state = State::Online;
    return m_state;
}

std::optional<SensorAvailability::State> SensorAvailability::Missed() {
    // The count stops at three, so a long outage cannot overflow it, and one good reply clears it.
    if (m_misses < kMissesToOffline)
        ++m_misses;
    // Example: the first two misses return nothing, the third returns Offline, and the misses
    // after it return nothing.
    if (m_misses < kMissesToOffline || m_state == State::Offline)
        return std::nullopt;
    m_state = State::Offline;
    return m_state;
}

std::optional<SensorAvailability::State> SensorAvailability::Unreachable() {
    if (m_state == State::Offline)
        return std::nullopt;
    m_state = State::Offline;
    return m_state;
}
