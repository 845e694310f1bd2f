/*
 * Checks a reply against the request it answers. An exception frame is tested first, then the
 * length, the device address, the function and byte count, and the CRC last. When the address or
 * layout is wrong, the CRC decides between a real mismatch and line noise, which is reported as
 * BadCrc. Exception verdicts also carry the exception code.
 */
#include "rtu/ReplyCheck.h"

#include "rtu/Crc16.h"
#include "rtu/Frames.h"

#include <algorithm>
#include <cstddef>

namespace {

constexpr std::uint8_t kExceptionFlag = 0x80;

// A frame from `address` whose function code is `function` with the exception flag.
bool IsException(std::span<const std::uint8_t> reply, std::uint8_t address, std::uint8_t function) {
    // Only a frame of exactly the exception length counts here; any other length goes on to the
    // normal checks.
    return reply.size() == kExceptionReplyLength && reply[0] == address &&
           reply[1] == (function | kExceptionFlag);
}

ReplyCheck Exception(std::span<const std::uint8_t> reply) {
    if (!CrcMatches(reply))
        return {ReplyVerdict::BadCrc};
    // Byte 2, after the address and the flagged function, is the exception code.
    return {ReplyVerdict::Exception, reply[2]};
}

// Length, address and layout are right: the checksum decides.
ReplyCheck ByCrc(std::span<const std::uint8_t> reply) {
    return {CrcMatches(reply) ? ReplyVerdict::Good : ReplyVerdict::BadCrc};
}

} // namespace

bool CrcMatches(std::span<const std::uint8_t> frame) {
    if (frame.size() < 3)
        return false;
    // The end index is inclusive, so the CRC covers all but the last two bytes. Example: a 7-byte
    // reply is checked over bytes 0 to 4 and compared with bytes 5 and 6, low-order byte first.
    const CrcResult crc = Crc16(frame, frame.size() - 3);
    return frame[frame.size() - 2] == crc.HiByte && frame[frame.size() - 1] == crc.LoByte;
}

ReplyCheck CheckReadReply(std::span<const std::uint8_t> request,
                          std::span<const std::uint8_t> reply) {
    if (request.size() < 6)
        return {ReplyVerdict::WrongReply};
    const std::uint8_t address = request[0];
    const std::uint8_t function = request[1];
    // request[5] is the low byte of the register count. Example: a count of 2 means 4 data bytes
    // and a 9-byte reply.
    const std::size_t dataBytes = 2 * std::size_t{request[5]};

    if (IsException(reply, address, function))
        return Exception(reply);
    if (reply.size() != dataBytes + 5)
        return {ReplyVerdict::WrongLength};
    // With a good CRC the frame belongs to another device; with a bad one the address byte itself
    // may be corrupt.
    if (reply[0] != address)
        return {CrcMatches(reply) ? ReplyVerdict::WrongDevice : ReplyVerdict::BadCrc};
    if (reply[1] != function || reply[2] != dataBytes)
        return {CrcMatches(reply) ? ReplyVerdict::WrongReply : ReplyVerdict::BadCrc};
    return ByCrc(reply);
}

ReplyCheck CheckAddressReply(std::span<const std::uint8_t> reply) {
    // The address read takes a reply from any bus address, since the sensor answers from its own.
    const bool fromAnAddress =
        !reply.empty() && reply[0] >= kLowestBusAddress && reply[0] <= kHighestBusAddress;
    if (fromAnAddress && IsException(reply, reply[0], kReadHoldingRegisters))
        return Exception(reply);
    // A one-register read reply, the same as kAddressReplyLength.
    if (reply.size() != 7)
        return {ReplyVerdict::WrongLength};
    if (!fromAnAddress)
        return {CrcMatches(reply) ? ReplyVerdict::WrongDevice : ReplyVerdict::BadCrc};
    if (reply[1] != kReadHoldingRegisters || reply[2] != 2)
        return {CrcMatches(reply) ? ReplyVerdict::WrongReply : ReplyVerdict::BadCrc};
    return ByCrc(reply);
}

ReplyCheck CheckEcho(std::span<const std::uint8_t> request, std::span<const std::uint8_t> reply) {
    if (request.size() < 2)
        return {ReplyVerdict::WrongReply};
    if (IsException(reply, request[0], request[1]))
        return Exception(reply);
    if (reply.size() != request.size())
        return {ReplyVerdict::WrongLength};
    // A byte-for-byte echo is good without computing the CRC, because it repeats the request's own
    // CRC.
    if (std::equal(reply.begin(), reply.end(), request.begin()))
        return {ReplyVerdict::Good};
    if (!CrcMatches(reply))
        return {ReplyVerdict::BadCrc};
    // Reached only with a good CRC: a different first byte means another device, and otherwise the
    // register or value differs.
    return {reply[0] != request[0] ? ReplyVerdict::WrongDevice : ReplyVerdict::WrongReply};
}
