#pragma once

#include "SimTestSupport.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

// A serial line between two programs, made of two pseudo-terminal pairs: the tool opens
// ToolPath(), the far end (a MODBUS slave) opens FarPath(), and a thread of the line passes the
// bytes between the two masters as a wire would:
//   - only while both ends are set to the same rate (each side's termios, read on its master:
//     Linux keeps one termios for a pair); bytes sent while the rates differ are lost;
//   - one character every 10 bit times of that rate, so that a frame takes its time on the wire
//     and arrives a byte at a time, gaps included;
//   - not to an end that nobody holds open: a closed port loses what arrives, and what it had
//     not read yet is gone when it is opened again.
// Every chunk read from either end is kept, with its time and whether it was dropped (Wire()).
class PacedLine {
public:
    enum class End { Tool, Far };
    struct Chunk {
        double ms = 0; // since the line started
        End from = End::Tool;
        Bytes bytes;
        std::string dropped; // why the bytes were lost; empty when passed on
    };

    PacedLine();
    ~PacedLine();
    PacedLine(const PacedLine&) = delete;
    PacedLine& operator=(const PacedLine&) = delete;

    const std::string& ToolPath() const { return m_sides[0].path; }
    const std::string& FarPath() const { return m_sides[1].path; }
    // True once a program holds `end` open, within `wait`.
    bool WaitOpen(End end, std::chrono::milliseconds wait) const;
    std::vector<Chunk> Wire() const;
    // One line per chunk: "  12.3 ms tool > 01 03 00 00 00 0A C5 CD" (and "dropped: why").
    std::string WireText() const;

private:
    struct Pending {
        std::chrono::steady_clock::time_point due;
        std::uint8_t byte;
    };
    struct Side {
        int master = -1;
        std::string path;
        std::atomic<bool> open = false; // the slave side is held open by someone
        std::deque<Pending> toOther;
        std::chrono::steady_clock::time_point lastDue{};
    };

    void Run();
    void ReadFrom(std::size_t from);
    // Writes the bytes that are due; true when the far program's input is full.
    bool Deliver(std::size_t from, std::chrono::steady_clock::time_point now);
    void MarkClosed(std::size_t side);
    void CheckOpen(std::size_t side);
    void Record(End from, Bytes bytes, std::string dropped);

    Side m_sides[2];
    int m_wake[2] = {-1, -1}; // a pipe that stops the thread
    std::chrono::steady_clock::time_point m_start;
    mutable std::mutex m_mutex;
    std::vector<Chunk> m_wire;
    std::thread m_thread;
};

// A process whose standard output and error are read into lines on a thread of its own, so
// that it never stops on a full pipe. Ended (SIGTERM, then SIGKILL) and reaped by its pid.
class LoggedProcess {
public:
    explicit LoggedProcess(const std::vector<std::string>& argv);
    ~LoggedProcess();
    LoggedProcess(const LoggedProcess&) = delete;
    LoggedProcess& operator=(const LoggedProcess&) = delete;

    std::vector<std::string> Lines() const;
    // The first line at or after index `from` that satisfies `match`, within `wait`.
    std::optional<std::string> WaitForLine(const std::function<bool(const std::string&)>& match,
                                           std::chrono::milliseconds wait,
                                           std::size_t from = 0) const;
    // True once the process has closed its output (ended) within `wait`.
    bool WaitEnded(std::chrono::milliseconds wait) const;

private:
    void Read();

    pid_t m_pid = -1;
    int m_out = -1;
    int m_wake[2] = {-1, -1};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<std::string> m_lines;
    bool m_ended = false;
    std::thread m_reader;
};

// The two independent MODBUS RTU slaves: tests/peers/modbus_slave.c on libmodbus and
// tests/peers/pymodbus_slave.py on pymodbus.
enum class PeerKind { Libmodbus, Pymodbus };
const char* PeerName(PeerKind kind);

struct PeerConfig {
    int baud = 9600;
    int address = 1;
    int lux = 12345;
};

// A peer on the far end of a PacedLine, with the sensor's registers; `extraArgs` go to the peer
// as they are, e.g. {"--trace"} or {"--byte-timeout", "100"} for libmodbus. The constructor waits
// (bounded) until the peer has opened its end; Ready() tells whether it did. The destructor
// ends the peer, stops the line and removes the state file.
//
//     PeerLine peer(PeerKind::Libmodbus, {.baud = 4800, .address = 7});
//     ASSERT_TRUE(peer.Ready()) << peer.LogText();
//     ... open peer.Device() at 4800 baud, or run px95r72-cli --port peer.Device() ...
//     EXPECT_EQ(peer.State()->address, 7);
//     EXPECT_TRUE(peer.Troubles().empty()) << peer.LogText() << peer.Line().WireText();
class PeerLine {
public:
    explicit PeerLine(PeerKind kind, PeerConfig config = {},
                      const std::vector<std::string>& extraArgs = {});
    ~PeerLine();
    PeerLine(const PeerLine&) = delete;
    PeerLine& operator=(const PeerLine&) = delete;

    PeerKind Kind() const { return m_kind; }
    const std::string& Device() const { return m_line.ToolPath(); }
    bool Ready() const { return m_ready; }
    const PacedLine& Line() const { return m_line; }

    // The peer's log, one line per frame (see the peers' sources for the forms).
    std::vector<std::string> Log() const { return m_process->Lines(); }
    std::string LogText() const;
    // The log lines "rx HEX -> ..." of frames starting with `hexPrefix` ("01 03 00 00 00 0A")
    // that got a reply.
    std::size_t Answered(const std::string& hexPrefix) const;
    // Waits until Answered(hexPrefix) reaches `count`; the last count.
    std::size_t WaitAnswered(const std::string& hexPrefix, std::size_t count,
                             std::chrono::milliseconds wait = std::chrono::seconds(2)) const;
    // The lines that tell of a frame the peer did not take as a request and answer: rejected,
    // ignored, silent ones, and the library's own warnings.
    std::vector<std::string> Troubles() const;
    // The state the peer reported last (address and registers 0..9).
    std::optional<SimState> State() const { return ReadStateFile(m_stateFile); }

private:
    PeerKind m_kind;
    PacedLine m_line;
    std::string m_stateFile;
    std::unique_ptr<LoggedProcess> m_process;
    bool m_ready = false;
};

// The same two stacks as MODBUS TCP servers on 127.0.0.1 (--tcp 0), the sensor behind unit
// `unit`: libmodbus's answers any other unit, 250 among them, with the gateway's 0B; pymodbus's
// answers 250 naming the sensor's unit, as a gateway that names the device that answered. The
// constructor waits (bounded) for the server; Device() is empty when it did not come up.
class TcpPeer {
public:
    TcpPeer(PeerKind kind, int unit);
    ~TcpPeer();
    TcpPeer(const TcpPeer&) = delete;
    TcpPeer& operator=(const TcpPeer&) = delete;

    const std::string& Device() const { return m_device; } // modbus-tcp://127.0.0.1:PORT
    const std::string& Port() const { return m_port; }
    std::optional<SimState> State() const { return ReadStateFile(m_state); }
    std::string LogText() const;

private:
    std::string m_state;
    std::unique_ptr<LoggedProcess> m_process;
    std::string m_device;
    std::string m_port;
};
