#pragma once

#include <optional>

// The rate a serial device's termios hold, as a number of baud (not a B-constant, so that any
// rate, standard or not, reads the same). Kept apart from <termios.h>, whose struct clashes
// with the kernel's struct termios2 that carries the number.

// The output rate set on the terminal `fd`. On a pseudo-terminal's master side Linux reports
// the slave's settings, i.e. what the tool that opened the device set. None when unknown.
std::optional<int> TerminalBaud(int fd);

// Sets both rates of the terminal `fd` to `baud`, any value; false when the system refuses.
bool SetTerminalBaud(int fd, int baud);

// Whether a tool at `toolBaud` hears only noise from a sensor at `simBaud`: any rate other than
// the sensor's. 0 (the "hang up" rate, no rate at all) is none.
constexpr bool IsBaudMismatch(int toolBaud, int simBaud) {
    return toolBaud != 0 && toolBaud != simBaud;
}
