/*
 * Builds a test harness around a MODBUS peer program. PacedLine joins two pseudo-terminals with
 * one thread. That thread reads each master, queues the bytes with due times paced by the line
 * rate, writes them to the other master when due, and records every chunk under a mutex.
 * LoggedProcess spawns a program with stdout and stderr on one pipe; its reader thread splits the
 * output into lines and wakes waiters through a condition variable. PeerLine starts a peer on the
 * far path of its own PacedLine and reads the peer's log and state file. TcpPeer does the same for
 * a TCP server whose address it takes from the ready line. Both threads stop on a byte written to
 * a wake pipe, which the destructors write before joining.
 */
#include "PeerLine.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// How often an end that nobody holds open is looked at again: a port opened and written at once
// waits at most this long before its bytes go on the wire.
constexpr auto kClosedCheck = std::chrono::milliseconds(5);

// Reads the rate through the master, since the pair shares one termios; a failed tcgetattr or a
// speed outside this table gives 0.
int LineRate(int master) {
    termios tio{};
    if (tcgetattr(master, &tio) != 0)
        return 0;
    switch (cfgetospeed(&tio)) {
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    default: return 0;
    }
}

// Names an end as the wire log and the "rates differ" reasons write it, e.g. "tool 9600, far
// 19200".
const char* EndName(PacedLine::End end) { return end == PacedLine::End::Tool ? "tool" : "far"; }

// Leaves -1 behind, so a second call on the same descriptor does nothing.
void CloseFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

// --- PacedLine ---

