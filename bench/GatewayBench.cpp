// The companion through a MODBUS TCP gateway on loopback, beside mbpoll -m tcp: px95r72-cli watch
// and mbpoll each poll the ten registers of a sensor behind a simulated gateway of their own
// (px95r72-sim --modbus-tcp 0) at the same interval, in the same run; then ten sensors behind one
// gateway polled by one watch as fast as the gateway's line allows.
//
//   px_gateway_bench [--seconds S] [--runs N] [--interval MS] [--cli PATH]
//
// Defaults: 3 runs of 30 s at 50 ms, the companion of this build. Prints, for each run, the polls
// and CPU a poll of both masters and their ratio, then the median and range of the ratios; for
// the fleet, the polls a second it reached and the gateway line's own pace (the frame gap, the
// simulator's turnaround and a paced reply at 9600 baud).

#include "BenchSupport.h"
#include "MbpollPeer.h"
#include "ProcessStat.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

struct Options {
    int seconds = 30;
    int runs = 3;
    int interval = 50;
    std::string cli;
};

// px95r72-sim behind a gateway, its log in a file: the device from its first line, the polls
// counted from the rest.
class Gateway {
public:
    explicit Gateway(const std::vector<std::string>& args) : m_log(TempPath("px-gateway-log")) {
        std::vector<std::string> argv{SimBinary(), "--modbus-tcp", "0", "--lux", "12345"};
        argv.insert(argv.end(), args.begin(), args.end());
        m_sim = SpawnTo(argv, m_log);
        for (int i = 0; i < 500 && m_device.empty(); ++i) {
            std::this_thread::sleep_for(10ms);
            std::ifstream log(m_log);
            std::string first;
            if (std::getline(log, first) && first.rfind("modbus-tcp://", 0) == 0)
                m_device = first;
        }
    }
    ~Gateway() {
        m_sim->Signal(SIGTERM);
        m_sim->WaitExit(5s);
        ::unlink(m_log.c_str());
    }
    Gateway(const Gateway&) = delete;
    Gateway& operator=(const Gateway&) = delete;

    const std::string& Device() const { return m_device; }
    std::string Port() const { return m_device.substr(m_device.rfind(':') + 1); }
    long Polls() const {
        std::ifstream log(m_log);
        long polls = 0;
        for (std::string line; std::getline(log, line);)
            polls += line.rfind("rx ", 0) == 0 && line.find(" 03 00 00 00 0A") == 5 ? 1 : 0;
        return polls;
    }

private:
    std::string m_log;
    std::unique_ptr<ChildProcess> m_sim;
    std::string m_device;
};

std::optional<double> RunBeside(const Options& options) {
    Gateway forTool({});
    Gateway forMbpoll({});
    if (forTool.Device().empty() || forMbpoll.Device().empty()) {
        std::fprintf(stderr, "the simulator did not start\n");
        return std::nullopt;
    }
    const std::string interval = std::to_string(options.interval);
    auto mbpoll = SpawnTo({MbpollBinary(), "-m", "tcp", "-p", forMbpoll.Port(), "-a", "1", "-r",
                           "1", "-c", "10", "-t", "4", "-o", "1", "-l", interval, "127.0.0.1"},
                          "/dev/null");
    auto watch = SpawnTo({options.cli, "watch", "--port", forTool.Device(), "--interval", interval},
                         "/dev/null");
    for (int i = 0; i < 500 && (forTool.Polls() == 0 || forMbpoll.Polls() == 0); ++i)
        std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(500ms);
    const long toolBefore = forTool.Polls();
    const long mbpollBefore = forMbpoll.Polls();
    const double toolCpu = ProcessRunTime(watch->Pid());
    const double mbpollCpu = ProcessRunTime(mbpoll->Pid());
    std::this_thread::sleep_for(std::chrono::seconds(options.seconds));
    const PollFigures tool{forTool.Polls() - toolBefore, ProcessRunTime(watch->Pid()) - toolCpu};
    const PollFigures peer{forMbpoll.Polls() - mbpollBefore,
                           ProcessRunTime(mbpoll->Pid()) - mbpollCpu};
    watch->Signal(SIGTERM);
    watch->WaitExit(5s);
    mbpoll->Signal(SIGTERM);
    mbpoll->WaitExit(5s);
    if (tool.polls == 0 || peer.polls == 0) {
        std::fprintf(stderr, "no polls (companion %ld, mbpoll %ld)\n", tool.polls, peer.polls);
        return std::nullopt;
    }
    const double ratio = tool.CpuPerPollMs() / peer.CpuPerPollMs();
    std::printf("beside mbpoll -m tcp: companion %ld polls, %.3f ms CPU a poll; mbpoll %ld polls, "
                "%.3f ms; ratio %.2f\n",
                tool.polls, tool.CpuPerPollMs(), peer.polls, peer.CpuPerPollMs(), ratio);
    std::fflush(stdout);
    return ratio;
}

