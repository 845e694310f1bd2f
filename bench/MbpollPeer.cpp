/*
 * Runs a simulator and an mbpoll master against it as child processes, then measures the polls
 * that reached the simulator and mbpoll's CPU between Begin() and SinceBegin(). LoggedSim spawns
 * the simulator with its output in a file, waits for its link to appear, and counts request lines
 * in that file. MbpollPeer starts mbpoll on that link only when a binary exists and the simulator
 * came up. Begin() sets the baseline that SinceBegin() subtracts.
 */
#include "MbpollPeer.h"

#include "BenchSupport.h"
#include "Mbpoll.h"
#include "ProcessStat.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Puts the word in single quotes for sh and turns each embedded quote into '\'', so it's becomes
// 'it'\''s'.
std::string Quoted(const std::string& word) {
    std::string quoted = "'";
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

} // namespace

std::unique_ptr<ChildProcess> SpawnTo(const std::vector<std::string>& argv,
                                      const std::string& out) {
    // With "exec" the shell replaces itself with the program, so the child's pid is the program's
    // and SIGTERM reaches it directly.
    std::string command = "exec";
    for (const std::string& word : argv)
        command.append(" ").append(Quoted(word));
    command += " >";
    command += Quoted(out);
    command += " 2>&1";
    return std::make_unique<ChildProcess>(std::vector<std::string>{"/bin/sh", "-c", command});
}

std::string MbpollBinary() {
    // The tests' choice ($MBPOLL, else Debian's), else any on $PATH.
    const std::string chosen = Mbpoll();
    return ::access(chosen.c_str(), X_OK) == 0 ? chosen : FindInPath("mbpoll");
}

LoggedSim::LoggedSim(const std::vector<std::string>& args)
    : m_link(TempPath("px-bench-link")), m_log(TempPath("px-bench-log")) {
    std::vector<std::string> argv{SimBinary(), "--link", m_link};
    argv.insert(argv.end(), args.begin(), args.end());
    m_sim = SpawnTo(argv, m_log);
    // Waits up to 500 × 10 ms = 5 s for the simulator to create its link; m_running stays false if
    // it never appears.
    for (int i = 0; i < 500 && !m_running; ++i) {
        std::this_thread::sleep_for(10ms);
        m_running = ::access(m_link.c_str(), F_OK) == 0;
    }
}

LoggedSim::~LoggedSim() {
    m_sim->Signal(SIGTERM);
    m_sim->WaitExit(5s);
    ::unlink(m_log.c_str());
    ::unlink(m_link.c_str());
}

long LoggedSim::Polls() const {
    std::ifstream log(m_log);
    long polls = 0;
    for (std::string line; std::getline(log, line);)
        polls += line.rfind("rx 01 03", 0) == 0 ? 1 : 0;
    return polls;
}

MbpollPeer::MbpollPeer(const std::vector<std::string>& simArgs, int intervalMs)
    : m_sim([&] {
          std::vector<std::string> args{"--lux", "12345"};
          args.insert(args.end(), simArgs.begin(), simArgs.end());
          return args;
      }()) {
    const std::string mbpoll = MbpollBinary();
    // Here m_mbpoll stays null, so Running() is false and SinceBegin() returns zeros.
    if (mbpoll.empty() || !m_sim.Running())
        return;
    m_mbpoll = SpawnTo({mbpoll,
                        "-m",
                        "rtu",
                        "-b",
                        "9600",
                        "-P",
                        "none",
                        "-d",
                        "8",
                        "-s",
                        "1",
                        "-a",
                        "1",
                        "-r",
                        "1",
                        "-c",
                        "10",
                        "-t",
                        "4",
                        "-o",
                        "1",
                        "-l",
                        std::to_string(intervalMs),
                        m_sim.Device()},
                       "/dev/null");
}

MbpollPeer::~MbpollPeer() {
    if (m_mbpoll) {
        m_mbpoll->Signal(SIGTERM);
        m_mbpoll->WaitExit(5s);
    }
}

void MbpollPeer::Begin() {
    m_pollsAtBegin = m_sim.Polls();
    m_cpuAtBegin = m_mbpoll ? ProcessRunTime(m_mbpoll->Pid()) : 0;
}

PollFigures MbpollPeer::SinceBegin() const {
    if (!m_mbpoll)
        return {};
    return {m_sim.Polls() - m_pollsAtBegin, ProcessRunTime(m_mbpoll->Pid()) - m_cpuAtBegin};
}
