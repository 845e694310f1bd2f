#include "trend/SpanStatistics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

struct Accumulator {
    double minimum = 0;
    double maximum = 0;
    double sum = 0;

    void Start(double value) { minimum = maximum = sum = value; }
    void Add(double value) {
        minimum = std::min(minimum, value);
        maximum = std::max(maximum, value);
        sum += value;
    }
    SeriesStatistics Result(double latest, std::size_t count) const {
        return {latest, minimum, maximum, sum / static_cast<double>(count)};
    }
};

} // namespace

std::optional<SpanStatistics> ComputeSpanStatistics(const TrendBuffer& buffer, std::size_t first,
                                                    std::size_t end) {
    end = std::min(end, buffer.Size());
    if (first >= end)
        return std::nullopt;
    Accumulator illuminance;
    Accumulator current;
    illuminance.Start(buffer.At(first).illuminance);
    current.Start(buffer.At(first).current);
    for (std::size_t i = first + 1; i < end; ++i) {
        illuminance.Add(buffer.At(i).illuminance);
        current.Add(buffer.At(i).current);
    }
    const std::size_t count = end - first;
    const TrendPoint& newest = buffer.At(end - 1);
    return SpanStatistics{count, illuminance.Result(newest.illuminance, count),
                          current.Result(newest.current, count)};
}

int DecimalsOf(std::string_view shown) {
    const std::size_t point = shown.find('.');
    if (point == std::string_view::npos)
        return 0;
    int decimals = 0;
    for (std::size_t i = point + 1; i < shown.size() && shown[i] >= '0' && shown[i] <= '9'; ++i)
        ++decimals;
    return decimals;
}

std::string FormatFixed(double value, int decimals) {
    decimals = std::clamp(decimals, 0, 9);
    // printf rounds halves to even on the binary value; the fields round halves away from zero.
    const double scale = std::pow(10.0, decimals);
    const double rounded = std::round(value * scale) / scale;
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, rounded == 0 ? 0.0 : rounded);
    return text;
}
