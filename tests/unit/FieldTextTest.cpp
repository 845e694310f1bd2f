/*
 * Tests the conversions between form text and numbers. IsNumberText accepts a strict ASCII decimal
 * syntax, and TextToNumber reads exactly the texts it accepts, whatever the process locale. The
 * byte, 16-bit, 32-bit and float conversions take that number, round halves to even and fail when
 * the rounded value is out of range, while FloorByte floors instead of rounding. NumberToText goes
 * the other way, giving plain decimal text of up to 15 significant digits that reads back to the
 * same double for scaled register values. Every failure shows up as an empty optional.
 */
#include "form/FieldText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace {

// Infinity and quiet NaN, for the cases where a conversion must fail or pass the value through.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---- IsNumberText / TextToNumber -------------------------------------------------------------

struct NumberCase {
    const char* text;
    std::optional<double> value; // no value: IsNumberText says no
};

class TextNumbers : public ::testing::TestWithParam<NumberCase> {};

// Each case checks both functions, so the acceptance test and the reader cannot disagree about any
// listed text.
TEST_P(TextNumbers, IsNumberTextAndTextToNumberAgree) {
    const NumberCase& c = GetParam();
    EXPECT_EQ(IsNumberText(c.text), c.value.has_value()) << '"' << c.text << '"';
    const auto value = TextToNumber(c.text);
    // ASSERT rather than EXPECT: the dereference below is valid only when both sides hold a value.
    ASSERT_EQ(value.has_value(), c.value.has_value()) << '"' << c.text << '"';
    if (value) {
        // Exact equality is intended. "-0" also passes against 0.0, since -0.0 == 0.0.
        EXPECT_EQ(*value, *c.value) << '"' << c.text << '"';
    }
}

// The accepted shape is an optional sign, then digits with at most one point and at least one
// digit, then an optional e or E followed by an optional sign and at least one digit. Only spaces
// and tabs may surround it. Newlines, hex, commas, d exponents, the words inf and nan, and
// non-ASCII digits or minus signs are all rejected.
INSTANTIATE_TEST_SUITE_P(
    Algorithms, TextNumbers,
    ::testing::Values(
        // Forms that read as numbers.
        NumberCase{"1000", 1000.0}, NumberCase{"-3", -3.0}, NumberCase{"+5", 5.0},
        NumberCase{"2.5", 2.5}, NumberCase{".5", 0.5}, NumberCase{"5.", 5.0},
        NumberCase{"1e3", 1000.0}, NumberCase{"1E3", 1000.0}, NumberCase{"1e+3", 1000.0},
        NumberCase{"1e-3", 0.001}, NumberCase{"-2.5E-1", -0.25}, NumberCase{"+.5e1", 5.0},
        NumberCase{"5.e2", 500.0}, NumberCase{" 12 ", 12.0}, NumberCase{"\t12\t", 12.0},
        NumberCase{"  \t 12 \t  ", 12.0}, NumberCase{"007", 7.0}, NumberCase{"0", 0.0},
        NumberCase{"-0", 0.0}, NumberCase{"65535", 65535.0}, NumberCase{"255.9", 255.9},
        NumberCase{"0.0001", 0.0001}, NumberCase{"1e0", 1.0}, NumberCase{"1e007", 1e7},
        // Forms that fail.
        NumberCase{"", std::nullopt}, NumberCase{" ", std::nullopt},
        NumberCase{" \t ", std::nullopt}, NumberCase{"12a", std::nullopt},
        NumberCase{"0x10", std::nullopt}, NumberCase{"COM1", std::nullopt},
        NumberCase{"1 2", std::nullopt}, NumberCase{".", std::nullopt},
        NumberCase{"+", std::nullopt}, NumberCase{"-", std::nullopt},
        NumberCase{"+-1", std::nullopt}, NumberCase{"--1", std::nullopt},
        NumberCase{"1.2.3", std::nullopt}, NumberCase{"..5", std::nullopt},
        NumberCase{"1e", std::nullopt}, NumberCase{"1e+", std::nullopt},
        NumberCase{"1E-", std::nullopt}, NumberCase{"e3", std::nullopt},
        NumberCase{".e3", std::nullopt}, NumberCase{"1e3.5", std::nullopt},
        NumberCase{"1e3e4", std::nullopt}, NumberCase{"1d3", std::nullopt},
        NumberCase{"1D3", std::nullopt}, NumberCase{"1,000", std::nullopt},
        NumberCase{"1,5", std::nullopt}, NumberCase{"$5", std::nullopt},
        NumberCase{"(5)", std::nullopt}, NumberCase{"5-", std::nullopt},
        NumberCase{"&H10", std::nullopt}, NumberCase{"inf", std::nullopt},
        NumberCase{"nan", std::nullopt}, NumberCase{"Infinity", std::nullopt},
        NumberCase{"- 1", std::nullopt}, NumberCase{"1 e3", std::nullopt},
        NumberCase{"\n12", std::nullopt}, NumberCase{"12\r", std::nullopt},
        NumberCase{"\xEF\xBC\x91", std::nullopt}, // full-width digit one
        NumberCase{"\xE2\x88\x92"
                   "1",
                   std::nullopt} // U+2212 minus sign
        ));

