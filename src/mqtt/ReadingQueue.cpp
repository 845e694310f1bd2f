/*
 * Keeps at most Bound() readings by dropping the oldest when full, and counts each one dropped.
 */
#include "mqtt/ReadingQueue.h"

#include <utility>

bool ReadingQueue::Push(Reading reading) {
    const bool full = m_readings.size() >= m_bound;
    if (full) {
        m_readings.pop_front();
        ++m_dropped;
    }
    m_readings.push_back(std::move(reading));
    return full;
}
