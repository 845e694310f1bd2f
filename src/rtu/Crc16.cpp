#include "rtu/Crc16.h"

// The window's algorithm on a signed 32-bit register. Bits 16 and up are all copies of bit 15
// after the first odd step (the xor with 0xFFFFA001 sets them) and all clear after an even step,
// so the low 16 bits follow CRC-16/MODBUS exactly; adding 65536 at the end folds the sign away.
CrcResult Crc16(std::span<const std::uint8_t> cmdstring, std::size_t j) {
    std::int32_t reg = -1;
    for (std::size_t i = 0; i <= j && i < cmdstring.size(); ++i) {
        reg ^= static_cast<std::int32_t>(cmdstring[i]);
        for (int bit = 0; bit < 8; ++bit) {
            if ((reg & 1) != 0) {
                // Halve toward minus infinity (arithmetic shift), keep 15 bits, xor 0xFFFFA001.
                const std::int32_t halved = (reg >= 0) ? reg / 2 : (reg - 1) / 2;
                reg = (halved & 0x7FFF) ^ static_cast<std::int32_t>(0xFFFFA001u);
            } else {
                reg = (reg / 2) & 0x7FFF;
            }
        }
    }
    if (reg < 0) {
        reg += 65536;
    }
    CrcResult result;
    result.HiByte = reg & 0xFF;
    result.LoByte = static_cast<std::uint8_t>((reg & 0xFF00) / 256);
    return result;
}
