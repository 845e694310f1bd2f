#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the last request expects back. PendingReply may hold any 16-bit value; only these
// have a meaning. Nothing resets it when a reply arrives.
enum class ReplyKind : std::int16_t {
    None = 0,
    MeasureReply = 1,
    ChangeIdReply = 5,
    StationReply = 6,
};

// The serial line as the requests share it: one request in flight at a time.
struct LineTurn {
    using TimePoint = std::chrono::steady_clock::time_point;
    // The request whose reply is still awaited, until this time; none when no reply is due.
    std::optional<TimePoint> replyDue;
    // The line has been silent for a frame gap from here on: no request goes out before.
    TimePoint quietFrom{};
    // When the reply to the last request sent was or is due, whether it came or not.
    TimePoint lastReplyDue{};
};

// The nine window variables of frmMain, with the values they hold before start-up.
struct FormState {
    std::int16_t CommNum = 0;  // number of the chosen serial port
    std::int16_t CommRate = 0; // baud rate
    // Named as the window always named them, though swapped: HiByte is the LOW-order byte of the
    // last CRC (request byte 6) and LoByte the high-order byte (request byte 7).
    std::optional<std::int32_t> HiByte; // empty until the first CRC
    std::uint8_t LoByte = 0;
    bool PollEnabled = false; // whether timer ticks poll
    std::string SendText;     // send log being built
    ReplyKind PendingReply = ReplyKind::None;
    std::int16_t ReplyLength = 0; // receive threshold of the last request
    std::int32_t ReplyCount = 0;  // serial events seen

    // Beyond the nine: what the replies are checked against and when the line is free.
    std::vector<std::uint8_t> SentRequest; // the frame of the last request, for its reply's check
    LineTurn Line;
};
