#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

// State messages waiting for the broker, oldest first, at most `bound` of them. A reading that
// comes to a full queue pushes the oldest out: the newest readings say most about the site
// now. Every reading pushed out is counted.
class ReadingQueue {
public:
    struct Reading {
        std::uint8_t address = 0;
        std::string payload; // the state message's JSON text
    };

    explicit ReadingQueue(std::size_t bound) : m_bound(bound) {}

    // True when the oldest reading had to go to make room.
    bool Push(Reading reading);
    const Reading& Front() const { return m_readings.front(); }
    void Pop() { m_readings.pop_front(); }

    bool Empty() const { return m_readings.empty(); }
    std::size_t Size() const { return m_readings.size(); }
    std::size_t Bound() const { return m_bound; }
    std::uint64_t Dropped() const { return m_dropped; } // since the queue was made

private:
    std::size_t m_bound;
    std::deque<Reading> m_readings;
    std::uint64_t m_dropped = 0;
};
