/*
 * Provides the simulator tests' plumbing: a raw non-blocking serial end, child processes whose
 * stdout is read through a pipe, the lookup of built binaries, and parsing of the simulator's
 * state text. All ChildProcess reads go through Fill, which sleeps in poll until data, EOF or the
 * deadline arrives. ReadLine, WaitForLine and ReadToEnd therefore share one buffer and leave
 * unread lines for the next call. WaitExit caches the wait status; after that, Signal and the
 * destructor no longer touch the pid. Temporary paths and whole-file writes serve the state and
 * mute files the simulator reads.
 */
#include "SimTestSupport.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// The time to the deadline as poll() takes it, rounded up: a part of a millisecond cut to 0
// would turn the last stretch of every wait into a busy loop of poll(0) calls.
int MillisLeft(std::chrono::steady_clock::time_point deadline) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= left.zero())
        return 0;
    const auto millis = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    // A wait longer than INT_MAX milliseconds would overflow poll's int argument, so it is
    // clamped.
    return millis > INT_MAX ? INT_MAX : static_cast<int>(millis);
}

} // namespace

std::string ToHex(const Bytes& bytes) {
    std::string text;
    char buf[4];
    for (std::uint8_t b : bytes) {
        // A buffer of 4 fits two hex digits and the terminator; for {0x01, 0x0A} the result is "01
        // 0A", with a space only between bytes.
        std::snprintf(buf, sizeof buf, "%02X", b);
        if (!text.empty())
            text += ' ';
        text += buf;
    }
    return text;
}

// --- TestPort ---

TestPort::TestPort(const std::string& path) {
    // Opened non-blocking, so writes and reads never wait in the kernel; Read waits in poll
    // instead. O_NOCTTY keeps the device from becoming the test's controlling terminal.
    m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // A failed open leaves m_fd at -1: IsOpen reports it, Write, Read and WaitHangup do nothing,
    // and SetSpeed returns false.
    if (m_fd < 0)
        return;
    termios tio{};
    if (tcgetattr(m_fd, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(m_fd, TCSANOW, &tio);
    }
}

TestPort::~TestPort() {
    if (m_fd >= 0)
        ::close(m_fd);
}

void TestPort::Write(const Bytes& bytes) {
    std::size_t done = 0;
    // Partial writes advance `done`; EAGAIN and EINTR retry at once, and any other error throws.
    while (m_fd >= 0 && done < bytes.size()) {
        ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            throw std::runtime_error("port write failed");
    }
}

Bytes TestPort::Read(std::size_t atLeast, std::chrono::milliseconds wait) {
    Bytes out;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (m_fd >= 0 && out.size() < atLeast) {
        const int left = MillisLeft(deadline);
        if (left <= 0)
            break;
        pollfd pfd{m_fd, POLLIN, 0};
        // A timeout or interruption returns to the deadline check, which ends the loop once
        // MillisLeft gives 0.
        if (::poll(&pfd, 1, left) <= 0)
            continue;
        std::uint8_t buf[256];
        // A read of 0 is end of file; errors other than EAGAIN and EINTR also end the read,
        // keeping what has come.
        ssize_t n = ::read(m_fd, buf, sizeof buf);
        if (n > 0)
            out.insert(out.end(), buf, buf + n);
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            break;
    }
    return out;
}

bool TestPort::WaitHangup(std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (m_fd >= 0) {
        const int left = MillisLeft(deadline);
        pollfd pfd{m_fd, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, left);
        // Hang-up or error flags count at once; otherwise a read that returns 0 or fails with EIO
        // counts as the line gone.
        if (ready > 0 && (pfd.revents & (POLLHUP | POLLERR)) != 0)
            return true;
        if (ready > 0) {
            std::uint8_t buf[256];
            // Arriving bytes are read and dropped so that POLLIN does not stay set and turn the
            // loop into a spin.
            ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n == 0 || (n < 0 && errno == EIO))
                return true;
        }
        // Checked after the poll rather than before, so with 0 ms left a last poll(0) still sees a
        // hang-up that is already pending.
        if (left <= 0)
            return false;
    }
    return false;
}