// The explicit length 4 keeps the NUL and the 3 in the string. A reader that stopped at the NUL
// would see "12" and accept it.
TEST(TextToNumber, TextWithEmbeddedNulFails) {
    const std::string text("12\0"
                           "3",
                           4);
    EXPECT_FALSE(IsNumberText(text));
    EXPECT_FALSE(TextToNumber(text).has_value());
}

TEST(TextToNumber, BeyondDoubleRangeStillReads) {
    // Every text that passes IsNumberText is readable: too large reads as infinity, too small
    // as zero; the conversions that may fail then fail on infinity.
    ASSERT_TRUE(IsNumberText("1e400"));
    EXPECT_EQ(TextToNumber("1e400"), kInf);
    EXPECT_EQ(TextToNumber("-1e400"), -kInf);
    // The exponent has more digits than any integer type holds, yet the result is still infinity
    // rather than a failure.
    EXPECT_EQ(TextToNumber("1e99999999999999999999"), kInf);
    EXPECT_EQ(TextToNumber("1e-400"), 0.0);
    EXPECT_EQ(TextToNumber("0.000001e-99999999999999999999"), 0.0);
    // A zero mantissa gives zero however large the exponent is, so the exponent alone does not
    // decide overflow.
    EXPECT_EQ(TextToNumber("0e99999999999999999999"), 0.0);
    // 1e-11 times 1e320 is 1e309, above the largest double of about 1.8e308, so mantissa and
    // exponent are combined before overflow is decided.
    EXPECT_EQ(TextToNumber("0.00000000001e320"), kInf);
    EXPECT_FALSE(TextToByte("1e400").has_value());
    EXPECT_FALSE(TextToInt32("1e400").has_value());
    EXPECT_FALSE(TextToInt16("-1e400").has_value());
    EXPECT_FALSE(TextToSingle("1e400").has_value());
    EXPECT_FALSE(FloorByte("1e400").has_value());
    // 1e-400 reads as 0, which is a valid byte.
    EXPECT_EQ(TextToByte("1e-400"), 0);
}

TEST(TextToNumber, IgnoresTheProcessLocale) {
    // A locale with a decimal comma must not change what reads as a number.
    const char* chosen = nullptr;
    // Locale names differ between systems, so several spellings are tried. The first one that
    // setlocale accepts stays in force for the checks below.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
        if (std::setlocale(LC_ALL, name) != nullptr) {
            chosen = name;
            break;
        }
    }
    EXPECT_TRUE(IsNumberText("2.5"));
    EXPECT_EQ(TextToNumber("2.5"), 2.5);
    EXPECT_FALSE(IsNumberText("2,5"));
    // Formatting must keep the point too, since a decimal-comma locale would make printf-style
    // output give 3,45.
    EXPECT_EQ(NumberToText(3.45), "3.45");
    // The locale is process-wide, so it is put back before other tests run. EXPECT failures above
    // do not return early, so this line is always reached.
    std::setlocale(LC_ALL, "C");
    if (chosen == nullptr)
        GTEST_LOG_(INFO) << "no decimal-comma locale installed; checked in the C locale only";
}

