#pragma once

#include <cstdint>
#include <span>
#include <string>

// Uppercase hexadecimal without leading zeros: 0 -> "0", 0x0A -> "A", 0xFF -> "FF".
std::string HexText(std::uint8_t value);

// Always two uppercase digits: 0x05 -> "05", 0xFA -> "FA".
std::string FormatHex(std::uint8_t bb);

// The poll's rendering: 00..09 with a leading 0, 0A..0F as a single letter, 10..FF as two
// digits.
std::string PlainHex(std::uint8_t value);

enum class Rendering { FormatHex, PlainHex };

// Each byte's rendering followed by one blank, so the text ends with a blank.
std::string SendLogText(std::span<const std::uint8_t> frame, Rendering rendering);

// One blank then two uppercase digits for each byte: begins with a blank, none at the end.
std::string ReceiveLogText(std::span<const std::uint8_t> bytes);
