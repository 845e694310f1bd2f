// The bus scan of px95r72-cli and of the window's "查找传感器..." against the simulated sensor on a
// paced pseudo-terminal (its baud rate checked as a real line's would be), beside the line's
// limit: for each probe, the request's and the reply's time on the wire plus the turnaround
// allowance the probe waits when nobody answers.
//
//   px_scan_bench [--runs N] [--all-rate BAUD] [--reply-timeout MS]... [--sim PATH]
//
// 1. One sensor at an unknown rate and address (19200 baud, address 17): the address read at
//    2400, 4800, 9600 and 19200 baud, then the sensor's ten registers; N runs (default 5).
// 2. The scan of every address at one rate (--all-rate, default 9600): the address read and 249
//    one-register polls, once with the default allowance and once for each --reply-timeout.

#include "SimTestSupport.h"
#include "commission/BusScan.h"
#include "commission/QtLineTimer.h"
#include "exchange/LineSession.h"
#include "rtu/LineTiming.h"
#include "serial/QSerialCommPort.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

struct Timing {
    double toFindMs = -1; // when the sensor was reported, -1 when it was not
    double totalMs = 0;
    int found = 0;
};

Timing Scan(const std::string& device, BusScan::Options options,
            std::optional<std::chrono::milliseconds> allowance) {
    setenv("PX95R72_COM1", device.c_str(), 1);
    QSerialCommPort port;
    QtLineTimer timer;
    LineSession session(port, timer);
    QObject::connect(&timer, &QtLineTimer::Wake, &timer, [&] { session.LineFree(); });
    port.SetOnComm([&] { session.OnComm(); });
    session.SetReplyTimeout(allowance);
    BusScan scan(session, 1);
    Timing timing;
    QEventLoop loop;
    const auto start = Clock::now();
    scan.onFound = [&](const ScanFind&) {
        if (timing.toFindMs < 0)
            timing.toFindMs = Ms(Clock::now() - start).count();
        ++timing.found;
    };
    scan.onEnd = [&](ScanStop, const std::string&) { loop.quit(); };
    scan.Start(options);
    if (scan.Running())
        loop.exec();
    timing.totalMs = Ms(Clock::now() - start).count();
    return timing;
}

// The line's limit for one probe nobody answers: request and one-register reply on the wire,
// then the allowance, or the rest that standard slaves on the line need after it if that is
// longer (counted from the end of the request).
double SilentProbeMs(int baud, std::size_t requestBytes, std::chrono::milliseconds allowance) {
    const double reply = Ms(CharacterTime(baud, requestBytes + 7)).count() + Ms(allowance).count();
    const double rest =
        Ms(CharacterTime(baud, requestBytes)).count() + Ms(kStandardSlaveReplyWait).count();
    return std::max(reply, rest);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int runs = 5;
    int allRate = 9600;
    std::vector<int> timeouts;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--runs")
            runs = std::atoi(value);
        else if (name == "--all-rate")
            allRate = std::atoi(value);
        else if (name == "--reply-timeout")
            timeouts.push_back(std::atoi(value));
        else if (name == "--sim")
            setenv("PX95R72_SIM", value, 1);
        else {
            std::fprintf(stderr, "unknown option %s\n", name.c_str());
            return 2;
        }
    }

    // 1. A sensor of unknown rate and address.
    {
        RunningSim sim({"--paced", "--baud", "19200", "--address", "17", "--lux", "12345"});
        if (sim.device.empty()) {
            std::fprintf(stderr, "the simulator did not start\n");
            return 1;
        }
        std::vector<double> toFind;
        std::vector<double> total;
        for (int run = 0; run < runs; ++run) {
            const Timing t = Scan(sim.device, {}, std::nullopt);
            if (t.found != 1) {
                std::fprintf(stderr, "run %d found %d sensors\n", run, t.found);
                return 1;
            }
            toFind.push_back(t.toFindMs);
            total.push_back(t.totalMs);
        }
        double limit = 0;
        for (int baud : kLineRates)
            limit += Ms(CharacterTime(baud, 8 + 7)).count();
        const double silentAllowances = 3 * Ms(kTurnaroundAllowance).count();
        // The ten registers at 19200: request and reply on the wire (the sensor's own turnaround
        // comes on top).
        const double confirm = Ms(CharacterTime(19200, 8 + 25)).count();
        std::printf("one sensor at 19200 baud, address 17, rate and address unknown (%d runs):\n",
                    runs);
        std::printf("  found after %.0f ms (median; %.0f to %.0f), scan done after %.0f ms\n",
                    Median(toFind), *std::min_element(toFind.begin(), toFind.end()),
                    *std::max_element(toFind.begin(), toFind.end()), Median(total));
        std::printf("  line limit %.0f ms: address reads at 2400, 4800, 9600, 19200 on the wire "
                    "%.1f ms, three silent allowances %.0f ms, the ten registers %.1f ms\n",
                    limit + silentAllowances + confirm, limit, silentAllowances, confirm);
    }

    // 2. Every address at one rate.
    {
        RunningSim sim(
            {"--paced", "--baud", std::to_string(allRate), "--address", "17", "--lux", "12345"});
        std::vector<std::optional<std::chrono::milliseconds>> allowances{std::nullopt};
        for (int ms : timeouts)
            allowances.emplace_back(std::chrono::milliseconds(ms));
        for (const auto& allowance : allowances) {
            BusScan::Options options;
            options.bauds = {allRate};
            options.everyAddress = true;
            const Timing t = Scan(sim.device, options, allowance);
            const auto wait = allowance.value_or(kTurnaroundAllowance);
            // 250 probes as if nobody answered (the sensor's answer and its ten registers take
            // about as long as a silent probe).
            const double limit = 250 * SilentProbeMs(allRate, 8, wait);
            std::printf("every address at %d baud, allowance %lld ms%s: %d found, scan %.1f s, "
                        "line limit %.1f s (250 probes x %.1f ms)\n",
                        allRate, static_cast<long long>(wait.count()),
                        allowance ? " (--reply-timeout)" : " (default)", t.found, t.totalMs / 1000,
                        limit / 1000, SilentProbeMs(allRate, 8, wait));
        }
    }
    return 0;
}
