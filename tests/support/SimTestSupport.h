#pragma once

#include "HexBytes.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// Helpers of the simulator's tests: byte texts, the tool's end of the line, and child processes
// (the simulator itself and mbpoll), always ended by their process id.

using namespace std::chrono_literals;

std::string ToHex(const Bytes& bytes);

// The device as the tool opens it: the pseudo-terminal's slave side, raw, non-blocking.
class TestPort {
public:
    explicit TestPort(const std::string& path);
    ~TestPort();
    TestPort(const TestPort&) = delete;
    TestPort& operator=(const TestPort&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    void Write(const Bytes& bytes);
    // What arrives within `wait`, stopping early once `atLeast` bytes are in.
    Bytes Read(std::size_t atLeast, std::chrono::milliseconds wait);
    // Everything that arrives within `wait` (for "and nothing more" checks).
    Bytes ReadAll(std::chrono::milliseconds wait) { return Read(SIZE_MAX, wait); }
    // True once a read reports the line gone (EIO or hang-up) within `wait`.
    bool WaitHangup(std::chrono::milliseconds wait);
    // Sets both rates of the line to `baud` (1200..115200), as a tool does; false when refused.
    bool SetSpeed(int baud);

private:
    int m_fd = -1;
};

// A child process with its stdout on a pipe; killed (SIGKILL) and reaped by pid on destruction
// if it is still running. The reads below sleep in poll() while the pipe is idle and give up no
// earlier than their `wait`: a benchmark reads the simulator's log with them, and a busy wait
// would be charged to the tool it measures.
class ChildProcess {
public:
    // `mergeStderr`: stderr goes to the same pipe; otherwise it stays the test's stderr.
    ChildProcess(const std::vector<std::string>& argv, bool mergeStderr = false);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return m_pid; }
    // The next complete line of output (without the newline), or none within `wait`/at EOF.
    std::optional<std::string> ReadLine(std::chrono::milliseconds wait);
    // Reads lines until one starts with `prefix`; none within `wait`.
    std::optional<std::string> WaitForLine(const std::string& prefix,
                                           std::chrono::milliseconds wait);
    // All output until EOF or `wait`.
    std::string ReadToEnd(std::chrono::milliseconds wait);
    void Signal(int sig);
    // The wait status once the process has ended, none within `wait`.
    std::optional<int> WaitExit(std::chrono::milliseconds wait);

private:
    bool Fill(std::chrono::steady_clock::time_point deadline);

    pid_t m_pid = -1;
    int m_out = -1;
    bool m_eof = false;
    std::string m_buffer;
    std::optional<int> m_status;
};

// The simulator binary: $PX95R72_SIM (set by ctest), else px95r72-sim in the build directory
// above the test binary.
std::string SimBinary();
// A binary of the build: $`variable` (set by ctest), else `name` in the build directory above the
// test binary.
std::string BuiltBinary(const char* variable, const char* name);

// The simulator started with `args`, its first line (the device path) already read.
struct RunningSim {
    explicit RunningSim(const std::vector<std::string>& args);
    ChildProcess process;
    std::string device; // empty when the first line did not come
};

// A unique path in the temporary directory for links and state files; removed by the caller.
std::string TempPath(const std::string& stem);

// The key lines of a --state-file: address and the ten registers.
struct SimState {
    int address = -1;
    std::vector<long> registers;
};
std::optional<SimState> ReadStateFile(const std::string& path);
// Parses "state address A registers R0 .. R9" log lines (and the file's two-line form).
std::optional<SimState> ParseState(const std::string& text);
// Every sensor's block of a --state-file with several sensors ("address A" and "registers ..."
// lines, one pair per sensor), in file order; none when a block is malformed or there is none.
std::optional<std::vector<SimState>> ParseStates(const std::string& text);
std::optional<std::vector<SimState>> ReadStates(const std::string& path);

// A temporary file removed when the test ends.
struct Cleanup {
    std::string path;
    ~Cleanup();
};

// Writes `text` to `path` whole: written beside it and renamed into place, as the simulator may
// read the file (a --mute-file) at any frame.
void WriteFileWhole(const std::string& path, const std::string& text);
