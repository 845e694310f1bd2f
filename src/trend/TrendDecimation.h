#pragma once

#include "trend/TrendBuffer.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

using SeriesPoints = std::vector<std::pair<std::int64_t, double>>;

// One value (TrendPoint::illuminance or ::current) of the points with indices from `first` up to
// `end` (exclusive), ready to draw. Up to 2 * `buckets` points are passed on as they are; beyond
// that the time from the first point to the last is cut into `buckets` equal times and each keeps
// its lowest and highest point in time order, and the last point closes the line, so peaks survive
// while the chart draws a bounded number of points whatever the poll rate.
SeriesPoints Decimate(const TrendBuffer& buffer, std::size_t first, std::size_t end,
                      std::size_t buckets, double TrendPoint::*value);

// The stretches of the points with indices from `first` up to `end` (exclusive) that one line
// joins, as [begin, end) index pairs in time order. A point begins a new stretch when it or the
// point before stands alone (TrendPoint::joinWithin 0), or when it came later than its joinWithin
// after the point before and the pause is at least `visible` milliseconds long: a shorter one
// could not be seen at the scale drawn, and each stretch is a line of its own to draw.
std::vector<std::pair<std::size_t, std::size_t>> JoinedStretches(const TrendBuffer& buffer,
                                                                 std::size_t first, std::size_t end,
                                                                 std::int64_t visible);

// One value of those points as broken lines: each stretch decimated with its share of `buckets`
// (by its time, at least one); a stretch that keeps a single point of the value is a lone point.
struct BrokenSeries {
    std::vector<SeriesPoints> lines; // each of two points or more
    SeriesPoints lone;
};
BrokenSeries DecimateStretches(const TrendBuffer& buffer,
                               const std::vector<std::pair<std::size_t, std::size_t>>& stretches,
                               std::size_t buckets, double TrendPoint::*value);
