#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

// The line's settings as a port takes them, "9600,N,8,1": the rate varies, the framing never (no
// parity, 8 data bits, 1 stop bit), so that every layer reads and writes them one way.

// The rates the sensor offers, slowest first: the window's 波特率 list, --baud and a scan's.
inline constexpr std::array<int, 4> kLineRates{2400, 4800, 9600, 19200};

bool IsLineRate(int rate);

// The time a device is given to start its reply, as --reply-timeout of the window and of the
// companion take it: 1 ms to 10 s.
inline constexpr int kShortestReplyTimeoutMs = 1;
inline constexpr int kLongestReplyTimeoutMs = 10000;

// "2400, 4800, 9600 or 19200", for messages and help.
std::string LineRatesText();

// "9600" -> "9600,N,8,1".
std::string LineSettingsText(int rate);

// The rate of "9600,N,8,1"; none unless the text is a positive rate followed by ",N,8,1".
std::optional<int> LineSettingsRate(std::string_view settings);