bool TestPort::SetSpeed(int baud) {
    // Only the listed standard rates map to a speed_t; any other value returns false before the
    // line is touched.
    speed_t speed = B0;
    switch (baud) {
    case 1200: speed = B1200; break;
    case 2400: speed = B2400; break;
    case 4800: speed = B4800; break;
    case 9600: speed = B9600; break;
    case 19200: speed = B19200; break;
    case 38400: speed = B38400; break;
    case 57600: speed = B57600; break;
    case 115200: speed = B115200; break;
    default: return false;
    }
    termios tio{};
    // cfsetspeed sets the input and output rates together; any failing step gives false.
    return m_fd >= 0 && tcgetattr(m_fd, &tio) == 0 && cfsetspeed(&tio, speed) == 0 &&
           tcsetattr(m_fd, TCSANOW, &tio) == 0;
}

// --- ChildProcess ---

ChildProcess::ChildProcess(const std::vector<std::string>& argv, bool mergeStderr) {
    int pipeFds[2];
    // Both ends are close-on-exec, so the child gets the write end only through the dup2 actions
    // below and holds no copy of the read end.
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    if (mergeStderr)
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // posix_spawn takes args[0] as a path and does not search PATH, so argv[0] must name the
    // binary's location.
    const int rc = posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    m_out = pipeFds[0];
    if (rc != 0) {
        m_pid = -1;
        ::close(m_out);
        m_out = -1;
        throw std::runtime_error("cannot start " + argv[0]);
    }
    // Non-blocking, so a read after a poll wake-up with nothing left returns EAGAIN instead of
    // stalling past the deadline.
    fcntl(m_out, F_SETFL, fcntl(m_out, F_GETFL) | O_NONBLOCK);
}

ChildProcess::~ChildProcess() {
    // Only a child that WaitExit has not yet reaped is killed; waitpid then reaps it so it does
    // not linger as a zombie.
    if (m_pid > 0 && !m_status) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    if (m_out >= 0)
        ::close(m_out);
}

// Gives true when bytes were added or the read was only interrupted, and false on timeout, EOF or
// error. Callers ignore this result and go by m_eof and their deadline.
bool ChildProcess::Fill(std::chrono::steady_clock::time_point deadline) {
    if (m_eof || m_out < 0)
        return false;
    pollfd pfd{m_out, POLLIN, 0};
    if (::poll(&pfd, 1, MillisLeft(deadline)) <= 0)
        return false;
    char buf[4096];
    const ssize_t n = ::read(m_out, buf, sizeof buf);
    if (n > 0) {
        m_buffer.append(buf, static_cast<std::size_t>(n));
        return true;
    }
    // End of file or a hard error sets m_eof, which stops every later read on this pipe.
    if (n == 0 || (errno != EAGAIN && errno != EINTR))
        m_eof = true;
    return n < 0 && (errno == EAGAIN || errno == EINTR);
}

std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // Lines already buffered are returned before any new read, even after EOF or past the
        // deadline.
        if (auto nl = m_buffer.find('\n'); nl != std::string::npos) {
            std::string line = m_buffer.substr(0, nl);
            m_buffer.erase(0, nl + 1);
            return line;
        }
        // At EOF, text after the last newline stays in the buffer; only ReadToEnd hands it out.
        if (m_eof || std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        Fill(deadline);
    }
}

std::optional<std::string> ChildProcess::WaitForLine(const std::string& prefix,
                                                     std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // Each ReadLine gets only what is left of the overall deadline, so lines that do not match
        // never extend the wait.
        auto line = ReadLine(std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()));
        if (!line)
            return std::nullopt;
        // rfind from position 0 tests for a prefix only: with prefix "state", "state address 1"
        // matches but "sim state" does not.
        if (line->rfind(prefix, 0) == 0)
            return line;
    }
}

std::string ChildProcess::ReadToEnd(std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!m_eof && std::chrono::steady_clock::now() < deadline)
        Fill(deadline);
    std::string all;
    // swap hands over the buffer and leaves it empty, including complete lines ReadLine had not
    // yet taken.
    all.swap(m_buffer);
    return all;
}

void ChildProcess::Signal(int sig) {
    if (m_pid > 0 && !m_status)
        ::kill(m_pid, sig);
}

