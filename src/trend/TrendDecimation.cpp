#include "trend/TrendDecimation.h"

#include <algorithm>
#include <cmath>

SeriesPoints Decimate(const TrendBuffer& buffer, std::size_t first, std::size_t end,
                      std::size_t buckets, double TrendPoint::*value) {
    SeriesPoints out;
    end = std::min(end, buffer.Size());
    // A point without the value (NaN) is left out of the line.
    const auto has = [&](std::size_t i) { return !std::isnan(buffer.At(i).*value); };
    while (first < end && !has(first))
        ++first;
    while (end > first && !has(end - 1))
        --end;
    if (first >= end)
        return out;
    const std::size_t count = end - first;
    buckets = std::max<std::size_t>(buckets, 1);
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
    for (std::size_t b = 0; b < buckets && i < end; ++b) {
        // The bucket's end time, exclusive; the last bucket takes the last point too.
        const std::int64_t until = b + 1 == buckets
                                       ? last + 1
                                       : start + span * static_cast<std::int64_t>(b + 1) /
                                                     static_cast<std::int64_t>(buckets);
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
