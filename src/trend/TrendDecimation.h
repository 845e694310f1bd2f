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
