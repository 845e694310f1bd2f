/*
 * Reduces the trend points of one value, chosen by a pointer to a TrendPoint member, to drawable
 * lines. Decimate trims NaN ends and, beyond 2 * buckets points, keeps each time bucket's lowest
 * and highest point. JoinedStretches splits a range where the line must break. DecimateStretches
 * gives each stretch a share of the buckets by its duration and sorts the results into lines and
 * lone points.
 */
#include "trend/TrendDecimation.h"

#include <algorithm>
#include <cmath>

SeriesPoints Decimate(const TrendBuffer& buffer, std::size_t first, std::size_t end,
                      std::size_t buckets, double TrendPoint::*value) {
    SeriesPoints out;
    end = std::min(end, buffer.Size());
    // A point without the value (NaN) is left out of the line.
    const auto has = [&](std::size_t i) { return !std::isnan(buffer.At(i).*value); };
    // Leading and trailing NaN points are trimmed, so start, last and the closing point are real
    // values.
    while (first < end && !has(first))
        ++first;
    while (end > first && !has(end - 1))
        --end;
    if (first >= end)
        return out;
    const std::size_t count = end - first;
    buckets = std::max<std::size_t>(buckets, 1);
    // Few enough points are returned as they are, with the NaN ones skipped.
    if (count <= 2 * buckets) {
        out.reserve(count);
        for (std::size_t i = first; i < end; ++i)
            if (has(i))
                out.emplace_back(buffer.At(i).time, buffer.At(i).*value);
        return out;
    }

    out.reserve(2 * buckets);
    const std::int64_t start = buffer.At(first).time;
    const std::int64_t last = buffer.At(end - 1).time;
    const std::int64_t span = std::max<std::int64_t>(last - start, 1);
    std::size_t i = first;
    // With start 0, last 1000 and 4 buckets, the bucket ends are 250, 500, 750 and, for the last,
    // 1001.
    for (std::size_t b = 0; b < buckets && i < end; ++b) {
        // The bucket's end time, exclusive; the last bucket takes the last point too.
        const std::int64_t until = b + 1 == buckets
                                       ? last + 1
                                       : start + span * static_cast<std::int64_t>(b + 1) /
                                                     static_cast<std::int64_t>(buckets);
        // NaN points are skipped so that low and high start on a number; a bucket with no number
        // adds nothing.
        while (i < end && buffer.At(i).time < until && !has(i))
            ++i;
        if (i >= end || buffer.At(i).time >= until)
            continue;
        std::size_t low = i;
        std::size_t high = i;
        for (; i < end && buffer.At(i).time < until; ++i) {
            if (!has(i))
                continue;
            if (buffer.At(i).*value < buffer.At(low).*value)
                low = i;
            if (buffer.At(i).*value > buffer.At(high).*value)
                high = i;
        }
        // The two extremes are emitted in time order, and only once when the same point is both.
        const std::size_t a = std::min(low, high);
        const std::size_t z = std::max(low, high);
        out.emplace_back(buffer.At(a).time, buffer.At(a).*value);
        if (z != a)
            out.emplace_back(buffer.At(z).time, buffer.At(z).*value);
    }
    // The line ends at the latest reading, whatever the last bucket's extremes.
    if (out.back().first != last || out.back().second != buffer.At(end - 1).*value)
        out.emplace_back(last, buffer.At(end - 1).*value);
    return out;
}

std::vector<std::pair<std::size_t, std::size_t>> JoinedStretches(const TrendBuffer& buffer,
                                                                 std::size_t first, std::size_t end,
                                                                 std::int64_t visible) {
    std::vector<std::pair<std::size_t, std::size_t>> stretches;
    end = std::min(end, buffer.Size());
    if (first >= end)
        return stretches;
    std::size_t begin = first;
    for (std::size_t i = first + 1; i < end; ++i) {
        const TrendPoint& before = buffer.At(i - 1);
        const TrendPoint& point = buffer.At(i);
        const std::int64_t pause = point.time - before.time;
        // Both points must allow joining, and the pause must be within the later point's
        // joinWithin or shorter than visible. With joinWithin 3000 and visible 500, a 4000 ms
        // pause breaks the line and a 2000 ms one does not.
        const bool joined = before.joinWithin > 0 && point.joinWithin > 0 &&
                            (pause <= point.joinWithin || pause < visible);
        if (!joined) {
            stretches.emplace_back(begin, i);
            begin = i;
        }
    }
    // The last stretch always closes at end, so a non-empty range gives at least one stretch.
    stretches.emplace_back(begin, end);
    return stretches;
}

BrokenSeries DecimateStretches(const TrendBuffer& buffer,
                               const std::vector<std::pair<std::size_t, std::size_t>>& stretches,
                               std::size_t buckets, double TrendPoint::*value) {
    BrokenSeries out;
    if (stretches.empty())
        return out;
    const std::int64_t from = buffer.At(stretches.front().first).time;
    const std::int64_t to = buffer.At(stretches.back().second - 1).time;
    // whole is at least 1, so the shares never divide by zero.
    const double whole = static_cast<double>(std::max<std::int64_t>(to - from, 1));
    // Few points are drawn as they are, whatever their stretches.
    const bool few = stretches.back().second - stretches.front().first <= 2 * buckets;
    for (const auto& [begin, end] : stretches) {
        const std::int64_t length = buffer.At(end - 1).time - buffer.At(begin).time;
        // With few points, each stretch gets its own point count as buckets, so Decimate passes it
        // through. Otherwise the share is rounded down: 100 buckets and 300 ms of a 1000 ms whole
        // give 30, and a share of 0 becomes 1.
        const auto share = few ? end - begin
                               : static_cast<std::size_t>(static_cast<double>(buckets) *
                                                          static_cast<double>(length) / whole);
        SeriesPoints points = Decimate(buffer, begin, end, std::max<std::size_t>(share, 1), value);
        // A stretch whose value is NaN throughout comes back empty and adds nothing.
        if (points.size() == 1)
            out.lone.push_back(points.front());
        else if (points.size() > 1)
            out.lines.push_back(std::move(points));
    }
    return out;
}
