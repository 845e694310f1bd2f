#include "rtu/Mbap.h"

#include "rtu/Crc16.h"
#include "rtu/Frames.h"

#include <optional>

namespace {

constexpr std::uint8_t kExceptionFlag = 0x80;

std::uint16_t Word(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

void PutWord(std::vector<std::uint8_t>& bytes, std::uint16_t word) {
    bytes.push_back(static_cast<std::uint8_t>(word >> 8));
    bytes.push_back(static_cast<std::uint8_t>(word & 0xFF));
}

// The PDU length a request's function code implies, read from the RTU frame: the reads and the
// single writes carry an address and a quantity or value; the multiple writes add a byte count
// and that many bytes. Others: all but the address and the CRC.
std::size_t RequestPduLength(std::span<const std::uint8_t> frame) {
    switch (frame[1]) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x06: return 5;
    case 0x0F:
    case 0x10: return frame.size() > 6 ? 6u + frame[6] : frame.size();
    default: return frame.size() - 3;
    }
}

// The PDU length a reply's function code implies, when it implies one.
std::optional<std::size_t> ReplyPduLength(std::span<const std::uint8_t> pdu) {
    if (pdu.empty())
        return std::nullopt;
    const std::uint8_t function = pdu[0];
    if (function & kExceptionFlag)
        return 2;
    switch (function) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
        if (pdu.size() < 2)
            return 2; // the byte count is missing: anything shorter than that is short
        return 2u + pdu[1];
    case 0x05:
    case 0x06:
    case 0x0F:
    case 0x10: return 5;
    default: return std::nullopt;
    }
}

} // namespace

bool IsGatewayException(std::uint8_t code) {
    return code == kGatewayPathUnavailable || code == kGatewayTargetNoAnswer;
}

std::vector<std::uint8_t> MbapRequest(std::uint16_t transaction,
                                      std::span<const std::uint8_t> rtuFrame) {
    if (rtuFrame.size() < 4)
        return {};
    const std::size_t pdu = RequestPduLength(rtuFrame);
    if (pdu + 3 > rtuFrame.size())
        return {};
    std::vector<std::uint8_t> adu;
    adu.reserve(kMbapHeaderLength + pdu);
    PutWord(adu, transaction);
    PutWord(adu, 0);
    PutWord(adu, static_cast<std::uint16_t>(pdu + 1));
    adu.push_back(rtuFrame[0]);
    adu.insert(adu.end(), rtuFrame.begin() + 1, rtuFrame.begin() + 1 + static_cast<long>(pdu));
    return adu;
}

MbapSize MbapFrameSize(std::span<const std::uint8_t> stream) {
    // The protocol identifier first: a stream that is not MODBUS TCP is told as soon as it can be.
    if (stream.size() >= 4 && Word(stream, 2) != 0)
        return {MbapFit::Bad};
    if (stream.size() < 6)
        return {MbapFit::Partial};
    const std::size_t length = Word(stream, 4);
    if (length < kMbapShortestLength || length > kMbapLongestLength)
        return {MbapFit::Bad};
    const std::size_t whole = 6 + length;
    if (stream.size() < whole)
        return {MbapFit::Partial};
    return {MbapFit::Whole, whole};
}

MbapVerdict CheckMbapReply(std::span<const std::uint8_t> reply, const MbapAwaited& awaited) {
    if (Word(reply, 0) != awaited.transaction)
        return MbapVerdict::WrongTransaction;
    const std::uint8_t unit = reply[6];
    const auto pdu = reply.subspan(kMbapHeaderLength);
    const std::uint8_t function = pdu[0];
    // The gateway refusing the address read (its 0B) names the unit it was asked.
    const bool refusal = (function & kExceptionFlag) != 0;
    const bool unitFits =
        awaited.anyOtherUnit
            ? (unit == awaited.unit && refusal) ||
                  (unit != awaited.unit && unit >= kLowestBusAddress && unit <= kHighestBusAddress)
            : unit == awaited.unit;
    if (!unitFits)
        return MbapVerdict::WrongUnit;
    if (function != awaited.function && function != (awaited.function | kExceptionFlag))
        return MbapVerdict::WrongFunction;
    const auto implied = ReplyPduLength(pdu);
    if (implied && *implied != pdu.size())
        return MbapVerdict::WrongLength;
    return MbapVerdict::Good;
}

std::vector<std::uint8_t> MbapToRtu(std::span<const std::uint8_t> reply) {
    std::vector<std::uint8_t> frame(reply.begin() + kMbapHeaderLength - 1, reply.end());
    const CrcResult crc = Crc16(frame, frame.size() - 1);
    frame.push_back(static_cast<std::uint8_t>(crc.HiByte));
    frame.push_back(crc.LoByte);
    return frame;
}

std::vector<std::uint8_t> RtuToMbap(std::uint16_t transaction, std::uint8_t unit,
                                    std::span<const std::uint8_t> rtuFrame) {
    std::vector<std::uint8_t> adu;
    if (rtuFrame.size() < 4)
        return adu;
    const std::size_t pdu = rtuFrame.size() - 3;
    PutWord(adu, transaction);
    PutWord(adu, 0);
    PutWord(adu, static_cast<std::uint16_t>(pdu + 1));
    adu.push_back(unit);
    adu.insert(adu.end(), rtuFrame.begin() + 1, rtuFrame.end() - 2);
    return adu;
}
