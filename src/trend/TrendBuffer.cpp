/*
 * Keeps trend points in a ring over a vector that grows up to the capacity. m_head is the oldest
 * slot and m_size the count, so index i lives at (m_head + i) % m_capacity. Append keeps times
 * non-decreasing, drops points older than m_maxAge, and drops one more when the ring is full.
 */
#include "trend/TrendBuffer.h"

#include <algorithm>
#include <cassert>

TrendBuffer::TrendBuffer(std::size_t capacity, std::int64_t maxAge)
    : m_capacity(std::max<std::size_t>(capacity, 1)), m_maxAge(maxAge) {}

void TrendBuffer::Append(TrendPoint point) {
    if (m_size > 0)
        point.time = std::max(point.time, Newest().time);
    while (m_size > 0 && point.time - At(0).time > m_maxAge)
        DropOldest();
    if (m_size == m_capacity)
        DropOldest();

    const std::size_t slot = (m_head + m_size) % m_capacity;
    // slot equals the vector's size only while the vector is still growing; after that, slots are
    // overwritten.
    if (slot == m_points.size())
        m_points.push_back(point);
    else
        m_points[slot] = point;
    ++m_size;
}

void TrendBuffer::Clear() {
    // The vector keeps its elements; later appends overwrite them.
    m_head = 0;
    m_size = 0;
}

const TrendPoint& TrendBuffer::At(std::size_t index) const {
    assert(index < m_size);
    return m_points[(m_head + index) % m_capacity];
}

// The binary search relies on non-decreasing times; among equal times it returns the first.
std::size_t TrendBuffer::FirstAtOrAfter(std::int64_t time) const {
    std::size_t low = 0;
    std::size_t high = m_size;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (At(middle).time < time)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

void TrendBuffer::DropOldest() {
    m_head = (m_head + 1) % m_capacity;
    --m_size;
}
