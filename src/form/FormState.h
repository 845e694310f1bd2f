#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What the last request expects back. PendingReply may hold any 16-bit value; only these
// have a meaning. Nothing resets it when a reply arrives.
enum class ReplyKind : std::int16_t {
    None = 0,
    MeasureReply = 1,
    ChangeIdReply = 5,
    StationReply = 6,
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
};