// ---- FloorNumber -----------------------------------------------------------------------------

TEST(FloorNumber, TowardMinusInfinity) {
    EXPECT_EQ(FloorNumber(2.7), 2.0);
    EXPECT_EQ(FloorNumber(2.0), 2.0);
    // Rounding goes toward minus infinity, so negatives move away from zero: -0.5 goes to -1, not
    // 0.
    EXPECT_EQ(FloorNumber(-0.5), -1.0);
    EXPECT_EQ(FloorNumber(-2.5), -3.0);
    EXPECT_EQ(FloorNumber(kInf), kInf);
    // NaN passes through rather than being turned into a number.
    EXPECT_TRUE(std::isnan(FloorNumber(kNaN)));
}

// ---- NumberToByte ----------------------------------------------------------------------------

struct ByteCase {
    double value;
    std::optional<int> byte;
};

class NumberBytes : public ::testing::TestWithParam<ByteCase> {};

TEST_P(NumberBytes, RoundsHalvesToEven) {
    const auto b = NumberToByte(GetParam().value);
    ASSERT_EQ(b.has_value(), GetParam().byte.has_value()) << GetParam().value;
    if (b) {
        EXPECT_EQ(*b, *GetParam().byte) << GetParam().value;
    }
}

// Halves go to the even neighbour before the range check. 254.5 gives 254; 255.5 gives 256 and
// fails; -0.5 gives 0 and passes; -0.6 gives -1 and fails. 0.49999999999999994 is the largest
// double below 0.5 and must give 0, whereas adding 0.5 and flooring would give 1 because that sum
// rounds to 1.0. 2.5000000000000004 lies just above the tie, so it goes up to 3.
INSTANTIATE_TEST_SUITE_P(
    Algorithms, NumberBytes,
    ::testing::Values(ByteCase{0.5, 0}, ByteCase{1.5, 2}, ByteCase{2.5, 2}, ByteCase{3.5, 4},
                      ByteCase{-0.5, 0}, ByteCase{-0.4, 0}, ByteCase{0.49999999999999994, 0},
                      ByteCase{2.5000000000000004, 3}, ByteCase{254.5, 254}, ByteCase{255.0, 255},
                      ByteCase{255.4, 255}, ByteCase{255.5, std::nullopt},
                      ByteCase{256.0, std::nullopt}, ByteCase{-0.6, std::nullopt},
                      ByteCase{-1.0, std::nullopt}, ByteCase{-1.5, std::nullopt},
                      ByteCase{1e300, std::nullopt}, ByteCase{kInf, std::nullopt},
                      ByteCase{-kInf, std::nullopt}, ByteCase{kNaN, std::nullopt}));

// ---- TextToByte and FloorByte ----------------------------------------------------------------

struct TextByteCase {
    const char* text;
    std::optional<int> byte;
};

class TextBytes : public ::testing::TestWithParam<TextByteCase> {};
TEST_P(TextBytes, Rounds) {
    const auto b = TextToByte(GetParam().text);
    ASSERT_EQ(b.has_value(), GetParam().byte.has_value()) << GetParam().text;
    if (b) {
        EXPECT_EQ(*b, *GetParam().byte) << GetParam().text;
    }
}
// Text goes through the same reading and rounding as numbers, so "2.5e1" gives 25. Unreadable text
// such as "0x10" fails just like an out-of-range value.
INSTANTIATE_TEST_SUITE_P(
    Algorithms, TextBytes,
    ::testing::Values(TextByteCase{"2.5", 2}, TextByteCase{"3.5", 4}, TextByteCase{"-0.4", 0},
                      TextByteCase{"-0.5", 0}, TextByteCase{"1.5", 2}, TextByteCase{"250", 250},
                      TextByteCase{" 3 ", 3}, TextByteCase{"2.5e1", 25},
                      TextByteCase{"255.5", std::nullopt}, TextByteCase{"-0.6", std::nullopt},
                      TextByteCase{"256", std::nullopt}, TextByteCase{"", std::nullopt},
                      TextByteCase{"abc", std::nullopt}, TextByteCase{"0x10", std::nullopt}));

