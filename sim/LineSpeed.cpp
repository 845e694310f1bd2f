#include "LineSpeed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

std::optional<int> TerminalBaud(int fd) {
    termios2 tio{};
    if (fd < 0 || ioctl(fd, TCGETS2, &tio) != 0)
        return std::nullopt;
    // The kernel fills c_ospeed also when the rate was set as a B-constant (tcsetattr).
    return static_cast<int>(tio.c_ospeed);
}

bool SetTerminalBaud(int fd, int baud) {
    termios2 tio{};
    if (fd < 0 || baud <= 0 || ioctl(fd, TCGETS2, &tio) != 0)
        return false;
    tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ospeed = static_cast<speed_t>(baud);
    tio.c_ispeed = static_cast<speed_t>(baud);
    return ioctl(fd, TCSETS2, &tio) == 0;
}
