#pragma once

#include "HexBytes.h"
#include "rtu/Crc16.h"

#include <cstdint>
#include <vector>

// A read reply from `address` carrying `registers`, high byte first, with its CRC.
inline Bytes ReadReply(std::uint8_t address, const std::vector<std::uint16_t>& registers) {
    Bytes reply{address, 0x03, static_cast<std::uint8_t>(2 * registers.size())};
    for (std::uint16_t r : registers) {
        reply.push_back(static_cast<std::uint8_t>(r >> 8));
        reply.push_back(static_cast<std::uint8_t>(r & 0xFF));
    }
    const CrcResult crc = Crc16(reply, reply.size() - 1);
    reply.push_back(static_cast<std::uint8_t>(crc.HiByte));
    reply.push_back(crc.LoByte);
    return reply;
}

// The exception reply `code` from `address` to a request of `function`.
inline Bytes ExceptionReply(std::uint8_t address, std::uint8_t function, std::uint8_t code) {
    Bytes reply{address, static_cast<std::uint8_t>(function | 0x80), code};
    const CrcResult crc = Crc16(reply, reply.size() - 1);
    reply.push_back(static_cast<std::uint8_t>(crc.HiByte));
    reply.push_back(crc.LoByte);
    return reply;
}