class FloorBytes : public ::testing::TestWithParam<TextByteCase> {};
TEST_P(FloorBytes, FloorsFirst) {
    const auto b = FloorByte(GetParam().text);
    ASSERT_EQ(b.has_value(), GetParam().byte.has_value()) << GetParam().text;
    if (b) {
        EXPECT_EQ(*b, *GetParam().byte) << GetParam().text;
    }
}
// The value is floored before the range check: "255.9" gives 255 and passes, while "-0.1" floors
// to -1 and fails. "1.5" and "2.5" show that no rounding to even happens here.
INSTANTIATE_TEST_SUITE_P(
    Algorithms, FloorBytes,
    ::testing::Values(TextByteCase{"2.9", 2}, TextByteCase{"255.9", 255}, TextByteCase{"0.9", 0},
                      TextByteCase{"1.5", 1}, TextByteCase{"2.5", 2}, TextByteCase{"0", 0},
                      TextByteCase{"-0", 0}, TextByteCase{"10", 10},
                      TextByteCase{"-0.1", std::nullopt}, TextByteCase{"256", std::nullopt},
                      TextByteCase{"COM1", std::nullopt}, TextByteCase{"", std::nullopt},
                      TextByteCase{" ", std::nullopt}));

// ---- NumberToInt32 / TextToInt32 -------------------------------------------------------------

struct Int32Case {
    double value;
    std::optional<std::int32_t> result;
};
class NumberInt32s : public ::testing::TestWithParam<Int32Case> {};
TEST_P(NumberInt32s, RoundsHalvesToEven) {
    const auto r = NumberToInt32(GetParam().value);
    ASSERT_EQ(r.has_value(), GetParam().result.has_value()) << GetParam().value;
    if (r) {
        EXPECT_EQ(*r, *GetParam().result) << GetParam().value;
    }
}
// The same ties-to-even rule holds at the int32 limits. 2147483647.5 would round to 2^31 and
// fails, while -2147483648.5 rounds to the even -2147483648 and passes. 60000.6 goes up to 60001,
// and 50.5 goes down to the even 50.
INSTANTIATE_TEST_SUITE_P(
    Algorithms, NumberInt32s,
    ::testing::Values(Int32Case{12.5, 12}, Int32Case{13.5, 14}, Int32Case{-0.5, 0},
                      Int32Case{-1.5, -2}, Int32Case{-2.5, -2}, Int32Case{65535.0, 65535},
                      Int32Case{60000.6, 60001}, Int32Case{50.5, 50},
                      Int32Case{2147483647.0, 2147483647}, Int32Case{2147483647.4, 2147483647},
                      Int32Case{2147483647.5, std::nullopt}, Int32Case{2147483648.0, std::nullopt},
                      Int32Case{-2147483648.0, INT32_MIN}, Int32Case{-2147483648.5, INT32_MIN},
                      Int32Case{-2147483649.0, std::nullopt}, Int32Case{kInf, std::nullopt},
                      Int32Case{-kInf, std::nullopt}, Int32Case{kNaN, std::nullopt}));

TEST(TextToInt32, ConvertsOrFails) {
    EXPECT_EQ(TextToInt32("1000"), 1000);
    EXPECT_EQ(TextToInt32("60000.6"), 60001);
    EXPECT_EQ(TextToInt32("50.5"), 50);
    EXPECT_EQ(TextToInt32(" -7 "), -7);
    EXPECT_FALSE(TextToInt32("").has_value());
    EXPECT_FALSE(TextToInt32("1000ms").has_value());
    // 3e9 is above the int32 maximum of 2147483647.
    EXPECT_FALSE(TextToInt32("3e9").has_value());
}

// ---- TextToInt16 -----------------------------------------------------------------------------

