// A checked poll reply decoded once, against the poll it answers.

#include "exchange/Measurement.h"
#include "exchange/Transaction.h"

#include "ReadReply.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Registers = std::vector<std::uint16_t>;

Transaction Poll(std::uint8_t first, std::uint8_t count) {
    Transaction poll;
    poll.kind = ReplyKind::MeasureReply;
    poll.firstRegister = first;
    poll.count = count;
    return poll;
}

// What is known of the sensor besides the reply: its decimal point, and its display span.
SensorSettings Point(std::optional<double> point) {
    SensorSettings known;
    known.decimalPoint = point;
    return known;
}
SensorSettings Known(double point, std::uint16_t displayMin, std::uint16_t displayMax) {
    SensorSettings known = Point(point);
    known.displayMin = displayMin;
    known.displayMax = displayMax;
    return known;
}

struct DecodeCase {
    const char* name;
    std::uint8_t first;
    Registers registers;
    SensorSettings known;    // what is known of the sensor besides the reply
    const char* illuminance; // nullptr: none
    const char* current;     // nullptr: none
};

void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }

class DecodeMeasurementTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeMeasurementTest, RegistersIlluminanceAndCurrent) {
    const DecodeCase& c = GetParam();
    const auto count = static_cast<std::uint8_t>(c.registers.size());

    const Measurement m =
        DecodeMeasurement(Poll(c.first, count), ReadReply(1, c.registers), c.known);

    EXPECT_EQ(m.address, 1);
    EXPECT_EQ(m.firstRegister, c.first);
    EXPECT_EQ(m.registers, c.registers);
    for (std::size_t i = 0; i < c.registers.size(); ++i)
        EXPECT_EQ(m.Register(c.first + static_cast<int>(i)), c.registers[i]);
    EXPECT_FALSE(m.Register(c.first - 1));
    EXPECT_FALSE(m.Register(c.first + static_cast<int>(c.registers.size())));

    ASSERT_EQ(m.illuminance.has_value(), c.illuminance != nullptr);
    if (c.illuminance) {
        EXPECT_EQ(m.illuminance->text, c.illuminance);
        EXPECT_DOUBLE_EQ(m.illuminance->number, std::stod(c.illuminance));
    }
    ASSERT_EQ(m.current.has_value(), c.current != nullptr);
    if (c.current) {
        EXPECT_EQ(m.current->text, c.current);
        EXPECT_NEAR(m.current->number, std::stod(c.current), 0.0051);
    }
}

// The worked example's sensor: 12345 raw lux, display span 0 to 30000, decimal point 1.
const Registers kWorked{12345, 1234, 10000, 0, 0, 800, 4000, 0, 30000, 1};

Registers WithPoint(std::uint16_t point) {
    Registers r = kWorked;
    r[9] = point;
    return r;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeMeasurementTest,
    ::testing::Values(
        // The first reply after start-up takes its own decimal point, not the "0" shown before.
        DecodeCase{"WorkedExample", 0, kWorked, Point(0), "1234.5", "04.66"},
        DecodeCase{"PointZero", 0, WithPoint(0), Point(1), "12345", "10.58"},
        DecodeCase{"PointTwo", 0, WithPoint(2), Point(1), "123.45", "04.07"},
        DecodeCase{"PointThree", 0, WithPoint(3), Point(1), "12.345", "04.01"},
        DecodeCase{"PointFour", 0, WithPoint(4), Point(1), "1.2345", "04.00"},
        // No decimal point 0 to 4: no illuminance, and so no current.
        DecodeCase{"PointFive", 0, WithPoint(5), Point(1), nullptr, nullptr},
        // Without register 9 the decimal point known scales it; without one known, nothing does.
        DecodeCase{"WithoutRegisterNine",
                   0,
                   {12345, 466, 10000, 0, 0, 800, 4000, 0, 30000},
                   Point(2),
                   "123.45",
                   "04.07"},
        DecodeCase{"WithoutRegisterNineOrAPointShown",
                   0,
                   {12345, 466, 10000, 0, 0, 800, 4000, 0, 30000},
                   Point(std::nullopt),
                   nullptr,
                   nullptr},
        // Register 0 alone: the illuminance, but no span to compute the current from, unless the
        // sensor's span is known; a known span of zero gives none.
        DecodeCase{"RegisterZeroAlone", 0, {12345}, Point(1), "1234.5", nullptr},
        DecodeCase{"RegisterZeroAloneSpanKnown", 0, {12345}, Known(1, 0, 30000), "1234.5", "04.66"},
        DecodeCase{"RegisterZeroAloneSpanKnownZero", 0, {12345}, Known(1, 0, 0), "1234.5", nullptr},
        // The reply's own span and decimal point come before what was known.
        DecodeCase{"ReplyBeforeKnown", 0, kWorked, Known(3, 0, 1000), "1234.5", "04.66"},
        // From register 3: neither value, whatever is shown.
        DecodeCase{"StartThree", 3, {0, 0, 800}, Point(1), nullptr, nullptr},
        DecodeCase{"NoRegister", 0, {}, Point(1), nullptr, nullptr},
        // 12340 with 1 place is 1234; 5 with 2 is 0.05; 65535 with 4 is 6.5535.
        DecodeCase{"TrailingZeroDropped",
                   0,
                   {12340, 0, 0, 0, 0, 0, 0, 0, 30000, 1},
                   Point(0),
                   "1234",
                   "04.66"},
        DecodeCase{"LeadingZero", 0, {5, 0, 0, 0, 0, 0, 0, 0, 30000, 2}, Point(0), "0.05", "04.00"},
        DecodeCase{
            "Largest", 0, {65535, 0, 0, 0, 0, 0, 0, 0, 30000, 4}, Point(0), "6.5535", "04.00"},
        // The current: 4 + 16 x illuminance / (display max - display min), each step in single
        // precision. The display minimum is not subtracted from the illuminance.
        DecodeCase{
            "FullSpan", 0, {30000, 0, 0, 0, 0, 0, 0, 0, 30000, 0}, Point(0), "30000", "20.00"},
        DecodeCase{"MinimumNotSubtracted",
                   0,
                   {1000, 0, 0, 0, 0, 0, 0, 1000, 2000, 0},
                   Point(0),
                   "1000",
                   "20.00"},
        // A span below zero gives a current below 4.
        DecodeCase{
            "NegativeSpan", 0, {450, 0, 0, 0, 0, 0, 0, 1000, 0, 0}, Point(0), "450", "-03.20"},
        // 414.5 / 100 in single precision is 4.14499998...: shown by the decimal it stands for.
        DecodeCase{
            "HalfAHundredth", 0, {145, 0, 0, 0, 0, 0, 0, 0, 1600, 1}, Point(0), "14.5", "04.15"},
        DecodeCase{"FarAboveTheSpan",
                   0,
                   {65535, 0, 0, 0, 0, 0, 0, 0, 10, 1},
                   Point(0),
                   "6553.5",
                   "10489.60"},
        // A zero span has no current.
        DecodeCase{"ZeroSpan", 0, {100, 0, 0, 0, 0, 0, 0, 500, 500, 0}, Point(0), "100", nullptr}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

} // namespace
