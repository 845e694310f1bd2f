#pragma once

#include <cstdint>
#include <span>

// What a received frame is, measured against the request it should answer. Only Good and
// Exception come from the device that was asked; everything else is no answer to that request.
enum class ReplyVerdict {
    Good,        // the reply the request asks for, checksum and all
    Exception,   // the device refused the request: function code with 0x80, an exception code
    BadCrc,      // the right length and layout, but the checksum does not match
    WrongDevice, // a well-formed frame from another address
    WrongReply,  // another function code, byte count or echo than the request asks for
    WrongLength, // neither the expected length nor an exception reply's
};

struct ReplyCheck {
    ReplyVerdict verdict = ReplyVerdict::WrongLength;
    std::uint8_t exceptionCode = 0; // with Exception
};

// True when the frame's last two bytes are the CRC-16/MODBUS of the rest, low byte first.
bool CrcMatches(std::span<const std::uint8_t> frame);

// A read request's reply: address, function code, byte count 2N, 2N data bytes and the CRC, from
// the polled address. `request` holds the request's address, function and register count in
// bytes 0, 1 and 5 (the 9-byte poll and an 8-byte read alike).
ReplyCheck CheckReadReply(std::span<const std::uint8_t> request,
                          std::span<const std::uint8_t> reply);

// The address read's reply: a one-register read reply from any address 1 to 250 (the device
// answers the request to 250 from its own address).
ReplyCheck CheckAddressReply(std::span<const std::uint8_t> reply);

// A write's reply: the device echoes the 8-byte request unchanged.
ReplyCheck CheckEcho(std::span<const std::uint8_t> request, std::span<const std::uint8_t> reply);

// An exception reply: address, function code with its high bit set, exception code, CRC.
inline constexpr std::size_t kExceptionReplyLength = 5;
