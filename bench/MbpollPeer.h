#pragma once

// mbpoll (Debian's package), an independent MODBUS master, polling a simulated sensor of its own
// in the same run as the tool: what the tool's cost a poll is set against. Both simulators get
// the same options, so both masters see the same line.

#include "SimTestSupport.h"

#include <memory>
#include <string>
#include <vector>

// px95r72-sim with `args`, its device at a link of its own and its log in a file: a sensor that
// needs no reader while a run goes on, whose polls are counted from the file.
class LoggedSim {
public:
    explicit LoggedSim(const std::vector<std::string>& args);
    ~LoggedSim();
    LoggedSim(const LoggedSim&) = delete;
    LoggedSim& operator=(const LoggedSim&) = delete;

    bool Running() const { return m_running; }
    const std::string& Device() const { return m_link; }
    // The function-3 requests that have reached the sensor so far.
    long Polls() const;

private:
    std::string m_link;
    std::string m_log;
    std::unique_ptr<ChildProcess> m_sim;
    bool m_running = false;
};

// `argv` run by a shell that hands its place to it (so the process id is the program's), with
// its output and errors to `out`.
std::unique_ptr<ChildProcess> SpawnTo(const std::vector<std::string>& argv, const std::string& out);

// The CPU a process uses a poll, between Begin() and SinceBegin().
struct PollFigures {
    long polls = 0;
    double cpuSeconds = 0;
    double CpuPerPollMs() const {
        return polls > 0 ? cpuSeconds * 1000 / static_cast<double>(polls) : 0;
    }
};

class MbpollPeer {
public:
    // px95r72-sim with `simArgs` (its log to a file) and mbpoll reading the ten registers from
    // address 1 at 9600 8N1 every `intervalMs`, its output thrown away. Running() tells whether
    // both came up.
    MbpollPeer(const std::vector<std::string>& simArgs, int intervalMs);
    ~MbpollPeer();
    MbpollPeer(const MbpollPeer&) = delete;
    MbpollPeer& operator=(const MbpollPeer&) = delete;

    bool Running() const { return m_mbpoll != nullptr; }
    // Counting starts now: polls that reach the simulator and mbpoll's CPU.
    void Begin();
    PollFigures SinceBegin() const;

private:
    LoggedSim m_sim;
    std::unique_ptr<ChildProcess> m_mbpoll;
    long m_pollsAtBegin = 0;
    double m_cpuAtBegin = 0;
};

// The mbpoll to run: $MBPOLL, else the first on $PATH; empty when there is none.
std::string MbpollBinary();