PacedLine::PacedLine() : m_start(Clock::now()) {
    // Side 0 is the tool's pair and side 1 the far end's, the order that ToolPath, FarPath and
    // every 1 - from rely on.
    for (Side& side : m_sides) {
        int slave = -1;
        char name[256] = {};
        if (openpty(&side.master, &slave, name, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        termios tio{};
        // The slave is made raw, so the line discipline neither translates nor holds back bytes
        // and what the master sees is the wire's bytes.
        tcgetattr(slave, &tio);
        cfmakeraw(&tio);
        tcsetattr(slave, TCSANOW, &tio);
        // No keeper: an end is open only while its program holds it (see CheckOpen).
        ::close(slave);
        side.path = name;
        // Non-blocking, so ReadFrom can drain until EAGAIN and Deliver sees a full input as EAGAIN
        // instead of stalling the thread.
        fcntl(side.master, F_SETFL, fcntl(side.master, F_GETFL) | O_NONBLOCK);
        fcntl(side.master, F_SETFD, FD_CLOEXEC); // the peers must not hold the masters
    }
    // Non-blocking, so the destructor's write never waits; Run returns on any readiness of the
    // read end.
    if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("pipe2 failed");
    // The thread starts last because Run uses both sides and the pipe from its first pass.
    m_thread = std::thread([this] { Run(); });
}

PacedLine::~PacedLine() {
    // This byte makes ppoll in Run return with fds[0] set, so join can finish; the masters are
    // closed only after that, since the thread uses them until it returns.
    const char stop = 'x';
    (void)!::write(m_wake[1], &stop, 1);
    if (m_thread.joinable())
        m_thread.join();
    CloseFd(m_wake[0]);
    CloseFd(m_wake[1]);
    for (Side& side : m_sides)
        CloseFd(side.master);
}

// Checks the flag that CheckOpen sets on the line's thread once a millisecond until the deadline;
// an end already open answers true even with a zero wait.
bool PacedLine::WaitOpen(End end, std::chrono::milliseconds wait) const {
    const auto deadline = Clock::now() + wait;
    const Side& side = m_sides[end == End::Tool ? 0 : 1];
    while (!side.open.load()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A copy taken under the lock, so a caller can read it while the thread keeps appending.
std::vector<PacedLine::Chunk> PacedLine::Wire() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_wire;
}

std::string PacedLine::WireText() const {
    std::string text;
    char head[64];
    for (const Chunk& chunk : Wire()) {
        // A chunk read 12.34 ms after the start from the tool prints as "     12.3 ms tool > "
        // followed by its hex.
        std::snprintf(head, sizeof head, "%9.1f ms %s > ", chunk.ms, EndName(chunk.from));
        text += head + ToHex(chunk.bytes);
        if (!chunk.dropped.empty())
            text += "  dropped: " + chunk.dropped;
        text += '\n';
    }
    return text;
}

void PacedLine::Record(End from, Bytes bytes, std::string dropped) {
    // The time is taken before the lock, so waiting for the lock does not add to the recorded
    // time.
    const std::chrono::duration<double, std::milli> since = Clock::now() - m_start;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wire.push_back({since.count(), from, std::move(bytes), std::move(dropped)});
}

void PacedLine::Run() {
    for (;;) {
        const auto now = Clock::now();
        bool blocked = false;
        for (std::size_t from = 0; from < 2; ++from)
            blocked = Deliver(from, now) || blocked;

        // wake becomes the earliest due byte over both queues; with both queues empty and both
        // ends open it stays unset and ppoll waits without a timeout.
        std::optional<Clock::time_point> wake;
        for (const Side& side : m_sides)
            if (!side.toOther.empty())
                wake = std::min(wake.value_or(side.toOther.front().due), side.toOther.front().due);
        // A blocked write replaces that with a retry 1 ms from now.
        if (blocked)
            wake = now + std::chrono::milliseconds(1);
        // A closed end's master is left out of the poll, so the loop wakes at least every
        // kClosedCheck to run CheckOpen on it.
        if (!m_sides[0].open || !m_sides[1].open)
            wake = std::min(wake.value_or(now + kClosedCheck), now + kClosedCheck);

        // Slot 0 is the wake pipe, and slots 1 and 2 are sides 0 and 1; a closed end's slot stays
        // -1, since its master reports a hangup that CheckOpen reads as closed.
        pollfd fds[3] = {{m_wake[0], POLLIN, 0}, {-1, POLLIN, 0}, {-1, POLLIN, 0}};
        for (std::size_t s = 0; s < 2; ++s)
            if (m_sides[s].open)
                fds[s + 1].fd = m_sides[s].master; // a negative fd is left out by poll
        timespec timeout{};
        if (wake) {
            // A due time already past gives a zero timeout; for example, 2.5 ms left becomes
            // tv_sec 0 and tv_nsec 2500000.
            const auto left = std::max(*wake - Clock::now(), Clock::duration::zero());
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            timeout.tv_sec = static_cast<time_t>(ns / 1000000000);
            timeout.tv_nsec = static_cast<long>(ns % 1000000000);
        }
        // Any ppoll failure other than an interrupt ends the thread; an interrupt only starts the
        // next pass.
        if (::ppoll(fds, 3, wake ? &timeout : nullptr, nullptr) < 0 && errno != EINTR)
            return;
        if (fds[0].revents != 0)
            return;
        for (std::size_t s = 0; s < 2; ++s) {
            // Input is taken first; if that read finds the end closed, ReadFrom marks it itself.
            if ((fds[s + 1].revents & POLLIN) != 0)
                ReadFrom(s);
            else if ((fds[s + 1].revents & (POLLHUP | POLLERR)) != 0)
                MarkClosed(s);
        }
        for (std::size_t s = 0; s < 2; ++s)
            if (!m_sides[s].open)
                CheckOpen(s);
    }
}

// Drains the master until EAGAIN. Each chunk read is either recorded as dropped or queued for the
// other side, paced at the shared rate.
void PacedLine::ReadFrom(std::size_t from) {
    Side& side = m_sides[from];
    Side& other = m_sides[1 - from];
    const End end = from == 0 ? End::Tool : End::Far;
    std::uint8_t buf[512];
    for (;;) {
        const ssize_t n = ::read(side.master, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0 || errno != EAGAIN)
                MarkClosed(from); // EIO: the program closed its end
            return;
        }
        Bytes bytes(buf, buf + n);
        const int rate = LineRate(side.master);
        const int otherRate = LineRate(other.master);
        if (!other.open) {
            Record(end, std::move(bytes), "the other end is not open");
        } else if (rate != otherRate || rate == 0) {
            Record(end, std::move(bytes),
                   "rates differ: " + std::string(EndName(end)) + " " + std::to_string(rate) +
                       ", " + EndName(end == End::Tool ? End::Far : End::Tool) + " " +
                       std::to_string(otherRate));
        } else {
            // Start bit, 8 data bits, stop bit: ten bit times a character.
            const auto character = std::chrono::nanoseconds(10'000'000'000LL / rate);
            // Each byte's due time follows the last queued byte's, so a new chunk waits behind one
            // still on the wire. At 9600 baud a character takes 10000000000/9600 = 1041666 ns,
            // which spreads an 8-byte request over about 8.3 ms.
            auto due = std::max(Clock::now(), side.lastDue);
            for (std::uint8_t b : bytes) {
                due += character;
                side.toOther.push_back({due, b});
            }
            side.lastDue = due;
            Record(end, std::move(bytes), "");
        }
    }
}

// Writes due bytes one at a time, so each reaches the other program on its own at its due time;
// bytes due for a closed end are gathered and recorded as one lost chunk.
bool PacedLine::Deliver(std::size_t from, Clock::time_point now) {
    Side& side = m_sides[from];
    Side& other = m_sides[1 - from];
    Bytes lost;
    bool blocked = false;
    while (!side.toOther.empty() && side.toOther.front().due <= now) {
        const std::uint8_t byte = side.toOther.front().byte;
        if (other.open) {
            const ssize_t n = ::write(other.master, &byte, 1);
            // On EAGAIN the byte stays at the front of the queue, to be written on a later pass.
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                blocked = true; // the reader is behind: try again shortly
                break;
            }
            // Any other write error marks the other end closed; the loop then comes round with
            // other.open false and the byte goes to lost.
            if (n < 0)
                MarkClosed(1 - from);
            else {
                side.toOther.pop_front();
                continue;
            }
        }
        lost.push_back(byte);
        side.toOther.pop_front();
    }
    if (!lost.empty())
        Record(from == 0 ? End::Tool : End::Far, std::move(lost),
               "the other end closed its port before these arrived");
    return blocked;
}

// Only the first call for an end acts, so a hangup seen both in Run and in ReadFrom flushes once.
void PacedLine::MarkClosed(std::size_t s) {
    Side& side = m_sides[s];
    if (!side.open)
        return;
    side.open = false;
    // What the program had not read goes with its port, as a closed serial port loses it; a
    // pseudo-terminal would keep it for the next program that opens the device.
    const int fd = ::open(side.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        tcflush(fd, TCIFLUSH);
        ::close(fd);
    }
}

// A zero-timeout poll on the master: no hangup means a program holds the slave, and the next pass
// of Run puts the master back into its poll.
void PacedLine::CheckOpen(std::size_t s) {
    Side& side = m_sides[s];
    pollfd pfd{side.master, POLLIN, 0};
    if (::poll(&pfd, 1, 0) >= 0 && (pfd.revents & POLLHUP) == 0)
        side.open = true;
}

// --- LoggedProcess ---

LoggedProcess::LoggedProcess(const std::vector<std::string>& argv) {
    int out[2];
    // Both pipe ends are close-on-exec; dup2 in the child makes descriptors 1 and 2 without that
    // flag, so the child keeps only those.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("pipe2 failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    std::vector<char*> args;
    // args points into argv's strings, which outlive the posix_spawn call; args[0] is the path as
    // given, with no PATH search.
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int rc = posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    m_out = out[0];
    // Every descriptor opened here is closed before the throw, since no destructor runs for a
    // constructor that throws.
    if (rc != 0) {
        m_pid = -1;
        CloseFd(m_out);
        CloseFd(m_wake[0]);
        CloseFd(m_wake[1]);
        throw std::runtime_error("cannot start " + argv[0]);
    }
    m_reader = std::thread([this] { Read(); });
}

LoggedProcess::~LoggedProcess() {
    // The child gets 2 seconds after SIGTERM, checked every 5 ms, before SIGKILL; either way it is
    // reaped.
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        const auto deadline = Clock::now() + std::chrono::seconds(2);
        pid_t done = 0;
        while ((done = ::waitpid(m_pid, &status, WNOHANG)) == 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (done == 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
        }
    }
    // The wake byte stops a reader still waiting in poll; a reader that has already seen end of
    // file has returned, and join finishes at once.
    const char stop = 'x';
    (void)!::write(m_wake[1], &stop, 1);
    if (m_reader.joinable())
        m_reader.join();
    CloseFd(m_out);
    CloseFd(m_wake[0]);
    CloseFd(m_wake[1]);
}

// Splits each complete line off under the lock and wakes waiters; text with no newline yet stays
// in partial until more output comes or the output ends.
void LoggedProcess::Read() {
    std::string partial;
    for (;;) {
        pollfd fds[2] = {{m_out, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        // The wake pipe is checked before the output, so a stop request wins over pending output.
        if (fds[1].revents != 0)
            break;
        if (fds[0].revents == 0)
            continue;
        char buf[4096];
        const ssize_t n = ::read(m_out, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        // End of file or an error ends the loop, and any tail without a newline is kept as a last
        // line.
        if (n <= 0)
            break;
        partial.append(buf, static_cast<std::size_t>(n));
        std::lock_guard<std::mutex> lock(m_mutex);
        // For "ab\ncd" this keeps "ab" and leaves "cd" in partial.
        for (std::size_t nl; (nl = partial.find('\n')) != std::string::npos;) {
            m_lines.push_back(partial.substr(0, nl));
            partial.erase(0, nl + 1);
        }
        m_changed.notify_all();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!partial.empty())
        m_lines.push_back(partial);
    // Lets WaitForLine and WaitEnded stop at once instead of running out their time.
    m_ended = true;
    m_changed.notify_all();
}

std::vector<std::string> LoggedProcess::Lines() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

std::optional<std::string>
LoggedProcess::WaitForLine(const std::function<bool(const std::string&)>& match,
                           std::chrono::milliseconds wait, std::size_t from) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    std::optional<std::string> found;
    // Rescans from `from` on every wake-up and is satisfied by a match or by ended output; found
    // stays empty if the process ended without the line or the wait ran out.
    m_changed.wait_for(lock, wait, [&] {
        for (std::size_t i = from; i < m_lines.size(); ++i)
            if (match(m_lines[i])) {
                found = m_lines[i];
                return true;
            }
        return m_ended;
    });
    return found;
}

bool LoggedProcess::WaitEnded(std::chrono::milliseconds wait) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, wait, [this] { return m_ended; });
}

// --- PeerLine ---

const char* PeerName(PeerKind kind) {
    return kind == PeerKind::Libmodbus ? "libmodbus" : "pymodbus";
}

PeerLine::PeerLine(PeerKind kind, PeerConfig config, const std::vector<std::string>& extraArgs)
    : m_kind(kind), m_stateFile(TempPath("peer-state")) {
    std::vector<std::string> argv;
    if (kind == PeerKind::Libmodbus)
        argv = {PX_PEER_LIBMODBUS};
    else
        argv = {"/usr/bin/python3", PX_PEER_PYMODBUS}; // Debian's python, where pymodbus is
    // The peer opens the far path; the tool path is left for the test through Device().
    argv.insert(argv.end(), {m_line.FarPath(), "--baud", std::to_string(config.baud), "--address",
                             std::to_string(config.address), "--lux", std::to_string(config.lux),
                             "--state-file", m_stateFile});
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    m_process = std::make_unique<LoggedProcess>(argv);
    // Python and pymodbus take a while to load on a busy machine.
    const bool said =
        m_process
            ->WaitForLine([](const std::string& l) { return l.rfind("ready ", 0) == 0; },
                          std::chrono::seconds(20))
            .has_value();
    // Ready needs both the peer's "ready " line and its port seen open by the line, which
    // CheckOpen can take up to kClosedCheck to notice.
    m_ready = said && m_line.WaitOpen(PacedLine::End::Far, std::chrono::seconds(2));
}

PeerLine::~PeerLine() {
    m_process.reset(); // the peer first, while the line still carries what it sends
    // The state file and its ".tmp" companion are removed; std::remove of a missing file just
    // returns an error that is not checked.
    std::remove(m_stateFile.c_str());
    std::remove((m_stateFile + ".tmp").c_str());
}

std::string PeerLine::LogText() const {
    std::string text = std::string(PeerName(m_kind)) + " peer's log:\n";
    for (const std::string& line : Log())
        text += "  " + line + "\n";
    return text;
}

// A line counts when it starts with "rx " plus the prefix and has " -> " not followed by "silent";
// an empty prefix counts every answered frame.
std::size_t PeerLine::Answered(const std::string& hexPrefix) const {
    const std::string start = "rx " + hexPrefix;
    std::size_t count = 0;
    for (const std::string& line : Log())
        if (line.rfind(start, 0) == 0 && line.find(" -> ") != std::string::npos &&
            line.find(" -> silent") == std::string::npos)
            ++count;
    return count;
}

std::size_t PeerLine::WaitAnswered(const std::string& hexPrefix, std::size_t count,
                                   std::chrono::milliseconds wait) const {
    const auto deadline = Clock::now() + wait;
    std::size_t seen = Answered(hexPrefix);
    // Rescans the whole log every 5 ms and returns once count is reached, or the count seen at the
    // deadline.
    while (seen < count && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        seen = Answered(hexPrefix);
    }
    return seen;
}

std::vector<std::string> PeerLine::Troubles() const {
    std::vector<std::string> troubles;
    for (const std::string& line : Log()) {
        const bool silent =
            line.rfind("rx ", 0) == 0 && line.find(" -> silent") != std::string::npos;
        // Any "ignored " line counts as trouble except one starting "ignored nothing".
        const bool lost = line.rfind("rejected", 0) == 0 ||
                          (line.rfind("ignored ", 0) == 0 && line.rfind("ignored nothing", 0) != 0);
        const bool library = line.rfind("pymodbus ", 0) == 0 || line.rfind("line gone", 0) == 0;
        if (silent || lost || library)
            troubles.push_back(line);
    }
    return troubles;
}

TcpPeer::TcpPeer(PeerKind kind, int unit) : m_state(TempPath("peer-tcp-state")) {
    std::vector<std::string> argv =
        kind == PeerKind::Libmodbus
            ? std::vector<std::string>{PX_PEER_LIBMODBUS}
            : std::vector<std::string>{"/usr/bin/python3", PX_PEER_PYMODBUS};
    argv.insert(argv.end(),
                {"--tcp", "0", "--address", std::to_string(unit), "--state-file", m_state});
    m_process = std::make_unique<LoggedProcess>(argv);
    const auto ready = m_process->WaitForLine(
        [](const std::string& line) { return line.rfind("ready modbus-tcp://", 0) == 0; },
        std::chrono::seconds(15));
    // Without the ready line, m_device and m_port stay empty, which is how Device() shows that the
    // server did not come up.
    if (!ready)
        return;
    // "ready modbus-tcp://127.0.0.1:PORT address N"
    const auto at = ready->find("modbus-tcp://");
    const auto end = ready->find(' ', at);
    m_device = ready->substr(at, end - at);
    m_port = m_device.substr(m_device.rfind(':') + 1);
}

TcpPeer::~TcpPeer() {
    // The server is ended before its state file is removed.
    m_process.reset();
    std::remove(m_state.c_str());
}

std::string TcpPeer::LogText() const {
    std::string text;
    for (const std::string& line : m_process->Lines())
        text += line + "\n";
    return text;
}
