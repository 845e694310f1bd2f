/*
 * Converts between a line rate and the settings text that carries it with fixed framing. It also
 * checks rates against kLineRates and lists them.
 */
#include "serial/LineSettings.h"

#include <algorithm>
#include <charconv>

namespace {

constexpr std::string_view kFraming = ",N,8,1";

} // namespace

bool IsLineRate(int rate) {
    return std::find(kLineRates.begin(), kLineRates.end(), rate) != kLineRates.end();
}

std::string LineRatesText() {
    std::string text;
    for (std::size_t i = 0; i < kLineRates.size(); ++i) {
        if (i > 0)
            text += i + 1 == kLineRates.size() ? " or " : ", ";
        text += std::to_string(kLineRates[i]);
    }
    return text;
}

std::string LineSettingsText(int rate) { return std::to_string(rate) + std::string(kFraming); }

std::optional<int> LineSettingsRate(std::string_view settings) {
    const auto comma = settings.find(',');
    // Only the exact framing after the first comma passes, so "9600,n,8,1" and a trailing blank
    // both fail.
    if (comma == std::string_view::npos || settings.substr(comma) != kFraming)
        return std::nullopt;
    int rate = 0;
    const char* first = settings.data();
    const char* last = first + comma;
    const auto [end, ec] = std::from_chars(first, last, rate);
    // The digits must reach the comma; a rate that parses need not be one of kLineRates.
    if (ec != std::errc() || end != last || rate <= 0)
        return std::nullopt;
    return rate;
}
