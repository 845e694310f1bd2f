#pragma once

#include "trend/TrendBuffer.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

struct SeriesStatistics {
    double latest = 0;
    double minimum = 0;
    double maximum = 0;
    double mean = 0;
};

// The figures shown under the chart for the points of the span on view.
struct SpanStatistics {
    std::size_t count = 0;
    SeriesStatistics illuminance;
    std::optional<SeriesStatistics> current; // none when no point of the span has a current
};

// Over the points with indices from `first` up to `end` (exclusive); none when there are none.
std::optional<SpanStatistics> ComputeSpanStatistics(const TrendBuffer& buffer, std::size_t first,
                                                    std::size_t end);

// How many digits a shown value has after its point ("1234.5" has 1, "20" has 0): the
// statistics are written with as many, so that they read like the window's fields.
int DecimalsOf(std::string_view shown);
// `value` fixed with `decimals` digits after the point, halves away from zero.
std::string FormatFixed(double value, int decimals);
