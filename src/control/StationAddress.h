#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

inline constexpr const char* kStationOutOfRange = "你输入的设备地址有误，应该为1-250!";

// 设备地址 as the poll and the write both take it: a whole number from 1 to 250, or none. "1.6"
// is no address rather than 1 for one request and 2 for the other.
std::optional<std::uint8_t> StationAddress(std::string_view text);
