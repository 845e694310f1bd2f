// A fleet on one bus: the built px95r72-cli watch polling px95r72-sim --half-duplex --address 1-N
// (the line's timing as a real RS-485 line's: the request takes its time on the wire too, the
// reply is paced) and publishing to a local mosquitto, with a subscriber of the benchmark's own
// counting what the broker passes on.
//
//   px_fleet_bench [--bauds 9600,19200] [--intervals 250,1000] [--rounds R] [--polls N]
//                  [--cpu-baud B] [--cpu-sensors S] [--muted A]
//
// 1. Sensors x interval: for each rate and interval, the line's limit (a poll's 8 characters and
//    the reply's 25 at 10 bits each, the frame gap after each, and the simulator's 5 ms
//    turnaround) gives how many sensors it could poll every interval. A run with more sensors
//    than that measures what one companion achieves as fast as the line allows (polls a second
//    against the limit; its summary must say that the line cannot keep up); a run with the
//    sensors that rate allows in one interval checks that the companion keeps each one's
//    interval (no "cannot keep up"). R rounds of polls each (default 10).
// 2. N polls (default 10,000) of S sensors (default 10) at rate B (default 19200) and the
//    shortest interval, so as fast as the line allows: the companion's CPU (both threads, from
//    /proc) per poll and as a share of a core, its peak and final memory (VmHWM, VmRSS), and the
//    state messages a second the subscriber received.
// --muted A: the sensor at address A is off the line in every run (the simulator's --mute-file),
// as a sensor that has failed or lost its supply: polls and periods count the sensors that
// answer, and each run shows the companion's summary of the muted sensor and of another.

#include "Broker.h"
#include "Companion.h"
#include "ProcessStat.h"
#include "Subscriber.h"

#include "rtu/LineTiming.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kTurnaround = std::chrono::milliseconds(5); // the simulator's default
constexpr std::size_t kPollCharacters = 8;                 // the standard read request
constexpr std::size_t kReplyCharacters = 25;

// The shortest an exchange can take on the line, in ms.
double LineLimitMs(int baud) {
    const auto wire = CharacterTime(baud, kPollCharacters + kReplyCharacters);
    const auto gaps = 2 * FrameGap(baud);
    return std::chrono::duration<double, std::milli>(wire + gaps + kTurnaround).count();
}

std::vector<int> Numbers(const std::string& text) {
    std::vector<int> numbers;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');)
        numbers.push_back(std::atoi(item.c_str()));
    return numbers;
}

std::string Range(int sensors) { return sensors == 1 ? "1" : "1-" + std::to_string(sensors); }

// The sensors of a bus of `sensors` that answer when address `muted` is off the line (0: none).
int Answering(int sensors, int muted) {
    return muted >= 1 && muted <= sensors ? sensors - 1 : sensors;
}

// The companion's summary line of one sensor ("address A: polls ..."), "" when it has none.
std::string SensorSummary(const std::string& err, int address) {
    const std::string key = "address " + std::to_string(address) + ": polls ";
    const auto at = err.rfind(key);
    if (at == std::string::npos)
        return "";
    return err.substr(at, err.find('\n', at) - at);
}

struct Run {
    long polls = 0;
    double seconds = 0;      // from the first reading to the last, on standard output's clock
    double messagesPerS = 0; // state messages the subscriber received a second
    long messages = 0;
    bool behind = false; // the companion said the line cannot keep up
    double cpuSeconds = 0;
    double peakMiB = 0;
    double rssMiB = 0;
    std::string err;
};

