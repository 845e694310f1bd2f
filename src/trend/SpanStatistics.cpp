/*
 * Summarises a span of a TrendBuffer and formats numbers for display. Two Accumulators, one per
 * series, walk the span once and skip NaN values. ComputeSpanStatistics needs at least one
 * illuminance number, while the current may have none. DecimalsOf and FormatFixed let the figures
 * be written with the precision of a shown text.
 */
#include "trend/SpanStatistics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Over the values that are numbers: a point without a current adds nothing to its figures.
struct Accumulator {
    std::size_t count = 0;
    double latest = 0;
    double minimum = 0;
    double maximum = 0;
    double sum = 0;

    void Add(double value) {
        if (std::isnan(value))
            return;
        // The first number seeds minimum, maximum and sum, so the zero initial values never enter
        // the figures.
        minimum = count == 0 ? value : std::min(minimum, value);
        maximum = count == 0 ? value : std::max(maximum, value);
        sum = count == 0 ? value : sum + value;
        latest = value;
        ++count;
    }
    std::optional<SeriesStatistics> Result() const {
        if (count == 0)
            return std::nullopt;
        return SeriesStatistics{latest, minimum, maximum, sum / static_cast<double>(count)};
    }
};

} // namespace

std::optional<SpanStatistics> ComputeSpanStatistics(const TrendBuffer& buffer, std::size_t first,
                                                    std::size_t end) {
    // end is clamped to the buffer's size; an empty or inverted range gives none.
    end = std::min(end, buffer.Size());
    if (first >= end)
        return std::nullopt;
    Accumulator illuminance;
    Accumulator current;
    for (std::size_t i = first; i < end; ++i) {
        illuminance.Add(buffer.At(i).illuminance);
        current.Add(buffer.At(i).current);
    }
    const auto lux = illuminance.Result();
    // A span whose illuminance is NaN at every point gives none, even when it has currents.
    if (!lux)
        return std::nullopt;
    return SpanStatistics{end - first, *lux, current.Result()};
}

int DecimalsOf(std::string_view shown) {
    const std::size_t point = shown.find('.');
    if (point == std::string_view::npos)
        return 0;
    int decimals = 0;
    // Only the digits right after the point are counted: "12.5e3" gives 1.
    for (std::size_t i = point + 1; i < shown.size() && shown[i] >= '0' && shown[i] <= '9'; ++i)
        ++decimals;
    return decimals;
}

std::string FormatFixed(double value, int decimals) {
    decimals = std::clamp(decimals, 0, 9);
    // printf rounds halves to even on the binary value; the fields round halves away from zero.
    const double scale = std::pow(10.0, decimals);
    // Rounding through the scale: 2.5 at 0 decimals becomes 3, where printf alone could print 2.
    const double rounded = std::round(value * scale) / scale;
    char text[64];
    // A result that rounds to zero, such as -0.004 at 2 decimals, prints as "0.00" rather than
    // "-0.00".
    std::snprintf(text, sizeof text, "%.*f", decimals, rounded == 0 ? 0.0 : rounded);
    return text;
}
