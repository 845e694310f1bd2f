#pragma once

#include "rtu/FrameText.h"
#include "rtu/ReplyCheck.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

class CommControl;

// What a request expects back, and so what its reply changes.
enum class ReplyKind : std::int16_t {
    None = 0,
    MeasureReply = 1,  // registers
    ChangeIdReply = 5, // the echo of an address change
    StationReply = 6,  // the address read's reply, or a parameter write's echo
};

// How a reply is checked against the request it answers.
enum class ReplyShape {
    Read,        // a read reply from the polled address: 2N data bytes
    AddressRead, // a one-register read reply from any address 1..250
    Echo,        // the write request itself
};

// What asked for a poll: ticks are dropped by a stop, clicks are not.
enum class PollSource { Click, Tick };

// The port a request is made for, and its settings: it goes out on no other.
struct LinePort {
    int port = 0;
    std::string settings;
};
LinePort PortOf(const CommControl& comm);

// One request with everything its reply is checked and laid out against. It is made when the
// request is asked for, from plain values, and travels unchanged until its reply is in: a later
// edit of a field, or another port, changes nothing of it.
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
    // A parameter write: the register (as a read numbers it) and the value its echo confirms.
    std::optional<int> writtenRegister;
    std::uint16_t writtenValue = 0;
    LinePort port;
    // When nothing at all answers it, the line stays quiet this long after the request before
    // the next goes out (see kStandardSlaveReplyWait).
    std::chrono::milliseconds quietIfUnanswered{0};
    // Whether its owner learns that it timed out as soon as its reply is overdue; otherwise when
    // the next request goes out, and the line sets no wake-up for it.
    bool endOnTime = true;
    // A poll: the decimal point its illuminance is decoded with when neither the reply nor what
    // the line knows of that sensor has one; none: the illuminance is left undecoded.
    std::optional<double> fallbackDecimalPoint;
    // Given by the line as it takes the request.
    std::uint64_t id = 0;
};

// A standard slave (libmodbus's, for one) that has heard a request for another address takes the
// next frame for that device's reply and drops it, waiting for it as long as its own response
// timeout: libmodbus's default is 0.5 s. A request that comes sooner after a request nobody
// answered is lost to it. So the bus scan, whose probes mostly go unanswered, lets the line rest
// this long after each silent probe, with a margin for the slave's clock and the operating system.
inline constexpr std::chrono::milliseconds kStandardSlaveReplyWait{550};

// Whether the port is still the one the transaction was made for.
bool MadeFor(const Transaction& transaction, const CommControl& comm);

// The reply measured against the transaction it should answer.
ReplyCheck CheckReply(const Transaction& transaction, std::span<const std::uint8_t> reply);
