#include "mqtt/ReconnectBackoff.h"

#include <algorithm>

// Returns the current wait and doubles the next one up to kLongest: 1, 2, 4, 8, 16, then 30 s.
std::chrono::seconds ReconnectBackoff::Next() {
    const std::chrono::seconds wait = m_next;
    m_next = std::min(m_next * 2, kLongest);
    return wait;
}
