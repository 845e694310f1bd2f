/*
 * Opens a raw pseudo-terminal pair and moves bytes through its non-blocking master side. Write
 * loops until every byte is taken, Read polls until a byte count or its deadline is reached, and
 * ReadAvailable drains what is there without waiting. The slave descriptor is kept open beside the
 * master, so the slave path stays valid for the tool while CloseMaster imitates a hang-up; the
 * destructor closes both.
 */
#include "Pty.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

Pty::Pty() {
    int slave = -1;
    char name[256] = {};
    if (openpty(&m_master, &slave, name, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    termios tio{};
    tcgetattr(slave, &tio);
    // Raw mode keeps the line discipline from echoing or translating bytes, so frames reach both
    // ends unchanged.
    cfmakeraw(&tio);
    tcsetattr(slave, TCSANOW, &tio);
    m_slaveKeeper = slave;
    m_slavePath = name;
    // With the master non-blocking, Write and Read see EAGAIN and retry instead of stalling in the
    // kernel.
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
}

Pty::~Pty() {
    CloseMaster();
    if (m_slaveKeeper >= 0)
        ::close(m_slaveKeeper);
}

void Pty::Write(const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            throw std::runtime_error("pty write failed");
    }
}

std::vector<std::uint8_t> Pty::Read(std::size_t atLeast, std::chrono::milliseconds wait) {
    std::vector<std::uint8_t> out;
    auto deadline = std::chrono::steady_clock::now() + wait;
    while (out.size() < atLeast) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd pfd{m_master, POLLIN, 0};
        // A poll timeout or interruption loops back, and the deadline check at the top then ends
        // the loop.
        if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0)
            continue;
        std::uint8_t buf[256];
        ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n > 0)
            out.insert(out.end(), buf, buf + n);
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            break;
    }
    return out;
}

std::vector<std::uint8_t> Pty::ReadAvailable() {
    std::vector<std::uint8_t> out;
    std::uint8_t buf[256];
    for (;;) {
        ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n > 0)
            out.insert(out.end(), buf, buf + n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break; // EAGAIN: nothing more yet
    }
    return out;
}

void Pty::CloseMaster() {
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}
