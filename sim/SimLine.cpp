#include "SimLine.h"

#include "RtuBytes.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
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

const char* SilenceReason(SensorModel::Outcome outcome) {
    switch (outcome) {
    case SensorModel::Outcome::OtherAddress: return "other address";
    case SensorModel::Outcome::Broadcast: return "broadcast";
    default: return "bad frame or CRC";
    }
}

} // namespace

SimLine::SimLine(SensorModel& model, FaultInjector& faults, LineOptions options)
    : m_model(model), m_faults(faults), m_options(std::move(options)),
      m_framer(SilenceFramer::GapFor(m_options.baud)), m_start(Clock::now()) {
    if (pipe2(m_wake, O_NONBLOCK | O_CLOEXEC) != 0)
        throw SystemError("pipe2");
}

SimLine::~SimLine() {
    HangUp();
    RemoveLink();
    for (int& fd : m_wake) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void SimLine::Open() {
    char name[PATH_MAX] = {};
    if (openpty(&m_master, &m_slaveKeeper, name, nullptr, nullptr) != 0)
        throw SystemError("openpty");
    m_devicePath = name;
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    fcntl(m_master, F_SETFD, FD_CLOEXEC);
    fcntl(m_slaveKeeper, F_SETFD, FD_CLOEXEC);

    // Raw until the tool sets its own mode: no echo (which would send the tool's requests back to
    // it) and no output processing (which would turn 0x0A into 0x0D 0x0A).
    termios tio{};
    if (tcgetattr(m_slaveKeeper, &tio) == 0) {
        cfmakeraw(&tio);
        if (speed_t speed = SpeedFor(m_options.baud); speed != B0)
            cfsetspeed(&tio, speed);
        tcsetattr(m_slaveKeeper, TCSANOW, &tio);
    }

    if (!m_options.link.empty()) {
        struct stat st {};
        if (lstat(m_options.link.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode))
                throw std::runtime_error("--link " + m_options.link +
                                         ": exists and is not a symlink");
            ::unlink(m_options.link.c_str()); // left by an earlier run
        }
        if (symlink(m_devicePath.c_str(), m_options.link.c_str()) != 0)
            throw SystemError("--link " + m_options.link);
        m_linked = true;
    }
    WriteStateFile();
}

void SimLine::Stop() {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(m_wake[1], &byte, 1);
}

