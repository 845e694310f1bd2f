#include "exchange/Measurement.h"

#include "exchange/Sensor.h"
#include "exchange/Transaction.h"
#include "form/FieldText.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>

namespace {

// Byte 2 of a read reply is its byte count; the registers follow from byte 3, high byte first.
constexpr std::size_t kByteCountAt = 2;
constexpr std::size_t kFirstDataByte = 3;

// Reference current: 4 mA at no light, 20 mA at full span, so 16 mA across the span; worked
// in hundredths of a milliampere (1600, 400), then divided by 100.
constexpr double kSpanHundredths = 1600;
constexpr double kZeroHundredths = 400;
constexpr double kHundred = 100;

// The register with the point moved left by the decimal-point setting, 0 to 4 places: 12345 with
// 1 is 1234.5. Any other setting (5, 1.5, -1) gives no value.
std::optional<ShownValue> Illuminance(std::uint16_t raw, double decimalPoint) {
    constexpr std::array<double, 5> kDivisors{1, 10, 100, 1000, 10000};
    for (std::size_t places = 0; places < kDivisors.size(); ++places) {
        if (decimalPoint == static_cast<double>(places)) {
            const double value = raw / kDivisors[places];
            return ShownValue{value, NumberToText(value)};
        }
    }
    return std::nullopt;
}

// Each intermediate result rounded to single precision before the next step. No value when the
// span is zero or a step leaves the single-precision range. The display minimum is not subtracted
// from the illuminance, and the span's limits are plain register values, not scaled.
std::optional<float> ReferenceCurrent(double illuminance, double displayMin, double displayMax) {
    const auto single = [](double v) -> std::optional<float> {
        if (!std::isfinite(v))
            return std::nullopt;
        const auto s = NumberToSingle(v);
        if (!s || !std::isfinite(*s))
            return std::nullopt;
        return s;
    };

    const auto span = single(displayMax - displayMin);
    if (!span || *span == 0.0F)
        return std::nullopt;
    const auto ratio = single(illuminance / static_cast<double>(*span));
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

std::optional<std::uint16_t> Measurement::Register(int number) const {
    const int index = number - firstRegister;
    if (index < 0 || static_cast<std::size_t>(index) >= registers.size())
        return std::nullopt;
    return registers[static_cast<std::size_t>(index)];
}

Measurement DecodeMeasurement(const Transaction& poll, std::span<const std::uint8_t> reply,
                              const SensorSettings& known) {
    Measurement measurement;
    measurement.firstRegister = poll.firstRegister;
    if (reply.size() <= kByteCountAt)
        return measurement;
    measurement.address = reply[0];
    // A checked reply: byte 2 counts the data bytes that follow, the CRC after them.
    const std::size_t end = std::min(reply.size(), kFirstDataByte + reply[kByteCountAt]);
    for (std::size_t i = kFirstDataByte; i + 1 < end; i += 2)
        measurement.registers.push_back(static_cast<std::uint16_t>(reply[i] << 8 | reply[i + 1]));

    const auto raw = measurement.Register(kIlluminanceRegister);
    if (!raw)
        return measurement;
    const auto point = measurement.Register(kDecimalPointRegister);
    const auto decimalPoint = point ? std::optional<double>(*point) : known.decimalPoint;
    if (decimalPoint)
        measurement.illuminance = Illuminance(*raw, *decimalPoint);

    const auto displayMin = measurement.Register(kDisplayMinRegister).has_value()
                                ? measurement.Register(kDisplayMinRegister)
                                : known.displayMin;
    const auto displayMax = measurement.Register(kDisplayMaxRegister).has_value()
                                ? measurement.Register(kDisplayMaxRegister)
                                : known.displayMax;
    if (!measurement.illuminance || !displayMin || !displayMax)
        return measurement;
    if (const auto current =
            ReferenceCurrent(measurement.illuminance->number, *displayMin, *displayMax)) {
        // The number is the one shown, to the hundredth, so that a chart or a file agrees with
        // the field.
        std::string text = FormatCurrent(static_cast<double>(*current));
        measurement.current = ShownValue{TextToNumber(text).value_or(*current), std::move(text)};
    }
    return measurement;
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