std::optional<int> ChildProcess::WaitExit(std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // A cached status returns at once; otherwise waitpid is polled with WNOHANG every 5 ms, and
    // any waitpid error gives up.
    while (!m_status && m_pid > 0) {
        int status = 0;
        const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            m_status = status;
            break;
        }
        if (r < 0 || std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(5ms);
    }
    return m_status;
}

// --- the simulator ---

std::string BuiltBinary(const char* variable, const char* name) {
    if (const char* env = std::getenv(variable); env != nullptr && *env != '\0')
        return env;
    char self[PATH_MAX] = {};
    // readlink does not add a terminator, so its byte count sizes the string. For
    // /build/tests/unit with name px95r72-sim, the result is /build/tests/../px95r72-sim; if
    // readlink fails, dir is "." and has no slash, giving ./../px95r72-sim.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string(".");
    return dir.substr(0, dir.rfind('/')) + "/../" + name;
}

std::string SimBinary() { return BuiltBinary("PX95R72_SIM", "px95r72-sim"); }

RunningSim::RunningSim(const std::vector<std::string>& args)
    : process([&] {
          std::vector<std::string> argv{SimBinary()};
          argv.insert(argv.end(), args.begin(), args.end());
          return argv;
      }()) {
    // The simulator's first output line is taken as the device path; if none comes within 5 s,
    // device stays empty.
    device = process.ReadLine(5s).value_or("");
}

std::string TempPath(const std::string& stem) {
    // The pid and a per-process counter keep paths apart across test processes and across calls in
    // one; with pid 4321, the second call for stem "state" gives /tmp/px95r72-state-4321-2.
    static int serial = 0;
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/px95r72-" + stem + "-" +
           std::to_string(::getpid()) + "-" + std::to_string(++serial);
}

std::optional<SimState> ParseState(const std::string& text) {
    std::istringstream in(text);
    std::string word;
    SimState state;
    bool inRegisters = false;
    // Words after "registers" are taken as values until the next "address"; other words, such as
    // "state", are skipped. So "state address 1 registers" followed by ten numbers gives address 1
    // and ten registers.
    while (in >> word) {
        if (word == "address") {
            inRegisters = false;
            in >> state.address;
        } else if (word == "registers") {
            inRegisters = true;
        } else if (inRegisters) {
            state.registers.push_back(std::stol(word));
        }
    }
    // The address must have been read and exactly ten values found; nine or eleven give none.
    if (state.address < 0 || state.registers.size() != 10)
        return std::nullopt;
    return state;
}

std::optional<SimState> ReadStateFile(const std::string& path) {
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return ParseState(text.str());
}

std::optional<std::vector<SimState>> ParseStates(const std::string& text) {
    std::vector<SimState> states;
    std::istringstream in(text);
    std::string block;
    std::string line;
    // A block starts at each "address" line and runs to the next one.
    auto close = [&states, &block]() {
        // The block is empty only when the text starts with an address line; any text before the
        // first one is parsed as a block of its own and must be valid.
        if (block.empty())
            return true;
        auto state = ParseState(block);
        if (state)
            states.push_back(*state);
        block.clear();
        return state.has_value();
    };
    while (std::getline(in, line)) {
        // The address line ends the previous block and then starts the new one.
        if (line.rfind("address", 0) == 0 && !close())
            return std::nullopt;
        block += line + "\n";
    }
    // The last block is closed at the end of the text; a malformed block or no block at all gives
    // none.
    if (!close() || states.empty())
        return std::nullopt;
    return states;
}

std::optional<std::vector<SimState>> ReadStates(const std::string& path) {
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return ParseStates(text.str());
}

// The result of unlink is ignored, so a path that was never created does no harm.
Cleanup::~Cleanup() { ::unlink(path.c_str()); }

void WriteFileWhole(const std::string& path, const std::string& text) {
    const std::string temp = path + ".tmp";
    // The temporary stream is flushed and closed at the end of this statement, before rename
    // replaces `path` in one step, so a reader sees either the old file or the whole new one.
    std::ofstream(temp) << text;
    std::rename(temp.c_str(), path.c_str());
}
