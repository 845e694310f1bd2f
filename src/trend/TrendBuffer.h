#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One decoded reply on the time axis: the two values as the window showed them.
struct TrendPoint {
    std::int64_t time = 0; // milliseconds since the epoch; never decreases within a buffer
    double illuminance = 0;
    // NaN when the reply did not carry what the current is computed from (a poll of fewer
    // registers): the line and the figures of the current leave the point out.
    double current = 0;
    // How long after the point before this one may come and still continue its line (three poll
    // periods of 循环); 0: it stands alone, as a single poll's reading does.
    std::int64_t joinWithin = 0;
};

// The readings of the last hour, oldest first, in fixed memory. Polling at its fastest (every
// 50 ms) makes 72,000 points an hour; points older than the hour before the newest go first,
// and the count never exceeds the capacity whatever the rate.
class TrendBuffer {
public:
    static constexpr std::int64_t kDefaultAge = 60 * 60 * 1000;
    static constexpr std::size_t kDefaultCapacity = kDefaultAge / 50;

    explicit TrendBuffer(std::size_t capacity = kDefaultCapacity,
                         std::int64_t maxAge = kDefaultAge);

    // A point earlier than the newest is taken at the newest's time, so that the times stay in
    // order (the clock may be set back while the tool runs).
    void Append(TrendPoint point);
    void Clear();

    std::size_t Size() const { return m_size; }
    bool Empty() const { return m_size == 0; }
    std::size_t Capacity() const { return m_capacity; }
    // index 0 is the oldest point
    const TrendPoint& At(std::size_t index) const;
    const TrendPoint& Newest() const { return At(m_size - 1); }
    // The index of the first point at or after `time`; Size() when there is none.
    std::size_t FirstAtOrAfter(std::int64_t time) const;

private:
    void DropOldest();

    std::vector<TrendPoint> m_points; // grows to the capacity, then is used as a ring
    std::size_t m_capacity;
    std::int64_t m_maxAge;
    std::size_t m_head = 0; // where the oldest point is
    std::size_t m_size = 0;
};
