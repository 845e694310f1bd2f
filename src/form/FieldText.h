#pragma once

#include "rtu/FrameText.h" // HexText

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The only rules by which handlers turn field texts into numbers and bytes, and numbers back
// into text. Rounding sends halves to the even neighbour. A conversion that fails gives no
// value. Texts are UTF-8; only ASCII forms are numbers, whatever the locale.

// Optional blanks, optional sign, digits with at most one point and at least one digit,
// optional exponent (E or e, optional sign, at least one digit), optional blanks.
bool IsNumberText(std::string_view text);
std::optional<double> TextToNumber(std::string_view text);
double FloorNumber(double value);

std::optional<std::uint8_t> NumberToByte(double value);        // rounds, halves to even
std::optional<std::uint8_t> TextToByte(std::string_view text); // rounds
std::optional<std::uint8_t> FloorByte(std::string_view text);  // floors first
std::optional<std::int32_t> NumberToInt32(double value);
std::optional<std::int32_t> TextToInt32(std::string_view text);
std::optional<std::int16_t> TextToInt16(std::string_view text);
std::optional<float> NumberToSingle(double value); // nearest, ties to even; fails beyond range
std::optional<float> TextToSingle(std::string_view text);

// Whole numbers as plain digits; others with at most 15 significant digits, no trailing
// zeros, a 0 before the point below 1.
std::string NumberToText(double value);
template <std::integral T> std::string NumberToText(T value) { return std::to_string(value); }
