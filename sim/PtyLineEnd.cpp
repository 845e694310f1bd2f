#include "PtyLineEnd.h"

#include "LineSpeed.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <stdexcept>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

std::runtime_error SystemError(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

speed_t SpeedFor(int baud) {
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
    }
}

} // namespace

PtyLineEnd::~PtyLineEnd() {
    HangUp();
    RemoveLink();
}

void PtyLineEnd::Open() {
    char name[PATH_MAX] = {};
    if (openpty(&m_master, &m_slaveKeeper, name, nullptr, nullptr) != 0)
        throw SystemError("openpty");
    m_devicePath = name;
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    fcntl(m_master, F_SETFD, FD_CLOEXEC);
    fcntl(m_slaveKeeper, F_SETFD, FD_CLOEXEC);

    // Raw until the tool sets its own mode: no echo (which would send the tool's requests back to
    // it) and no output processing (which would turn 0x0A into 0x0D 0x0A). The rate is the
    // simulator's, so a tool that opens the device without setting one is in step with it.
    termios tio{};
    if (tcgetattr(m_slaveKeeper, &tio) == 0) {
        cfmakeraw(&tio);
        if (speed_t speed = SpeedFor(m_baud); speed != B0)
            cfsetspeed(&tio, speed);
        tcsetattr(m_slaveKeeper, TCSANOW, &tio);
        if (SpeedFor(m_baud) == B0)
            SetTerminalBaud(m_slaveKeeper, m_baud);
    }

    if (!m_link.empty()) {
        struct stat st {};
        if (lstat(m_link.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode))
                throw std::runtime_error("--link " + m_link + ": exists and is not a symlink");
            ::unlink(m_link.c_str()); // left by an earlier run
        }
        if (symlink(m_devicePath.c_str(), m_link.c_str()) != 0)
            throw SystemError("--link " + m_link);
        m_linked = true;
    }
}

void PtyLineEnd::Watch(std::vector<pollfd>& fds) const {
    if (m_master >= 0)
        fds.push_back({m_master, POLLIN, 0});
}

void PtyLineEnd::Serve(std::span<const pollfd> fds, const Events& events) {
    for (const pollfd& fd : fds) {
        if (fd.fd != m_master || m_master < 0 || (fd.revents & (POLLIN | POLLHUP | POLLERR)) == 0)
            continue;
        std::uint8_t buffer[512];
        for (;;) {
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n > 0) {
                events.received(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            break; // EAGAIN: all read; EIO cannot come while the keeper holds the slave
        }
    }
}

void PtyLineEnd::Send(std::span<const std::uint8_t> bytes, const Events&) {
    std::size_t done = 0;
    while (m_master >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            // The slave's input queue is full (nobody reads it): wait for room, briefly.
            pollfd pfd{m_master, POLLOUT, 0};
            if (::poll(&pfd, 1, 100) <= 0)
                break; // give up on the rest rather than stall the line
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
}

void PtyLineEnd::HangUp() {
    // Closing the master side is the pulled-out cable: the tool's reads and writes fail.
    if (m_master >= 0)
        ::close(m_master);
    if (m_slaveKeeper >= 0)
        ::close(m_slaveKeeper);
    m_master = m_slaveKeeper = -1;
}

std::optional<int> PtyLineEnd::ToolBaud() const { return TerminalBaud(m_master); }

void PtyLineEnd::RemoveLink() {
    if (!m_linked)
        return;
    m_linked = false;
    // Only our own link: another run may have replaced it since.
    char target[PATH_MAX] = {};
    const ssize_t n = readlink(m_link.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == m_devicePath)
        ::unlink(m_link.c_str());
}
