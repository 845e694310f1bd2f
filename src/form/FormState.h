#pragma once

#include <cstdint>
#include <string>

// What the last request expects back. PendingReply may hold any 16-bit value; only these
// have a meaning.
enum class ReplyKind : std::int16_t {
    None = 0,
    MeasureReply = 1,
    ChangeIdReply = 5,
    StationReply = 6,
};

// The window variables of frmMain, with the values they hold before start-up.
struct FormState {
    std::int16_t CommNum = 0;  // number of the chosen serial port
    std::int16_t CommRate = 0; // baud rate
    bool PollEnabled = false;  // whether timer ticks poll
    std::string SendText;      // send log of the last request
    // The kind of the last request begun. A reply is dispatched by the transaction it answers,
    // not by this.
    ReplyKind PendingReply = ReplyKind::None;
    std::int16_t ReplyLength = 0; // receive threshold of the last request
    std::int32_t ReplyCount = 0;  // serial events seen
};
