#include "form/FieldText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Rounds to the nearest whole number, an exact half to the even neighbour, independent of the
// floating-point environment's rounding mode. Values of 2^52 and above are already whole.
double RoundHalfEven(double value) {
    if (!std::isfinite(value))
        return value;
    const double lower = std::floor(value);
    const double diff = value - lower; // exact for every double
    if (diff < 0.5)
        return lower;
    if (diff > 0.5)
        return lower + 1.0;
    return (std::fmod(lower, 2.0) == 0.0) ? lower : lower + 1.0;
}

// The decimal exponent of the text's leading significant digit, estimated well enough to tell
// an overflow (far above 0) from an underflow (far below 0) when from_chars cannot represent
// the value. `body` has passed IsNumberText and carries no sign or blanks.
long long MagnitudeEstimate(std::string_view body) {
    long long intDigits = 0;
    long long leadingFractionZeros = 0;
    bool seenNonZero = false;
    bool inFraction = false;
    std::size_t i = 0;
    for (; i < body.size() && (IsDigit(body[i]) || body[i] == '.'); ++i) {
        const char c = body[i];
        if (c == '.') {
            inFraction = true;
        } else if (!inFraction) {
            if (seenNonZero || c != '0') {
                seenNonZero = true;
                ++intDigits;
            }
        } else if (!seenNonZero) {
            if (c == '0')
                ++leadingFractionZeros;
            else
                seenNonZero = true;
        }
    }
    long long exponent = 0;
    if (i < body.size()) { // 'E' or 'e'
        ++i;
        bool negative = false;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) {
            negative = body[i] == '-';
            ++i;
        }
        for (; i < body.size(); ++i) {
            if (exponent < 1'000'000'000LL) // saturate: far beyond any double
                exponent = exponent * 10 + (body[i] - '0');
        }
        if (negative)
            exponent = -exponent;
    }
    const long long lead = intDigits > 0 ? intDigits : -leadingFractionZeros;
    return lead + exponent;
}

// "1.2500" -> "1.25", "3.000" -> "3"; a text without a point is left alone.
void DropTrailingZeros(std::string& digits) {
    if (digits.find('.') == std::string::npos)
        return;
    while (digits.back() == '0')
        digits.pop_back();
    if (digits.back() == '.')
        digits.pop_back();
}

} // namespace

bool IsNumberText(std::string_view text) {
    text = Trim(text);
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    bool digit = false;
    bool point = false;
    for (; i < text.size(); ++i) {
        if (IsDigit(text[i])) {
            digit = true;
        } else if (text[i] == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!digit)
        return false;
    if (i == text.size())
        return true;
    if (text[i] != 'E' && text[i] != 'e')
        return false;
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    bool expDigit = false;
    for (; i < text.size(); ++i) {
        if (!IsDigit(text[i]))
            return false;
        expDigit = true;
    }
    return expDigit;
}

std::optional<double> TextToNumber(std::string_view text) {
    if (!IsNumberText(text))
        return std::nullopt;
    text = Trim(text);
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // from_chars reads the ASCII form whatever the process locale; its general format accepts
    // every form IsNumberText passes ("5.", ".5", "1e3").
    double value = 0.0;
    const auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Every text that passes must be readable: beyond the double range it reads as
        // infinity, below the smallest subnormal as zero.
        value = MagnitudeEstimate(text) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt; // not expected after IsNumberText
    }
    return negative ? -value : value;
}

double FloorNumber(double value) { return std::floor(value); }

std::optional<std::uint8_t> NumberToByte(double value) {
    const double rounded = RoundHalfEven(value);
    if (!(rounded >= 0.0 && rounded <= 255.0)) // also rejects NaN
        return std::nullopt;
    return static_cast<std::uint8_t>(rounded);
}

std::optional<std::uint8_t> TextToByte(std::string_view text) {
    const auto number = TextToNumber(text);
    if (!number)
        return std::nullopt;
    return NumberToByte(*number);
}

std::optional<std::uint8_t> FloorByte(std::string_view text) {
    const auto number = TextToNumber(text);
    if (!number)
        return std::nullopt;
    return NumberToByte(FloorNumber(*number));
}

std::optional<std::int32_t> NumberToInt32(double value) {
    const double rounded = RoundHalfEven(value);
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0))
        return std::nullopt;
    return static_cast<std::int32_t>(rounded);
}

std::optional<std::int32_t> TextToInt32(std::string_view text) {
    const auto number = TextToNumber(text);
    if (!number)
        return std::nullopt;
    return NumberToInt32(*number);
}

std::optional<std::int16_t> TextToInt16(std::string_view text) {
    const auto value = TextToInt32(text);
    if (!value || *value < std::numeric_limits<std::int16_t>::min() ||
        *value > std::numeric_limits<std::int16_t>::max())
        return std::nullopt;
    return static_cast<std::int16_t>(*value);
}

std::optional<float> NumberToSingle(double value) {
    if (!std::isfinite(value))
        return std::nullopt;
    // The largest double that still rounds to FLT_MAX (ties to even) is FLT_MAX plus half an
    // ulp of FLT_MAX, exclusive: 2^128 - 2^103 is exactly halfway and rounds up to infinity.
    constexpr double kLimit = 340282356779733661637539395458142568448.0; // 2^128 - 2^103
    if (std::fabs(value) >= kLimit)
        return std::nullopt;
    // The conversion rounds to nearest, ties to even, under the default rounding mode.
    return static_cast<float>(value);
}

std::optional<float> TextToSingle(std::string_view text) {
    const auto number = TextToNumber(text);
    if (!number)
        return std::nullopt;
    return NumberToSingle(*number);
}

std::string NumberToText(double value) {
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "Infinity" : "-Infinity";
    if (value == 0.0)
        return "0"; // also -0
    if (value == std::floor(value) && std::fabs(value) < 1e15) {
        char buffer[32];
        const auto [end, ec] =
            std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(value));
        return std::string(buffer, end);
    }
    // 15 significant digits, fixed notation where the system's magnitudes lie (below 10^15,
    // down to 0.0001), scientific beyond; trailing zeros dropped either way.
    char buffer[400];
    const double magnitude = std::fabs(value);
    std::to_chars_result result{};
    if (magnitude >= 1e15 || magnitude < 1e-4) {
        result =
            std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14);
        // Strip zeros of the mantissa: "1.50000000000000e+20" -> "1.5e+20".
        std::string text(buffer, result.ptr);
        const auto e = text.find('e');
        std::string mantissa = text.substr(0, e);
        DropTrailingZeros(mantissa);
        return mantissa + text.substr(e);
    }
    // Digits after the point so that there are 15 significant digits in all.
    const int leading = static_cast<int>(std::floor(std::log10(magnitude))) + 1; // may be <= 0
    int decimals = 15 - leading;
    if (decimals < 0)
        decimals = 0;
    result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    std::string text(buffer, result.ptr);
    DropTrailingZeros(text);
    if (text == "-0")
        return "0";
    return text;
}
