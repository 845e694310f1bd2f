#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The two CRC bytes as the requests place them. The names are the window's and are swapped:
// HiByte is the LOW-order byte of the CRC (sent first, request byte 6), LoByte the high-order
// byte (request byte 7).
struct CrcResult {
    std::int32_t HiByte = 0; // 0..255
    std::uint8_t LoByte = 0;
};

// CRC-16/MODBUS (reflected polynomial 0xA001, initial 0xFFFF, no final xor) over bytes
// 0..j of cmdstring, j inclusive. j must lie inside cmdstring.
CrcResult Crc16(std::span<const std::uint8_t> cmdstring, std::size_t j);
