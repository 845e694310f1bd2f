/*
 * Checks and appends the two-byte MODBUS RTU CRC, both through Crc16 with the same byte order, and
 * formats bytes as spaced hex text.
 */
#include "RtuBytes.h"

#include "rtu/Crc16.h"

bool HasValidCrc(std::span<const std::uint8_t> bytes, std::size_t length) {
    // Fewer than 3 bytes leave no room for a byte before the CRC, and a length past the span would
    // read out of bounds.
    if (length < 3 || length > bytes.size())
        return false;
    // Crc16's HiByte is the low-order CRC byte, which goes first on the line.
    const CrcResult crc = Crc16(bytes, length - 3);
    return bytes[length - 2] == static_cast<std::uint8_t>(crc.HiByte) &&
           bytes[length - 1] == crc.LoByte;
}

void AppendCrc(std::vector<std::uint8_t>& frame) {
    // An empty frame stays as it is, since size() - 1 would wrap around.
    if (frame.empty())
        return;
    const CrcResult crc = Crc16(frame, frame.size() - 1);
    frame.push_back(static_cast<std::uint8_t>(crc.HiByte));
    frame.push_back(crc.LoByte);
}

std::string HexBytes(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 3);
    for (std::uint8_t b : bytes) {
        // The blank goes before every byte but the first, so empty input gives an empty string.
        if (!text.empty())
            text += ' ';
        text += kDigits[b >> 4];
        text += kDigits[b & 0x0F];
    }
    return text;
}
