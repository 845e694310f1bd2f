#pragma once

#include "FaultInjector.h"
#include "LineEnd.h"
#include "SensorBus.h"
#include "SensorModel.h"
#include "SilenceFramer.h"
#include "StrictFramer.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct LineOptions {
    int baud = 9600;
    bool paced = false;         // reply bytes at 10 bits a character
    bool halfDuplex = false;    // requests take their time on the wire and collide with replies
    bool strictFraming = false; // requests framed by length, as a standard slave (StrictFramer)
    std::chrono::microseconds turnaround{5000}; // before a paced reply
    // A paced reply is delivered whole this long after its last byte (a USB adapter's latency
    // timer); none: byte by byte.
    std::optional<std::chrono::microseconds> latencyTimer;
    std::string link;                     // symlink to the device, "" for none
    std::string stateFile;                // "" for none
    std::optional<std::uint16_t> tcpPort; // serve TCP on 127.0.0.1 instead of a pty
    // Behind a MODBUS TCP gateway on 127.0.0.1 instead, which answers 0B after its timeout.
    std::optional<std::uint16_t> modbusTcpPort;
    std::chrono::milliseconds gatewayTimeout{100};
    std::string muteFile; // addresses that do not answer, reread at every frame; "" for none
};

// The sensors' end of the line: a pseudo-terminal pair whose slave side the tool opens, or a TCP
// listener (LineEnd). Frames are delimited by silence (SilenceFramer) or, strictly, by length
// (StrictFramer), answered by the sensors (SensorBus), shaped by the FaultInjector and sent back,
// paced when asked. Single-threaded:
// Run() waits in ppoll() on the line and on a wake-up pipe that Stop() (also from a signal
// handler) writes to.
class SimLine {
public:
    using Clock = std::chrono::steady_clock;
    using Log = std::function<void(const std::string&)>;

    // One sensor.
    SimLine(SensorModel& model, FaultInjector& faults, LineOptions options);
    // The sensors of `bus` on one line.
    SimLine(SensorBus& bus, FaultInjector& faults, LineOptions options);
    ~SimLine(); // closes the line and removes the link
    SimLine(const SimLine&) = delete;
    SimLine& operator=(const SimLine&) = delete;

    // Opens the line (the pseudo-terminal raw at the baud rate, or the TCP listener), places the
    // link and writes the state file. Throws std::runtime_error with the reason when any of that
    // fails.
    void Open();
    // The device path, or "tcp://127.0.0.1:PORT".
    const std::string& DevicePath() const { return m_end->Name(); }

    // Serves the line until Stop(). `log` receives one line per frame and per state change.
    void Run(const Log& log);
    // Ends Run() soon; async-signal-safe.
    void Stop();
    // The write end of the wake-up pipe, for a signal handler that cannot reach the object.
    int WakeFd() const { return m_wake[1]; }

private:
    SimLine(std::unique_ptr<SensorBus> ownBus, SensorBus* bus, FaultInjector& faults,
            LineOptions options);

    struct Chunk {
        Clock::time_point due;
        std::vector<std::uint8_t> bytes;
    };

    void Received(std::span<const std::uint8_t> bytes, Clock::time_point now, const Log& log);
    // The address of another device when the frame was a request for one: its reply is due.
    std::optional<std::uint8_t> HandleFrame(const std::vector<std::uint8_t>& frame,
                                            Clock::time_point now, const Log& log);
    void HandleStrict(const StrictFramer::Event& event, Clock::time_point now, const Log& log);
    void Collide(std::span<const std::uint8_t> bytes, Clock::time_point now, const Log& log);
    std::vector<std::uint8_t> Muted(const Log& log) const;
    Clock::time_point Schedule(const ShapedReply& shaped, Clock::time_point now); // first byte due
    void SendDue(Clock::time_point now, const LineEnd::Events& events);
    void Forget(); // the tool's end went away: nothing under way is for anyone
    void HangUp();
    void WriteStateFile();
    std::chrono::nanoseconds CharTime() const;

    std::unique_ptr<SensorBus> m_ownBus; // the one sensor's bus; none with the caller's bus
    SensorBus& m_bus;
    FaultInjector& m_faults;
    LineOptions m_options;
    SilenceFramer m_framer;
    std::optional<StrictFramer> m_strict; // with strictFraming, in place of m_framer
    Clock::time_point m_start;
    std::unique_ptr<LineEnd> m_end;
    int m_wake[2] = {-1, -1};
    std::deque<Chunk> m_outgoing;
    Clock::time_point m_lineFree{}; // when the last scheduled byte has gone out
    // Half duplex: when the bytes received so far have had their time on the wire, and whether
    // the frame being received collided with a reply.
    Clock::time_point m_receivedOnWire{};
    bool m_collided = false;
};