// Ten paced sensors behind one gateway, polled back to back: the gateway's line is the limit.
void RunFleet(const Options& options) {
    constexpr int kTurnaroundMs = 5;
    Gateway gateway(
        {"--paced", "--address", "1-10", "--turnaround", std::to_string(kTurnaroundMs)});
    if (gateway.Device().empty()) {
        std::fprintf(stderr, "the simulator did not start\n");
        return;
    }
    auto watch = SpawnTo({options.cli, "watch", "--port", gateway.Device(), "--addresses", "1-10",
                          "--interval", "50"},
                         "/dev/null");
    std::this_thread::sleep_for(1s);
    const long before = gateway.Polls();
    const double cpu = ProcessRunTime(watch->Pid());
    std::this_thread::sleep_for(std::chrono::seconds(options.seconds));
    const long polls = gateway.Polls() - before;
    const double used = ProcessRunTime(watch->Pid()) - cpu;
    watch->Signal(SIGTERM);
    watch->WaitExit(5s);
    // The simulated gateway hands the request to the line at once; the sensor takes it after 3.5
    // characters of silence, answers after its turnaround, and its 25 bytes take 10 bits each at
    // 9600 baud.
    constexpr double kCharacterMs = 10 * 1000.0 / 9600;
    const double exchangeMs = (3.5 + 25) * kCharacterMs + kTurnaroundMs;
    std::printf("ten sensors behind one gateway at 50 ms: %.1f polls a second (the line's pace "
                "%.1f), %.3f ms CPU a poll\n",
                static_cast<double>(polls) / options.seconds, 1000.0 / exchangeMs,
                polls > 0 ? used * 1000 / static_cast<double>(polls) : 0.0);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--seconds")
            options.seconds = std::max(1, std::atoi(value));
        else if (name == "--runs")
            options.runs = std::max(1, std::atoi(value));
        else if (name == "--interval")
            options.interval = std::max(50, std::atoi(value));
        else if (name == "--cli")
            options.cli = value;
        else {
            std::fprintf(stderr, "unknown option %s\n", name.c_str());
            return 2;
        }
    }
    if (options.cli.empty())
        options.cli = BuiltBinary("PX95R72_CLI", "px95r72-cli");
    if (MbpollBinary().empty()) {
        std::fprintf(stderr, "no mbpoll: install Debian's mbpoll (scripts/setup.sh does)\n");
        return 1;
    }
    std::vector<double> ratios;
    for (int run = 0; run < options.runs; ++run)
        if (const auto ratio = RunBeside(options))
            ratios.push_back(*ratio);
        else
            return 1;
    const Summary s = Summarize(ratios);
    std::printf("%d runs: ratio to mbpoll -m tcp %.2f (%.2f to %.2f)\n", options.runs, s.median,
                s.low, s.high);
    RunFleet(options);
    return 0;
}