struct Int16Case {
    const char* text;
    std::optional<std::int16_t> result;
};
class TextInt16s : public ::testing::TestWithParam<Int16Case> {};
TEST_P(TextInt16s, RoundsHalvesToEven) {
    const auto r = TextToInt16(GetParam().text);
    ASSERT_EQ(r.has_value(), GetParam().result.has_value()) << GetParam().text;
    if (r) {
        EXPECT_EQ(*r, *GetParam().result) << GetParam().text;
    }
}
// "-32768.5" rounds to the even -32768 and passes, while "-32768.6" rounds to -32769 and fails.
// "38400" is simply above 32767.
INSTANTIATE_TEST_SUITE_P(
    Algorithms, TextInt16s,
    ::testing::Values(Int16Case{"9600", 9600}, Int16Case{"19200", 19200}, Int16Case{"2400", 2400},
                      Int16Case{"4800", 4800}, Int16Case{"2.5", 2}, Int16Case{"3.5", 4},
                      Int16Case{"-0.5", 0}, Int16Case{"32767", 32767}, Int16Case{"32767.4", 32767},
                      Int16Case{"32767.5", std::nullopt}, Int16Case{"-32768", -32768},
                      Int16Case{"-32768.5", -32768}, Int16Case{"-32768.6", std::nullopt},
                      Int16Case{"38400", std::nullopt}, Int16Case{"", std::nullopt},
                      Int16Case{"9600 baud", std::nullopt}, Int16Case{"COM1", std::nullopt}));

// ---- NumberToSingle / TextToSingle -----------------------------------------------------------

TEST(NumberToSingle, NearestTiesToEven) {
    EXPECT_EQ(NumberToSingle(0.0), 0.0f);
    EXPECT_EQ(NumberToSingle(20000.0), 20000.0f);
    EXPECT_EQ(NumberToSingle(0.1), 0.1f);
    EXPECT_EQ(NumberToSingle(-1.0 + 65536.0), 65535.0f);
    // 2^24 + 1 lies halfway between 2^24 and 2^24 + 2: the even mantissa is 2^24.
    EXPECT_EQ(NumberToSingle(16777217.0), 16777216.0f);
    // 2^24 + 3 lies halfway between 2^24 + 2 and 2^24 + 4: the even one is 2^24 + 4.
    EXPECT_EQ(NumberToSingle(16777219.0), 16777220.0f);
    // FLT_MAX is (2 - 2^-23) * 2^127, so its ulp is 2^104 and half an ulp is 2^103, the value
    // given to halfUlp below.
    const double fmax = std::numeric_limits<float>::max();
    EXPECT_EQ(NumberToSingle(fmax), std::numeric_limits<float>::max());
    EXPECT_EQ(NumberToSingle(-fmax), -std::numeric_limits<float>::max());
    // Just below half an ulp above FLT_MAX still rounds to FLT_MAX; the half rounds away.
    const double halfUlp = std::ldexp(1.0, 103);
    EXPECT_EQ(NumberToSingle(std::nextafter(fmax + halfUlp, 0.0)),
              std::numeric_limits<float>::max());
    // An exact tie goes to the even mantissa. FLT_MAX's mantissa is odd, so the tie would round up
    // to 2^128, which no float can hold.
    EXPECT_FALSE(NumberToSingle(fmax + halfUlp).has_value());
    EXPECT_FALSE(NumberToSingle(1e39).has_value());
    EXPECT_FALSE(NumberToSingle(-1e39).has_value());
    EXPECT_FALSE(NumberToSingle(kInf).has_value());
    EXPECT_FALSE(NumberToSingle(-kInf).has_value());
    EXPECT_FALSE(NumberToSingle(kNaN).has_value());
    // Tiny values are within range: they round to a subnormal or zero.
    EXPECT_EQ(NumberToSingle(1e-50), 0.0f);
}

TEST(TextToSingle, ConvertsOrFails) {
    EXPECT_EQ(TextToSingle("20000"), 20000.0f);
    EXPECT_EQ(TextToSingle("-1"), -1.0f);
    EXPECT_EQ(TextToSingle("12.5"), 12.5f);
    EXPECT_EQ(TextToSingle("0.1"), 0.1f);
    EXPECT_FALSE(TextToSingle("").has_value());
    // "12,5" fails at the syntax check, not at the range check.
    EXPECT_FALSE(TextToSingle("12,5").has_value());
    EXPECT_FALSE(TextToSingle("1e39").has_value());
    EXPECT_FALSE(TextToSingle("-1e39").has_value());
}

// ---- NumberToText ----------------------------------------------------------------------------

