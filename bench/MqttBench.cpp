// The MQTT publisher alone against a local mosquitto (started here, on a free loopback port):
//
// 1. a burst: N readings of ten registers published as fast as the caller can, QoS 1, until the
//    broker has acknowledged every one: the time, messages a second, the publisher's CPU (both
//    its threads) and the broker's, and the publisher's memory;
// 2. polling paced at one reading every `--interval` ms for M readings: the CPU a reading costs
//    when the network keeps up;
// 3. the broker away: the queue filled to its bound (86,400 readings by default) and past it,
//    the memory it takes, then the broker started and the time to send it all;
// and in every part how long the Publish() calls took, which is all that polling waits for.
//
//   px_mqtt_bench [--readings N] [--paced M] [--interval MS] [--queue BOUND]
//
// Defaults: 10000 readings, 600 paced at 10 ms, the default queue bound.

#include "Broker.h"
#include "ProcessStat.h"

#include "mqtt/MqttPayloads.h"
#include "mqtt/MqttPublisher.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// This process's CPU, both threads of the publisher included, in seconds.
double OwnCpu() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

Measurement Reading(int index) {
    Measurement m;
    m.at = std::chrono::system_clock::now();
    m.address = static_cast<std::uint8_t>(1 + index % 10);
    m.registers = {static_cast<std::uint16_t>(index), 466, 10000, 0, 20000, 813, 4065, 0, 30000, 1};
    m.illuminance = ShownValue{index / 10.0, std::to_string(index / 10.0)};
    m.current = ShownValue{4.66, "04.66"};
    return m;
}

// Publishes one reading and keeps the time each call took.
struct Caller {
    MqttPublisher& publisher;
    std::vector<Clock::duration> calls;
    int next = 0;
    void Publish() {
        const auto start = Clock::now();
        publisher.Publish(Reading(next++));
        calls.push_back(Clock::now() - start);
    }
    // "median / 99th percentile / longest" in microseconds, and a new count.
    std::string Calls() {
        std::sort(calls.begin(), calls.end());
        const auto at = [this](double q) {
            return std::chrono::duration<double, std::micro>(
                       calls[static_cast<std::size_t>(q * static_cast<double>(calls.size() - 1))])
                .count();
        };
        char text[128];
        std::snprintf(text, sizeof text,
                      "Publish() calls: median %.1f us, 99%% %.1f us, longest %.1f us", at(0.5),
                      at(0.99), at(1.0));
        calls.clear();
        return text;
    }
};

bool WaitPublished(MqttPublisher& publisher, std::uint64_t count, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (publisher.Status().published < count) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    int readings = 10000;
    int paced = 600;
    int interval = 10;
    std::size_t bound = kDefaultQueueBound;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const long value = std::strtol(argv[i + 1], nullptr, 10);
        if (key == "--readings")
            readings = static_cast<int>(value);
        else if (key == "--paced")
            paced = static_cast<int>(value);
        else if (key == "--interval")
            interval = static_cast<int>(value);
        else if (key == "--queue")
            bound = static_cast<std::size_t>(value);
    }

    Broker broker;
    if (!broker.Start()) {
        std::fprintf(stderr, "mosquitto did not start:\n%s\n", broker.Log().c_str());
        return 1;
    }
    const double rssBefore = ProcessMemory(getpid(), "VmRSS:");
    MqttOptions options;
    options.broker = *ParseBrokerUrl(broker.Url());
    options.gateway = "bench";
    options.queueBound = bound;
    MqttPublisher publisher(options);
    std::string error;
    if (!publisher.Start(&error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    while (!publisher.Status().connected)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Caller caller{publisher, {}};

    // 1. The burst.
    double cpu = OwnCpu();
    double brokerCpu = ProcessCpu(broker.Pid());
    auto start = Clock::now();
    for (int i = 0; i < readings; ++i)
        caller.Publish();
    if (!WaitPublished(publisher, static_cast<std::uint64_t>(readings), std::chrono::seconds(120)))
        std::fprintf(stderr, "not every reading was acknowledged\n");
    double wall = Seconds(Clock::now() - start);
    std::printf("burst: %d readings (QoS 1, 10 registers, %zu-byte JSON) acknowledged in %.2f s: "
                "%.0f messages/s\n",
                readings, StatePayload(Reading(12345)).size(), wall, readings / wall);
    std::printf("  publisher CPU %.2f s (%.1f us a reading), broker CPU %.2f s\n", OwnCpu() - cpu,
                (OwnCpu() - cpu) / readings * 1e6, ProcessCpu(broker.Pid()) - brokerCpu);
    std::printf("  %s\n  RSS %.1f MiB (%.1f before the publisher), peak %.1f MiB\n",
                caller.Calls().c_str(), ProcessMemory(getpid(), "VmRSS:"), rssBefore,
                ProcessMemory(getpid(), "VmHWM:"));

    // 2. Paced, as polling makes readings.
    cpu = OwnCpu();
    start = Clock::now();
    const std::uint64_t before = publisher.Status().published;
    for (int i = 0; i < paced; ++i) {
        caller.Publish();
        std::this_thread::sleep_until(start + std::chrono::milliseconds(interval) * (i + 1));
    }
    WaitPublished(publisher, before + static_cast<std::uint64_t>(paced), std::chrono::seconds(30));
    wall = Seconds(Clock::now() - start);
    std::printf("paced: %d readings, one every %d ms: publisher CPU %.1f us a reading (%.2f%% of a "
                "core)\n  %s\n",
                paced, interval, (OwnCpu() - cpu) / paced * 1e6, (OwnCpu() - cpu) / wall * 100,
                caller.Calls().c_str());

    // Connected and idle: what waiting for readings costs.
    cpu = OwnCpu();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    std::printf("idle: publisher CPU %.2f ms a second\n", (OwnCpu() - cpu) / 3 * 1e3);

    // 3. The broker away: the queue fills, then drains once the broker is back.
    broker.Stop(SIGTERM);
    while (publisher.Status().connected)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double rssEmpty = ProcessMemory(getpid(), "VmRSS:");
    const int held = static_cast<int>(bound) + 100;
    for (int i = 0; i < held; ++i)
        caller.Publish();
    const MqttStatus away = publisher.Status();
    const double rssFull = ProcessMemory(getpid(), "VmRSS:");
    std::printf("broker away: %d readings published, %zu held, %llu dropped; RSS %.1f MiB (+%.1f "
                "MiB, %.0f bytes a held reading)\n  %s\n",
                held, away.queued, static_cast<unsigned long long>(away.dropped), rssFull,
                rssFull - rssEmpty,
                (rssFull - rssEmpty) * 1024 * 1024 / static_cast<double>(away.queued),
                caller.Calls().c_str());
    const std::uint64_t sent = away.published;
    broker.Start();
    start = Clock::now();
    if (!WaitPublished(publisher, sent + away.queued, std::chrono::seconds(300)))
        std::fprintf(stderr, "the held readings did not all go\n");
    std::printf("  broker back: %zu held readings sent in %.2f s after its start (the reconnect "
                "waits out the backoff step)\n",
                away.queued, Seconds(Clock::now() - start));
    publisher.Stop();
    return 0;
}
