#pragma once

#include <cstdint>
#include <string>

// The window variables of frmMain, with the values they hold before start-up.
struct FormState {
    std::int16_t CommNum = 0;    // number of the chosen serial port
    std::int16_t CommRate = 0;   // baud rate
    bool PollEnabled = false;    // whether timer ticks poll
    std::string SendText;        // send log of the last request
    std::int32_t ReplyCount = 0; // serial events seen
};