struct TextCase {
    double value;
    const char* text;
};
class NumberTexts : public ::testing::TestWithParam<TextCase> {};
TEST_P(NumberTexts, DecimalForm) { EXPECT_EQ(NumberToText(GetParam().value), GetParam().text); }
INSTANTIATE_TEST_SUITE_P(
    Algorithms, NumberTexts,
    ::testing::Values(
        TextCase{0.0, "0"}, TextCase{-0.0, "0"}, TextCase{1.0, "1"}, TextCase{-3.0, "-3"},
        TextCase{250.0, "250"}, TextCase{65535.0, "65535"}, TextCase{1000000.0, "1000000"},
        TextCase{123456789012345.0, "123456789012345"}, TextCase{0.5, "0.5"},
        TextCase{-0.5, "-0.5"}, TextCase{345.0 / 100.0, "3.45"}, TextCase{1.0 / 10000.0, "0.0001"},
        TextCase{7.0 / 10.0, "0.7"}, TextCase{65535.0 / 10000.0, "6.5535"},
        TextCase{65535.0 / 10.0, "6553.5"}, TextCase{65535.0 / 100.0, "655.35"},
        TextCase{65535.0 / 1000.0, "65.535"}, TextCase{1.0 / 10.0, "0.1"},
        TextCase{1.0 / 100.0, "0.01"}, TextCase{1.0 / 1000.0, "0.001"},
        TextCase{-1.0 / 10000.0, "-0.0001"}, TextCase{1.0 / 3.0, "0.333333333333333"},
        TextCase{2.0 / 3.0, "0.666666666666667"}, TextCase{100.0 / 3.0, "33.3333333333333"},
        TextCase{0.1 + 0.2, "0.3"}, TextCase{12.5, "12.5"}, TextCase{4.000001, "4.000001"},
        TextCase{19.99, "19.99"}));

// Steps of 7 cover 9363 register values under each of five divisors, 46815 texts in all.
TEST(NumberToText, EveryRegisterValueScaled) {
    // The values the system converts: register values 0..65535 divided by 1, 10, .., 10000
    // read back exactly as their decimal text.
    for (int v = 0; v <= 65535; v += 7) {
        for (const double divisor : {1.0, 10.0, 100.0, 1000.0, 10000.0}) {
            const double value = v / divisor;
            const std::string text = NumberToText(value);
            // These magnitudes must never be written in exponent notation.
            EXPECT_EQ(text.find('e'), std::string::npos) << text;
            EXPECT_EQ(TextToNumber(text), value) << text;
            if (text.find('.') != std::string::npos) {
                // Trailing zeros are dropped and a leading zero is kept, so a half is written as
                // 0.5, never as .5 or 0.50.
                EXPECT_NE(text.back(), '0') << text;
                EXPECT_NE(text.front(), '.') << text;
            }
        }
    }
}

// Integer arguments of each width print in plain decimal, including the int16 and int32 extremes.
TEST(NumberToText, IntegersOfAnyWidth) {
    EXPECT_EQ(NumberToText(std::uint8_t{250}), "250");
    EXPECT_EQ(NumberToText(std::int16_t{-32768}), "-32768");
    EXPECT_EQ(NumberToText(std::int32_t{0}), "0");
    EXPECT_EQ(NumberToText(std::int32_t{2147483647}), "2147483647");
}

TEST(NumberToText, NonFiniteNeverFails) {
    EXPECT_FALSE(NumberToText(kInf).empty());
    EXPECT_FALSE(NumberToText(-kInf).empty());
    EXPECT_FALSE(NumberToText(kNaN).empty());
    // NaN gives some text, but never text that reads back as a number.
    EXPECT_FALSE(IsNumberText(NumberToText(kNaN)));
    // Magnitudes the system never converts still give some text.
    EXPECT_FALSE(NumberToText(1e300).empty());
    EXPECT_FALSE(NumberToText(1e-300).empty());
    EXPECT_FALSE(NumberToText(1.5e20).empty());
    // For 1.5e20 only the round trip is fixed, not the form of its text.
    EXPECT_EQ(TextToNumber(NumberToText(1.5e20)), 1.5e20);
}

} // namespace
