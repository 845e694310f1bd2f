#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Byte-level helpers of the simulator, on top of the project's Crc16 (src/rtu/Crc16.h).

// True when bytes[length-2] and bytes[length-1] hold the CRC of bytes[0 .. length-3], low-order
// byte first as MODBUS RTU places it. `length` must be at least 3 and at most bytes.size().
bool HasValidCrc(std::span<const std::uint8_t> bytes, std::size_t length);

// Appends the CRC of all bytes so far, low-order byte first.
void AppendCrc(std::vector<std::uint8_t>& frame);

// "01 03 00 0A": two uppercase digits a byte, one blank between bytes.
std::string HexBytes(std::span<const std::uint8_t> bytes);
