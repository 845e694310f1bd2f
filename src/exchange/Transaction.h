#pragma once

#include "form/FormState.h"
#include "rtu/FrameText.h"
#include "rtu/ReplyCheck.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CommControl;

// How a reply is checked against the request it answers.
enum class ReplyShape {
    Read,        // a read reply from the polled address: 2N data bytes
    AddressRead, // a one-register read reply from any address 1..250
    Echo,        // the write request itself
};

// What asked for a poll: ticks are dropped by a stop, clicks are not.
enum class PollSource { Click, Tick };

// One request with everything its reply is checked and laid out against. It is made when the
// request is asked for, from the fields as they are then, and travels unchanged until its reply
// is in: a later edit of a field, or another port, changes nothing of it.
struct Transaction {
    ReplyKind kind = ReplyKind::None;
    ReplyShape shape = ReplyShape::Read;
    std::vector<std::uint8_t> frame;
    Rendering rendering = Rendering::FormatHex; // of the send log
    int replyLength = 0;                        // the whole reply, CRC included
    // A poll's first register and count: its reply carries neither.
    std::uint8_t firstRegister = 0;
    std::uint8_t count = 0;
    PollSource source = PollSource::Click;
    // The port and its settings the request was made for; it goes out on no other.
    int port = 0;
    std::string settings;
    // When nothing at all answers it, the line stays quiet this long after the request before
    // the next goes out (see kStandardSlaveReplyWait).
    std::chrono::milliseconds quietIfUnanswered{0};
};

// A standard slave (libmodbus's, for one) that has heard a request for another address takes the
// next frame for that device's reply and drops it, waiting for it as long as its own response
// timeout: libmodbus's default is 0.5 s. A request that comes sooner after a request nobody
// answered is lost to it. So the bus scan, whose probes mostly go unanswered, lets the line rest
// this long after each silent probe, with a margin for the slave's clock and the operating system.
inline constexpr std::chrono::milliseconds kStandardSlaveReplyWait{550};

// The four requests, made for the port as it is set now.
Transaction PollTransaction(const CommControl& comm, std::span<const std::uint8_t> frame,
                            PollSource source);
Transaction WriteTransaction(const CommControl& comm, std::span<const std::uint8_t> frame);
Transaction AddressReadTransaction(const CommControl& comm, std::span<const std::uint8_t> frame);
Transaction AddressChangeTransaction(const CommControl& comm, std::span<const std::uint8_t> frame);

// Whether the port is still the one the transaction was made for.
bool MadeFor(const Transaction& transaction, const CommControl& comm);

// The reply measured against the transaction it should answer.
ReplyCheck CheckReply(const Transaction& transaction, std::span<const std::uint8_t> reply);

// A device on the bus has an address from 1 to 250; 0 would be a broadcast that every device
// carries out and none answers, 251 to 255 are reserved.
inline constexpr std::uint8_t kLowestBusAddress = 1;
inline constexpr std::uint8_t kHighestBusAddress = 250;
inline constexpr const char* kStationOutOfRange = "你输入的设备地址有误，应该为1-250!";

// 设备地址 as the poll and the write both take it: a whole number from 1 to 250, or none. "1.6"
// is no address rather than 1 for one request and 2 for the other.
std::optional<std::uint8_t> StationAddress(std::string_view text);