// One companion on a new bus of `sensors` at `baud`, until `polls` readings are out.
// `muteFile`: the simulator's --mute-file, "" for none.
Run Measure(const Broker& broker, int baud, int sensors, int intervalMs, long polls,
            const std::string& gateway, const std::string& muteFile) {
    std::vector<std::string> simArgs{"--half-duplex", "--baud",       std::to_string(baud),
                                     "--address",     Range(sensors), "--lux",
                                     "12345"};
    if (!muteFile.empty())
        simArgs.insert(simArgs.end(), {"--mute-file", muteFile});
    RunningSim bus(simArgs);
    Subscriber subscriber(broker.Port(), {"px95r72/" + gateway + "/+/state"});
    subscriber.WaitSubscribed();
    Companion watch({"watch", "--port", bus.device, "--baud", std::to_string(baud), "--addresses",
                     Range(sensors), "--interval", std::to_string(intervalMs), "--mqtt",
                     broker.Url(), "--mqtt-gateway", gateway});
    Run run;
    // The first reading starts the clock: start-up is not polling.
    watch.WaitLines(1, std::chrono::seconds(30));
    const auto first = Clock::now();
    const double cpuFirst = ProcessCpu(watch.Process().Pid());
    Clock::time_point firstMessage{};
    std::size_t seen = 0;
    while (watch.Lines().size() < static_cast<std::size_t>(polls) + 1) {
        if (!watch.WaitLines(watch.Lines().size() + 1, std::chrono::seconds(30)))
            break; // the summary says why
        if (seen == 0 && !subscriber.Messages().empty()) {
            firstMessage = Clock::now();
            seen = subscriber.Messages().size();
        }
        // Drain the simulator's log as it comes, so that it never blocks on it (a read with no
        // time to wait reads nothing).
        while (bus.process.ReadLine(std::chrono::milliseconds(1))) {
        }
    }
    const auto last = Clock::now();
    run.cpuSeconds = ProcessCpu(watch.Process().Pid()) - cpuFirst;
    run.peakMiB = ProcessMemory(watch.Process().Pid(), "VmHWM:");
    run.rssMiB = ProcessMemory(watch.Process().Pid(), "VmRSS:");
    run.polls = static_cast<long>(watch.Lines().size()) - 1;
    run.seconds = std::chrono::duration<double>(last - first).count();
    // Every reading of the run to the subscriber, then the rate it received them at.
    const std::size_t expected = watch.Lines().size();
    subscriber.WaitFor([&](const auto& m) { return m.size() >= expected; },
                       std::chrono::seconds(30));
    const auto lastMessage = Clock::now();
    run.messages = static_cast<long>(subscriber.Messages().size());
    if (run.messages > static_cast<long>(seen) && seen > 0)
        run.messagesPerS = static_cast<double>(run.messages - static_cast<long>(seen)) /
                           std::chrono::duration<double>(lastMessage - firstMessage).count();
    watch.Process().Signal(SIGTERM);
    watch.Status(std::chrono::seconds(30));
    run.err = watch.Err();
    // Behind because of the line, or held up by a sensor that does not answer.
    run.behind = run.err.find("the line cannot keep up") != std::string::npos ||
                 run.err.find("held up by") != std::string::npos;
    return run;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<int> bauds{9600, 19200};
    std::vector<int> intervals{250, 1000};
    int rounds = 10;
    long polls = 10'000;
    int cpuBaud = 19200;
    int cpuSensors = 10;
    int muted = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--bauds")
            bauds = Numbers(value);
        else if (name == "--intervals")
            intervals = Numbers(value);
        else if (name == "--rounds")
            rounds = std::atoi(value);
        else if (name == "--polls")
            polls = std::atol(value);
        else if (name == "--cpu-baud")
            cpuBaud = std::atoi(value);
        else if (name == "--cpu-sensors")
            cpuSensors = std::atoi(value);
        else if (name == "--muted")
            muted = std::atoi(value);
    }
    Broker broker;
    if (!broker.Start()) {
        std::fprintf(stderr, "mosquitto did not start:\n%s\n", broker.Log().c_str());
        return 1;
    }
    std::string muteFile;
    if (muted > 0) {
        muteFile = TempPath("fleet-bench-mute");
        std::ofstream(muteFile) << muted << "\n";
        std::printf("address %d muted (off the line) in every run\n", muted);
    }
    // The companion's summary of the muted sensor and of one that answers.
    const auto mutedSummaries = [&](const Run& run) {
        if (muted == 0)
            return;
        std::printf("      muted: %s\n      other: %s\n", SensorSummary(run.err, muted).c_str(),
                    SensorSummary(run.err, muted == 1 ? 2 : 1).c_str());
    };

    std::printf("sensors x interval on one line (%d rounds a run; line limit: a poll's 8 "
                "characters, the reply's 25, two frame gaps, 5 ms turnaround)\n",
                rounds);
    int gateway = 0;
    for (const int baud : bauds) {
        const double limitMs = LineLimitMs(baud);
        std::printf("%d baud: line limit %.1f ms an exchange, %.1f polls/s\n", baud, limitMs,
                    1000.0 / limitMs);
        for (const int interval : intervals) {
            const int fits = std::max(1, static_cast<int>(std::floor(interval / limitMs)));
            // Overloaded: as fast as the line allows.
            const int over = fits + 3;
            const Run fast = Measure(broker, baud, over, interval,
                                     static_cast<long>(Answering(over, muted)) * rounds,
                                     "bench" + std::to_string(++gateway), muteFile);
            const double pollsPerS = fast.polls / fast.seconds;
            std::printf("  %5d ms, %3d sensors: %5.1f polls/s (%.0f %% of the line's limit), "
                        "each every %.0f ms, %s; %5.1f messages/s to the subscriber\n",
                        interval, over, pollsPerS, 100.0 * pollsPerS * limitMs / 1000.0,
                        1000.0 * Answering(over, muted) / pollsPerS,
                        fast.behind ? "summary: the line cannot keep up" : "summary: kept up (!)",
                        fast.messagesPerS);
            mutedSummaries(fast);
            // What that rate allows in one interval, and the muted sensor beside them.
            const int sustained =
                std::max(1, static_cast<int>(pollsPerS * interval / 1000.0)) + (muted > 0 ? 1 : 0);
            const Run kept = Measure(broker, baud, sustained, interval,
                                     static_cast<long>(Answering(sustained, muted)) * rounds,
                                     "bench" + std::to_string(++gateway), muteFile);
            const double keptPollsPerS = kept.polls / kept.seconds;
            std::printf("  %5d ms, %3d sensors: %5.1f polls/s, each every %.0f ms, %s; %5.1f "
                        "messages/s\n",
                        interval, sustained, keptPollsPerS,
                        1000.0 * Answering(sustained, muted) / keptPollsPerS,
                        kept.behind ? "summary: the line cannot keep up" : "each interval kept",
                        kept.messagesPerS);
            mutedSummaries(kept);
        }
    }

    std::printf("\n%ld polls of %d sensors at %d baud, every 50 ms asked (as fast as the line "
                "allows):\n",
                polls, cpuSensors, cpuBaud);
    const Run big = Measure(broker, cpuBaud, cpuSensors, 50, polls, "bench-cpu", muteFile);
    std::printf("  %ld polls in %.1f s: %.1f polls/s (line limit %.1f), %ld state messages, "
                "%.1f messages/s to the subscriber\n",
                big.polls, big.seconds, big.polls / big.seconds, 1000.0 / LineLimitMs(cpuBaud),
                big.messages, big.messagesPerS);
    std::printf("  each answering sensor every %.0f ms\n", 1000.0 * Answering(cpuSensors, muted) *
                                                               big.seconds /
                                                               static_cast<double>(big.polls));
    std::printf("  companion CPU %.2f s: %.3f ms a poll, %.1f %% of a core\n", big.cpuSeconds,
                1000.0 * big.cpuSeconds / static_cast<double>(big.polls),
                100.0 * big.cpuSeconds / big.seconds);
    std::printf("  companion memory: peak %.1f MiB (VmHWM), %.1f MiB at the end (VmRSS)\n",
                big.peakMiB, big.rssMiB);
    const auto summary = big.err.rfind("all ");
    if (summary != std::string::npos)
        std::printf("  its summary: %s", big.err.substr(summary).c_str());
    mutedSummaries(big);
    if (std::getenv("PX_FLEET_BENCH_ERR") != nullptr)
        std::printf("%s", big.err.c_str());
    if (!muteFile.empty())
        std::remove(muteFile.c_str());
    return 0;
}
