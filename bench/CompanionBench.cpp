// The companion's cost a poll beside mbpoll's: px95r72-cli watch and mbpoll each poll the ten
// registers of a simulated sensor of their own at the same interval, in the same run, for replies
// paced byte by byte on a half-duplex line and for replies that come in one piece, 16 ms after
// their last byte, as a USB adapter's latency timer hands them over. Prints, for each and each
// run, the polls and CPU a poll of both and their ratio; then the median and range of the ratios.
//
//   px_companion_bench [--seconds S] [--runs N] [--interval MS] [--cli PATH]
//
// Defaults: 3 runs of 30 s at 50 ms, the companion of this build. Both processes' CPU is the
// scheduler's count of all their threads, from the first reading on.

#include "BenchSupport.h"
#include "MbpollPeer.h"
#include "ProcessStat.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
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

struct Line {
    const char* name;
    std::vector<std::string> simArgs;
};

// One run of both masters on `line`; the ratio of CPU a poll, or none when a master failed.
std::optional<double> RunOne(const Options& options, const Line& line) {
    MbpollPeer peer(line.simArgs, options.interval);
    std::vector<std::string> simArgs{"--lux", "12345"};
    simArgs.insert(simArgs.end(), line.simArgs.begin(), line.simArgs.end());
    LoggedSim sim(simArgs);
    if (!peer.Running() || !sim.Running()) {
        std::fprintf(stderr, "%s did not start\n", peer.Running() ? "the simulator" : "mbpoll");
        return std::nullopt;
    }
    auto watch = SpawnTo({options.cli, "watch", "--port", sim.Device(), "--interval",
                          std::to_string(options.interval)},
                         "/dev/null");
    // Both under way before counting starts: the companion has polled once.
    for (int i = 0; i < 500 && sim.Polls() == 0; ++i)
        std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(500ms);
    peer.Begin();
    const long pollsBefore = sim.Polls();
    const double cpuBefore = ProcessRunTime(watch->Pid());
    std::this_thread::sleep_for(std::chrono::seconds(options.seconds));
    const PollFigures tool{sim.Polls() - pollsBefore, ProcessRunTime(watch->Pid()) - cpuBefore};
    const PollFigures mbpoll = peer.SinceBegin();
    watch->Signal(SIGTERM);
    watch->WaitExit(5s);
    if (tool.polls == 0 || mbpoll.polls == 0) {
        std::fprintf(stderr, "%s: no polls (companion %ld, mbpoll %ld)\n", line.name, tool.polls,
                     mbpoll.polls);
        return std::nullopt;
    }
    const double ratio = tool.CpuPerPollMs() / mbpoll.CpuPerPollMs();
    std::printf("%s: companion %ld polls, %.3f ms CPU a poll; mbpoll %ld polls, %.3f ms; ratio "
                "%.2f\n",
                line.name, tool.polls, tool.CpuPerPollMs(), mbpoll.polls, mbpoll.CpuPerPollMs(),
                ratio);
    std::fflush(stdout);
    return ratio;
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
    const std::vector<Line> lines{
        {"paced, half duplex", {"--half-duplex", "--turnaround", "5"}},
        {"one piece after a 16 ms latency timer", {"--latency-timer", "16", "--turnaround", "5"}}};
    for (const Line& line : lines) {
        std::vector<double> ratios;
        for (int run = 0; run < options.runs; ++run)
            if (const auto ratio = RunOne(options, line))
                ratios.push_back(*ratio);
            else
                return 1;
        const Summary s = Summarize(ratios);
        std::printf("%s, %d runs: ratio to mbpoll %.2f (%.2f to %.2f)\n", line.name, options.runs,
                    s.median, s.low, s.high);
        std::fflush(stdout);
    }
    return 0;
}
