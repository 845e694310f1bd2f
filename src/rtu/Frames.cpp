/*
 * Builds the fixed-size request frames. Each builder fills bytes 0 to 5, and PlaceCrc appends the
 * CRC in bytes 6 and 7. Because the template takes the array size, the 9-byte poll and the 8-byte
 * requests share PlaceCrc. ReadFrame is the poll without its trailing byte.
 */
#include "rtu/Frames.h"

#include "rtu/Crc16.h"

#include <algorithm>
#include <span>

namespace {

// Bytes 0..5 are set by the caller; the CRC over them goes out low-order byte first.
template <std::size_t N> void PlaceCrc(std::array<std::uint8_t, N>& frame) {
    // An inclusive end index of 5 limits the CRC to bytes 0 to 5, so the poll's byte 8 is never
    // included.
    const CrcResult crc = Crc16(std::span<const std::uint8_t>(frame), 5);
    frame[6] = static_cast<std::uint8_t>(crc.HiByte);
    frame[7] = crc.LoByte;
}

} // namespace

PollBytes PollFrame(std::uint8_t address, std::uint8_t function, std::uint8_t firstRegister,
                    std::uint8_t count) {
    PollBytes frame{}; // byte 8 stays 0x00, outside the CRC
    frame[0] = address;
    frame[1] = function;
    frame[2] = 0x00;
    frame[3] = firstRegister;
    frame[4] = 0x00;
    frame[5] = count;
    PlaceCrc(frame);
    return frame;
}

RequestBytes ReadFrame(std::uint8_t address, std::uint8_t function, std::uint8_t firstRegister,
                       std::uint8_t count) {
    const PollBytes poll = PollFrame(address, function, firstRegister, count);
    RequestBytes frame{};
    // Copies the first 8 of the poll's 9 bytes. The CRC is the same, and only the trailing 0x00 is
    // left off.
    std::copy_n(poll.begin(), frame.size(), frame.begin());
    return frame;
}

RequestBytes AddressReadFrame() {
    RequestBytes frame{};
    frame[0] = kAddressReadAddress;
    frame[1] = kReadHoldingRegisters;
    // Bytes 2 to 4 stay zero from value-initialization, so this reads register 0 with a count of
    // 1.
    frame[5] = 0x01;
    PlaceCrc(frame);
    return frame;
}

RequestBytes ParameterWriteFrame(std::uint8_t address, std::uint8_t parameter, std::uint8_t high,
                                 std::uint8_t low) {
    RequestBytes frame{};
    frame[0] = address;
    frame[1] = kWriteSingleRegister;
    frame[2] = kParameterBlock;
    // The register number goes high byte first (0x0A, then the parameter), followed by the value,
    // also high byte first.
    frame[3] = parameter;
    frame[4] = high;
    frame[5] = low;
    PlaceCrc(frame);
    return frame;
}

RequestBytes AddressChangeFrame(std::uint8_t present, std::uint8_t next) {
    RequestBytes frame{};
    frame[0] = present;
    frame[1] = kWriteSingleRegister;
    frame[2] = kAddressRegister;
    // The value's high byte is 0, so only the low byte carries the new address.
    frame[3] = 0x00;
    frame[4] = 0x00;
    frame[5] = next;
    PlaceCrc(frame);
    return frame;
}
