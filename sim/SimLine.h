#pragma once

#include "FaultInjector.h"
#include "SensorModel.h"
#include "SilenceFramer.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

struct LineOptions {
    int baud = 9600;
    bool paced = false;      // reply bytes at 10 bits a character
    bool halfDuplex = false; // requests take their time on the wire and collide with replies
    std::chrono::microseconds turnaround{5000}; // before a paced reply
    std::string link;                           // symlink to the device, "" for none
    std::string stateFile;                      // "" for none
};

// The sensor's end of the line: a pseudo-terminal pair whose slave side the tool opens. Frames
// are delimited by silence (SilenceFramer), answered by the SensorModel, shaped by the
// FaultInjector and written to the master side, paced when asked. Single-threaded: Run() waits
// in ppoll() on the master side and on a wake-up pipe that Stop() (also from a signal handler)
// writes to.
class SimLine {
public:
    using Clock = std::chrono::steady_clock;
    using Log = std::function<void(const std::string&)>;

    SimLine(SensorModel& model, FaultInjector& faults, LineOptions options);
    ~SimLine(); // closes the line and removes the link
    SimLine(const SimLine&) = delete;
    SimLine& operator=(const SimLine&) = delete;

    // Opens the pseudo-terminal (raw, at the baud rate), places the link and writes the state
    // file. Throws std::runtime_error with the reason when any of that fails.
    void Open();
    const std::string& DevicePath() const { return m_devicePath; }

    // Serves the line until Stop(). `log` receives one line per frame and per state change.
    void Run(const Log& log);
    // Ends Run() soon; async-signal-safe.
    void Stop();
    // The write end of the wake-up pipe, for a signal handler that cannot reach the object.
    int WakeFd() const { return m_wake[1]; }

private:
    struct Chunk {
        Clock::time_point due;
        std::vector<std::uint8_t> bytes;
    };

    void Received(std::span<const std::uint8_t> bytes, Clock::time_point now, const Log& log);
    void HandleFrame(const std::vector<std::uint8_t>& frame, Clock::time_point now, const Log& log);
    void Schedule(const ShapedReply& shaped, Clock::time_point now);
    void SendDue(Clock::time_point now);
    void HangUp();
    void WriteStateFile();
    void RemoveLink();
    std::chrono::nanoseconds CharTime() const;

    SensorModel& m_model;
    FaultInjector& m_faults;
    LineOptions m_options;
    SilenceFramer m_framer;
    Clock::time_point m_start;
    int m_master = -1;
    int m_slaveKeeper = -1; // holds the slave side open so the master never sees a hang-up
    int m_wake[2] = {-1, -1};
    std::string m_devicePath;
    bool m_linked = false;
    std::deque<Chunk> m_outgoing;
    Clock::time_point m_lineFree{}; // when the last scheduled byte has gone out
    // Half duplex: when the bytes received so far have had their time on the wire, and whether
    // the frame being received collided with a reply.
    Clock::time_point m_receivedOnWire{};
    bool m_collided = false;
};
