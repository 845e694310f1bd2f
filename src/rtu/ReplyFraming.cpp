/*
 * Tells from a reply's first bytes how long the whole frame must be, so that a receiver knows when
 * to report it. ReplyFrameSize reads the address, then the function code and, for reads, the byte
 * count, and stops at the first byte that settles the answer. FrameComplete and SilenceEndsFrame
 * both build on it: the first decides when waiting bytes are reported, the second whether a pause
 * ends them.
 */
#include "rtu/ReplyFraming.h"

#include "rtu/Frames.h"
#include "rtu/ReplyCheck.h"

namespace {

constexpr std::uint8_t kExceptionFlag = 0x80;
// Address, function code, byte count, at most 250 data bytes (125 registers), CRC.
constexpr std::size_t kLongestReadData = 250;
constexpr std::size_t kReadOverhead = 5;

// How the reply to a function code gives its length: by a count byte, by a fixed-length echo, or
// not at all.
enum class Layout { ByteCount, Registers, Echo, Unknown };

Layout LayoutOf(std::uint8_t function) {
    switch (function) {
    case 0x01: // coils
    case 0x02: // discrete inputs
        return Layout::ByteCount;
    case kReadHoldingRegisters:
    case 0x04: // input registers
        return Layout::Registers;
    case 0x05: // single coil
    case kWriteSingleRegister:
    case 0x0F: // multiple coils
    case 0x10: // multiple registers
        return Layout::Echo;
    default: return Layout::Unknown;
    }
}

} // namespace

FrameSize ReplyFrameSize(std::span<const std::uint8_t> bytes) {
    if (bytes.empty())
        return {HeaderFit::Partial};
    // Address 0 is a broadcast, which nothing answers: a 00 is what a line turning round leaves.
    if (bytes[0] < kLowestBusAddress || bytes[0] > kHighestBusAddress)
        return {HeaderFit::None};
    if (bytes.size() < 2)
        return {HeaderFit::Partial};
    const std::uint8_t function = bytes[1];
    // The function code under the flag must still be one that LayoutOf knows, or the bytes count
    // as no reply.
    if ((function & kExceptionFlag) != 0)
        return LayoutOf(function & ~kExceptionFlag) == Layout::Unknown
                   ? FrameSize{HeaderFit::None}
                   : FrameSize{HeaderFit::Whole, kExceptionReplyLength};
    switch (LayoutOf(function)) {
    case Layout::Unknown: return {HeaderFit::None};
    case Layout::Echo: return {HeaderFit::Whole, static_cast<std::size_t>(kEchoLength)};
    case Layout::ByteCount:
    case Layout::Registers: break;
    }
    if (bytes.size() < 3)
        return {HeaderFit::Partial};
    const std::size_t count = bytes[2];
    const bool registers = LayoutOf(function) == Layout::Registers;
    // Register data takes two bytes per register, so an odd count is refused only for register
    // reads; a coil read may carry 3 bytes.
    if (count == 0 || count > kLongestReadData || (registers && count % 2 != 0))
        return {HeaderFit::None};
    // A count of 4 makes a 9-byte frame.
    return {HeaderFit::Whole, kReadOverhead + count};
}

bool FrameComplete(std::span<const std::uint8_t> bytes, std::size_t threshold) {
    const FrameSize size = ReplyFrameSize(bytes);
    if (size.fit == HeaderFit::Whole)
        return bytes.size() >= size.length;
    // Without a length, only the threshold ends the wait, and a threshold of 0 never does.
    return threshold > 0 && bytes.size() >= threshold;
}

bool SilenceEndsFrame(std::span<const std::uint8_t> bytes) {
    return !bytes.empty() && ReplyFrameSize(bytes).fit == HeaderFit::None;
}
