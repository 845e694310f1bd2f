#include "exchange/MeasureDecoding.h"

#include "form/FieldText.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <optional>

namespace {

// Byte 2 of a read reply is its byte count; the registers follow from byte 3, high byte first.
constexpr std::size_t kByteCountAt = 2;
constexpr std::size_t kFirstDataByte = 3;

// Reference current: 4 mA at no light, 20 mA at full span, so 16 mA across the span; worked
// in hundredths of a milliampere (1600, 400), then divided by 100.
constexpr double kSpanHundredths = 1600;
constexpr double kZeroHundredths = 400;
constexpr double kHundred = 100;

std::optional<double> FieldNumber(const FormView& view, Field field) {
    return TextToNumber(view.Text(field));
}

// The offset of the first register among the value fields, from txtStartID as it reads
// now (not the start register the request carried). Start 0 and 1 both give 0. Kept as a double:
// a huge or negative start puts every register outside the fields, which only needs comparing.
double FieldOffset(const FormView& view) {
    const auto start = FieldNumber(view, Field::txtStartID);
    if (!start)
        return 0;
    const double floor = FloorNumber(*start);
    if (floor == 0)
        return 0;
    return (floor - 1) * 2;
}

// txtValue(0) shows the register with the point moved left by the decimal-point setting
// of txtValue(9). Each test reads txtValue(9) afresh; a setting that is no number, or a number
// other than 0 to 4, matches no test and leaves txtValue(0) as it was.
void WriteIlluminance(FormView& view, double value) {
    constexpr std::array<double, 5> kDivisors{1, 10, 100, 1000, 10000};
    for (std::size_t places = 0; places < kDivisors.size(); ++places) {
        const auto point = FieldNumber(view, Field::txtValue9);
        if (point && *point == static_cast<double>(places))
            view.SetText(Field::txtValue0, NumberToText(value / kDivisors[places]));
    }
}

// Each intermediate result rounded to single precision before the next step. No value
// when a field holds no number, the span is zero, or a step leaves the single-precision range:
// txtValue(1) then keeps its text.
std::optional<float> ReferenceCurrent(const FormView& view) {
    const auto illuminance = FieldNumber(view, Field::txtValue0);
    const auto displayMin = FieldNumber(view, Field::txtValue7);
    const auto displayMax = FieldNumber(view, Field::txtValue8);
    if (!illuminance || !displayMin || !displayMax)
        return std::nullopt;

    const auto single = [](double v) -> std::optional<float> {
        if (!std::isfinite(v))
            return std::nullopt;
        const auto s = NumberToSingle(v);
        if (!s || !std::isfinite(*s))
            return std::nullopt;
        return s;
    };

    const auto span = single(*displayMax - *displayMin);
    if (!span || *span == 0.0F)
        return std::nullopt;
    const auto ratio = single(*illuminance / static_cast<double>(*span));
    if (!ratio)
        return std::nullopt;
    const auto scaled = single(static_cast<double>(*ratio) * kSpanHundredths);
    if (!scaled)
        return std::nullopt;
    const auto offset = single(static_cast<double>(*scaled) + kZeroHundredths);
    if (!offset)
        return std::nullopt;
    return single(static_cast<double>(*offset) / kHundred);
}

} // namespace

void DecodeMeasureReply(FormContext& form, std::span<const std::uint8_t> bytes) {
    FormView& view = form.view;

    const double offset = FieldOffset(view);

    // A reply of fewer than three bytes has no byte count: no register is decoded.
    if (bytes.size() > kByteCountAt) {
        const std::size_t count = bytes[kByteCountAt];
        // A byte that did not arrive keeps the value read for the previous register (0 before
        // the first), so a short reply repeats or half-repeats the register before it.
        std::uint8_t high = 0;
        std::uint8_t low = 0;
        double index = offset;
        // i runs 3, 5, 7, ... while i <= count + 1: count / 2 registers, an odd last byte unused.
        for (std::size_t i = kFirstDataByte; i <= count + 1; i += 2, index += 1) {
            if (i < bytes.size())
                high = bytes[i];
            if (i + 1 < bytes.size())
                low = bytes[i + 1];
            const double value = high * 256.0 + low;
            if (index == 0) {
                WriteIlluminance(view, value);
            } else if (index >= 1 && index < kValueFieldCount) {
                view.SetText(*txtValue(static_cast<int>(index)), NumberToText(value));
            }
            // Any other index names no field: that write is skipped and the loop goes on.
        }
    }

    // On every call, from the texts as they now stand.
    if (const auto current = ReferenceCurrent(view))
        view.SetText(Field::txtValue1, FormatCurrent(static_cast<double>(*current)));
}

// "#00.00" with halves away from zero, applied to the decimal number that the value stands for:
// its shortest round-trip decimal form, taken in single precision when the value is exactly a
// single-precision number (the reference current always is). So a current computed as the
// single nearest 4.145 (binary 4.14499998...) shows 04.15, as the arithmetic 414.5 / 100 means,
// while a value that is really below the half (the single 4.1449995) shows 04.14. A value that
// rounds to zero has no sign. Infinities and NaN, which the decoding never passes, come back as
// "inf", "-inf" and "nan".
std::string FormatCurrent(double value) {
    if (!std::isfinite(value))
        return std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");

    // Fixed notation of a double needs at most 309 integer digits or 767 fraction digits.
    std::array<char, 1100> buffer{};
    const float single = static_cast<float>(value);
    const bool isSingle = std::isfinite(single) && static_cast<double>(single) == value;
    const auto result = isSingle ? std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                                 single, std::chars_format::fixed)
                                 : std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                                 value, std::chars_format::fixed);
    std::string_view decimal(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));

    const bool negative = !decimal.empty() && decimal.front() == '-';
    if (negative)
        decimal.remove_prefix(1);
    const std::size_t point = decimal.find('.');
    std::string digits(decimal.substr(0, point)); // whole part
    std::string_view fraction =
        point == std::string_view::npos ? std::string_view{} : decimal.substr(point + 1);

    // Whole part followed by exactly two fraction digits, as one digit string in hundredths.
    for (std::size_t k = 0; k < 2; ++k)
        digits += k < fraction.size() ? fraction[k] : '0';

    // The third fraction digit decides: 5 or more is at least half a hundredth, and both an
    // exact half and anything above it go away from zero.
    if (fraction.size() > 2 && fraction[2] >= '5') {
        std::size_t k = digits.size();
        while (k > 0) {
            --k;
            if (digits[k] == '9') {
                digits[k] = '0';
            } else {
                ++digits[k];
                break;
            }
            if (k == 0)
                digits.insert(digits.begin(), '1');
        }
    }

    // Drop leading zeros beyond the two whole digits "#00" asks for.
    std::size_t first = 0;
    while (first + 4 < digits.size() && digits[first] == '0')
        ++first;
    digits.erase(0, first);
    while (digits.size() < 4)
        digits.insert(digits.begin(), '0');

    const bool zero = digits.find_first_not_of('0') == std::string::npos;
    std::string text = (negative && !zero) ? "-" : "";
    text += digits.substr(0, digits.size() - 2);
    text += '.';
    text += digits.substr(digits.size() - 2);
    return text;
}