std::chrono::nanoseconds SimLine::CharTime() const {
    // 10 bits a character: start bit, 8 data bits, stop bit (no parity).
    return std::chrono::nanoseconds(10'000'000'000LL / std::max(m_options.baud, 1));
}

void SimLine::Run(const Log& log) {
    for (;;) {
        // Sleep until the next thing to do: a frame's silence running out or a byte falling due.
        std::optional<Clock::time_point> next = m_framer.Deadline();
        if (!m_outgoing.empty())
            next = next ? std::min(*next, m_outgoing.front().due) : m_outgoing.front().due;

        pollfd fds[2] = {{m_wake[0], POLLIN, 0}, {m_master, POLLIN, 0}};
        const nfds_t count = m_master >= 0 ? 2 : 1;
        timespec timeout{};
        timespec* timeoutPtr = nullptr;
        if (next) {
            auto left = std::max(
                std::chrono::nanoseconds(0),
                std::chrono::duration_cast<std::chrono::nanoseconds>(*next - Clock::now()));
            timeout.tv_sec = static_cast<time_t>(left.count() / 1'000'000'000);
            timeout.tv_nsec = static_cast<long>(left.count() % 1'000'000'000);
            timeoutPtr = &timeout;
        }
        const int ready = ppoll(fds, count, timeoutPtr, nullptr);
        if (ready < 0 && errno != EINTR)
            throw SystemError("ppoll");

        if (ready > 0 && (fds[0].revents & POLLIN) != 0)
            return;

        if (ready > 0 && count == 2 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            std::uint8_t buffer[512];
            for (;;) {
                const ssize_t n = ::read(m_master, buffer, sizeof buffer);
                if (n > 0) {
                    Received(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)),
                             Clock::now(), log);
                    continue;
                }
                if (n < 0 && errno == EINTR)
                    continue;
                break; // EAGAIN: all read; EIO cannot come while the keeper holds the slave
            }
        }

        const Clock::time_point now = Clock::now();
        if (auto frame = m_framer.Take(now))
            HandleFrame(*frame, now, log);
        SendDue(Clock::now());
    }
}

void SimLine::Received(std::span<const std::uint8_t> bytes, Clock::time_point now, const Log& log) {
    if (!m_options.halfDuplex) {
        m_framer.Feed(bytes, now);
        return;
    }
    // The pseudo-terminal hands the bytes over at once; on the wire they take 10 bits each, and
    // the silence that ends the frame starts after the last of them.
    m_receivedOnWire = std::max(m_receivedOnWire, now) +
                       std::chrono::duration_cast<Clock::duration>(CharTime() * bytes.size());
    m_framer.Feed(bytes, m_receivedOnWire);

    // One line for both directions: a reply still due or going out is cut where it stands.
    if (now < m_lineFree) {
        std::size_t unsent = 0;
        for (const Chunk& chunk : m_outgoing)
            unsent += chunk.bytes.size();
        m_outgoing.clear();
        m_lineFree = now;
        m_collided = true;
        log("collision: " + HexBytes(bytes) + " arrived while the reply was due or going out (" +
            std::to_string(unsent) + " reply bytes not sent)");
    }
}

void SimLine::HandleFrame(const std::vector<std::uint8_t>& frame, Clock::time_point now,
                          const Log& log) {
    if (m_collided) {
        // The sensor heard its own reply mixed with the request: no request it can answer.
        m_collided = false;
        log("rx " + HexBytes(frame) + " -> silent (collision)");
        return;
    }
    const double seconds = std::chrono::duration<double>(now - m_start).count();
    const SensorModel::Result result = m_model.Handle(frame, seconds);
    std::string line = "rx " + HexBytes(frame) + " -> ";
    bool hangUp = false;
    if (result.reply.empty()) {
        line += std::string("silent (") + SilenceReason(result.outcome) + ")";
    } else if (m_master < 0) {
        line += "silent (line hung up)";
    } else {
        const ShapedReply shaped = m_faults.Shape(result.reply);
        switch (shaped.action) {
        case ShapedReply::Action::Drop:
            line += "dropped (tx " + HexBytes(result.reply) + ")";
            break;
        case ShapedReply::Action::Hangup:
            line += "hangup";
            hangUp = true;
            break;
        case ShapedReply::Action::Send: {
            std::vector<std::uint8_t> sent;
            for (const ReplyPiece& piece : shaped.pieces)
                sent.insert(sent.end(), piece.bytes.begin(), piece.bytes.end());
            line += "tx " + HexBytes(sent);
            if (!shaped.note.empty())
                line += " [" + shaped.note + "]";
            Schedule(shaped, now);
            break;
        }
        }
    }
    log(line);
    if (result.stateChanged) {
        WriteStateFile();
        log("state " + StateText(m_model.Address(), m_model.RegistersAt(seconds)));
    }
    if (hangUp) // after the log line, so a reader of the log sees why the line went away
        HangUp();
}

void SimLine::Schedule(const ShapedReply& shaped, Clock::time_point now) {
    Clock::time_point at = now;
    if (m_options.paced)
        at += m_options.turnaround;
    at = std::max(at, m_lineFree); // after whatever is still going out
    for (const ReplyPiece& piece : shaped.pieces) {
        at += piece.pause;
        if (m_options.paced) {
            for (std::uint8_t byte : piece.bytes) {
                m_outgoing.push_back({at, {byte}});
                at += CharTime();
            }
        } else if (!piece.bytes.empty()) {
            m_outgoing.push_back({at, piece.bytes});
        }
    }
    m_lineFree = at;
}

void SimLine::SendDue(Clock::time_point now) {
    std::vector<std::uint8_t> bytes;
    while (!m_outgoing.empty() && m_outgoing.front().due <= now) {
        // Chunks separated by a pause (a split) never both fall due at once unless the loop was
        // late; joining late chunks keeps the order, as a late UART would.
        bytes.insert(bytes.end(), m_outgoing.front().bytes.begin(), m_outgoing.front().bytes.end());
        m_outgoing.pop_front();
    }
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

void SimLine::HangUp() {
    // Closing the master side is the pulled-out cable: the tool's reads and writes fail.
    m_outgoing.clear();
    if (m_master >= 0)
        ::close(m_master);
    if (m_slaveKeeper >= 0)
        ::close(m_slaveKeeper);
    m_master = m_slaveKeeper = -1;
}

void SimLine::WriteStateFile() {
    if (m_options.stateFile.empty())
        return;
    const double seconds = std::chrono::duration<double>(Clock::now() - m_start).count();
    const SensorModel::Registers registers = m_model.RegistersAt(seconds);
    std::string text = "address " + std::to_string(m_model.Address()) + "\nregisters";
    for (std::uint16_t value : registers)
        text += ' ' + std::to_string(value);
    text += '\n';
    // Written beside the target and renamed over it, so a reader never sees half a file.
    const std::string temp = m_options.stateFile + ".tmp";
    if (FILE* f = std::fopen(temp.c_str(), "w")) {
        const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
        if (std::fclose(f) == 0 && ok)
            std::rename(temp.c_str(), m_options.stateFile.c_str());
    }
}

void SimLine::RemoveLink() {
    if (!m_linked)
        return;
    m_linked = false;
    // Only our own link: another run may have replaced it since.
    char target[PATH_MAX] = {};
    const ssize_t n = readlink(m_options.link.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == m_devicePath)
        ::unlink(m_options.link.c_str());
}
