#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// MODBUS TCP, as a gateway to a serial line speaks it: the MBAP header (transaction identifier,
// protocol identifier 0, the length of what follows, the unit identifier) in place of the RTU
// frame's address and CRC. The unit identifier names the device behind the gateway, as the RTU
// address does on the line.

// Transaction identifier 2, protocol 2, length 2, unit 1.
inline constexpr std::size_t kMbapHeaderLength = 7;
// The length field counts the unit and the PDU: a PDU is 253 bytes at most, as on a serial line
// (256 less the address and the CRC), so 254 is the most a reply may announce.
inline constexpr std::size_t kMbapLongestLength = 254;
// The unit and a function code: the least a reply may announce.
inline constexpr std::size_t kMbapShortestLength = 2;
// Where MODBUS TCP servers listen unless told otherwise.
inline constexpr std::uint16_t kMbapDefaultPort = 502;

// The units a gateway passes to its serial line: a MODBUS serial line numbers its devices 1 to
// 247, and gateways refuse the rest.
inline constexpr int kHighestGatewayUnit = 247;

// The gateway's own exceptions: it could not pass the request on (0A), or the device behind it
// did not answer (0B). Neither comes from a device.
inline constexpr std::uint8_t kGatewayPathUnavailable = 0x0A;
inline constexpr std::uint8_t kGatewayTargetNoAnswer = 0x0B;
bool IsGatewayException(std::uint8_t code);

// The request a gateway takes for an RTU request frame: its address as the unit, its PDU as is,
// neither the CRC nor anything after it (the poll's ninth byte). Empty for a frame too short to
// hold an address, a function code and a CRC.
std::vector<std::uint8_t> MbapRequest(std::uint16_t transaction,
                                      std::span<const std::uint8_t> rtuFrame);

// How much of a byte stream the next reply takes, by its MBAP header.
enum class MbapFit {
    Partial, // too few bytes for the header, or for the length it names
    Whole,   // `length` bytes are the reply
    Bad,     // no MODBUS TCP reply starts like this: another protocol, a length of 0, 1 or over
             // 254, garbage; where the next reply starts in the stream cannot be told
};
struct MbapSize {
    MbapFit fit = MbapFit::Partial;
    std::size_t length = 0; // with Whole: the header and the PDU
};
MbapSize MbapFrameSize(std::span<const std::uint8_t> stream);

// What a whole reply (as MbapFrameSize measured it) is to the request it should answer.
enum class MbapVerdict {
    Good,             // its transaction, unit and function; a PDU as long as its length says
    WrongTransaction, // another request's reply (a late one, a second copy) or one never asked
    WrongUnit,        // the gateway answered for another unit
    WrongFunction,    // neither the request's function nor its exception
    WrongLength,      // the length field does not fit the PDU: short of it, or beyond it
};

struct MbapAwaited {
    std::uint16_t transaction = 0;
    std::uint8_t unit = 0;
    std::uint8_t function = 0;
    // The address read: the request goes to the unit every sensor answers, and only a reply
    // naming another unit tells whose it is (a gateway that echoes the unit it was asked says
    // nothing of the sensor's address). Any other unit 1 to 250 is taken, and a refusal (the
    // gateway's 0B) for the unit asked.
    bool anyOtherUnit = false;
};
MbapVerdict CheckMbapReply(std::span<const std::uint8_t> reply, const MbapAwaited& awaited);

// The reply as the RTU frame the same device would have sent on the line: the unit as its
// address, the PDU, and the CRC. `reply` is whole and good.
std::vector<std::uint8_t> MbapToRtu(std::span<const std::uint8_t> reply);

// The reverse, for a gateway: an RTU frame (its CRC already checked) as the reply to
// `transaction`, with the unit it was asked for.
std::vector<std::uint8_t> RtuToMbap(std::uint16_t transaction, std::uint8_t unit,
                                    std::span<const std::uint8_t> rtuFrame);
