#include "exchange/Measurement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

struct FormatCase {
    double value;
    const char* text;
};

class FormatCurrentTest : public ::testing::TestWithParam<FormatCase> {};

// "#00.00": at least two whole digits, exactly two after the point, halves away from zero.
TEST_P(FormatCurrentTest, FormatsToHundredths) {
    EXPECT_EQ(FormatCurrent(GetParam().value), GetParam().text) << GetParam().value;
}

INSTANTIATE_TEST_SUITE_P(
    Values, FormatCurrentTest,
    ::testing::Values(
        FormatCase{4, "04.00"}, FormatCase{4.6584, "04.66"}, FormatCase{10.584, "10.58"},
        FormatCase{123.4, "123.40"}, FormatCase{-3.2, "-03.20"}, FormatCase{2.4, "02.40"},
        FormatCase{0, "00.00"}, FormatCase{20, "20.00"}, FormatCase{160004, "160004.00"},
        // Exact binary halves go away from zero, on both sides.
        FormatCase{0.125, "00.13"}, FormatCase{-0.125, "-00.13"}, FormatCase{0.375, "00.38"},
        FormatCase{2.5, "02.50"},
        // Carries through the whole part.
        FormatCase{9.995, "10.00"}, FormatCase{99.999, "100.00"}, FormatCase{-9.999, "-10.00"},
        // Doubles are read as the decimal they stand for: 2.675 and 1.005 are halves.
        FormatCase{2.675, "02.68"}, FormatCase{1.005, "01.01"}, FormatCase{1.0049, "01.00"},
        FormatCase{0.005, "00.01"}, FormatCase{0.0049999, "00.00"},
        FormatCase{1234567.891, "1234567.89"}, FormatCase{1e20, "100000000000000000000.00"},
        // Rounded to zero there is nothing negative left to sign.
        FormatCase{-0.001, "00.00"}, FormatCase{-0.0, "00.00"}));

// The reference current is computed in single precision. The single nearest 4.145 lies just
// below it (4.14499998...) but stands for 4.145, and rounds away from zero; the next single
// below (4.1449995...) stands for itself and rounds down.
TEST(FormatCurrentSingle, ReadsASingleAsTheDecimalItStandsFor) {
    const float half = 414.5F / 100.0F;
    ASSERT_LT(static_cast<double>(half), 4.145); // the binary value is below the half
    EXPECT_EQ(FormatCurrent(static_cast<double>(half)), "04.15");

    const float below = std::nextafter(half, 0.0F);
    EXPECT_EQ(FormatCurrent(static_cast<double>(below)), "04.14");

    const float tenPointFiveEightFour = 1058.4F / 100.0F;
    EXPECT_EQ(FormatCurrent(static_cast<double>(tenPointFiveEightFour)), "10.58");
}

TEST(FormatCurrentSingle, NonFiniteValuesDoNotFail) {
    EXPECT_EQ(FormatCurrent(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(FormatCurrent(-std::numeric_limits<double>::infinity()), "-inf");
    EXPECT_EQ(FormatCurrent(std::numeric_limits<double>::quiet_NaN()), "nan");
}

} // namespace
