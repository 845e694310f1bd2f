// The whole tool on a line, as a technician runs it: the real window (offscreen) and the real
// QSerialPort, cyclic polling against the simulated sensor on a half-duplex, paced line. Prints,
// for each sensor turnaround: polls that reached the sensor, replies decoded, collisions, lost
// replies, wrong values shown, the achieved poll period against the line's limit, CPU and memory.
//
//   px_line_bench [--polls N] [--interval MS] [--turnaround MS]... [--sim PATH]
//                 [--trend yes] [--record FILE]
//
// Defaults: 10000 polls at 50 ms, turnarounds 5 and 25 ms, the simulator beside this binary's
// build. A run of 10000 polls takes about 8 minutes per turnaround. --trend yes opens the trend
// chart for the run, --record FILE records every decoded reply to FILE (appended).

#include "SimTestSupport.h"
#include "exchange/MeasurementSink.h"
#include "serial/QSerialCommPort.h"
#include "trendwindow/TrendFeature.h"
#include "window/frmMain.h"

#include <QApplication>
#include <QTimer>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    int polls = 10000;
    int interval = 50;
    std::vector<int> turnarounds;
    std::string sim;
    bool trend = false;
    std::string record;
};

// Silent boxes: a message during the run is counted, never waited on.
struct CountingBoxes : MessageBoxes {
    int shown = 0;
    void Show(const std::string&, MessageIcon, const std::string&) override { ++shown; }
};

// The registers the simulator holds with the illuminance fixed at 12345 and the decimal point 1,
// and what the window shows for them.
const std::vector<std::uint16_t> kRegisters{12345, 466, 10000, 0, 20000, 813, 4065, 0, 30000, 1};
const std::vector<std::string> kShown{"1234.5", "04.66", "10000", "0",     "20000",
                                      "813",    "4065",  "0",     "30000", "1"};

struct Checker : MeasurementSink {
    frmMain* window = nullptr;
    MeasurementSink* next = nullptr; // the trend and the recorder, when they run
    long decoded = 0;
    long wrong = 0;
    void MeasurementDecoded(const Measurement& m) override {
        if (next != nullptr)
            next->MeasurementDecoded(m);
        ++decoded;
        bool right = m.registers == kRegisters;
        for (int k = 0; k < kValueFieldCount && right; ++k)
            right = window->Text(*txtValue(k)) == kShown[static_cast<std::size_t>(k)];
        wrong += right ? 0 : 1;
    }
};

long RssKiB(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::strtol(line.c_str() + std::string(key).size(), nullptr, 10);
    return -1;
}

double CpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void RunOne(const Options& options, int turnaround) {
    RunningSim sim({"--half-duplex", "--turnaround", std::to_string(turnaround), "--lux", "12345"});
    if (sim.device.empty()) {
        std::fprintf(stderr, "the simulator did not start\n");
        std::exit(1);
    }
    setenv("PX95R72_COM1", sim.device.c_str(), 1);

    long polls = 0;
    long collisions = 0;
    const auto drain = [&] {
        while (auto line = sim.process.ReadLine(std::chrono::milliseconds(1))) {
            if (line->rfind("rx 01 03", 0) == 0)
                ++polls;
            else if (line->rfind("collision", 0) == 0)
                ++collisions;
        }
    };

    const double cpuBefore = CpuSeconds(RUSAGE_SELF);
    QSerialCommPort port;
    CountingBoxes boxes;
    frmMain window(port, &boxes);
    // The trend and the recorder only when asked for: a plain run is the window alone.
    std::unique_ptr<TrendFeature> trend;
    if (options.trend || !options.record.empty())
        trend = std::make_unique<TrendFeature>(window);
    if (options.trend)
        trend->ShowTrend();
    if (!options.record.empty() && !trend->StartRecording(QString::fromStdString(options.record))) {
        std::fprintf(stderr, "cannot record to %s\n", options.record.c_str());
        std::exit(1);
    }
    Checker checker;
    checker.window = &window;
    checker.next = trend.get();
    window.Controller().SetMeasurementSink(&checker);
    window.SetText(Field::txtValue9, "1");
    window.SetText(Field::txtTimerSet, std::to_string(options.interval));

    const auto start = Clock::now();
    window.Controller().cmdOneMClick();
    QTimer reader;
    reader.callOnTimeout([&] {
        drain();
        if (polls >= options.polls)
            QApplication::exit(0);
    });
    reader.start(20);
    QApplication::exec();
    reader.stop();
    window.Controller().cmdStopOnceClick();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The last reply under way.
    QTimer settle;
    settle.setSingleShot(true);
    settle.callOnTimeout([] { QApplication::exit(0); });
    settle.start(300);
    QApplication::exec();
    drain();
    const double cpu = CpuSeconds(RUSAGE_SELF) - cpuBefore;

    const double lineLimitMs = 42.7; // 9 + 25 characters at 9600 baud and two frame gaps
    std::printf("%s", options.trend || !options.record.empty()
                          ? (std::string("with") + (options.trend ? " the trend open" : "") +
                             (options.record.empty() ? "" : " recording") + ": ")
                                .c_str()
                          : "");
    std::printf("turnaround %2d ms: polls sent %ld, replies decoded %ld, collisions %ld, lost %ld, "
                "wrong values shown %ld, messages %d\n",
                turnaround, polls, checker.decoded, collisions, polls - checker.decoded,
                checker.wrong, boxes.shown);
    std::printf("  poll period %.1f ms (interval %d ms, line limit %.1f ms per exchange), "
                "tool CPU %.1f s of %.1f s (%.1f %%), RSS %ld KiB (peak %ld KiB)\n",
                polls > 0 ? seconds * 1000 / static_cast<double>(polls) : 0.0, options.interval,
                lineLimitMs, cpu, seconds, 100 * cpu / seconds, RssKiB("VmRSS:"), RssKiB("VmHWM:"));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--polls")
            options.polls = std::atoi(value);
        else if (name == "--interval")
            options.interval = std::atoi(value);
        else if (name == "--turnaround")
            options.turnarounds.push_back(std::atoi(value));
        else if (name == "--sim")
            options.sim = value;
        else if (name == "--trend")
            options.trend = std::string(value) == "yes";
        else if (name == "--record")
            options.record = value;
        else {
            std::fprintf(stderr, "unknown option %s\n", name.c_str());
            return 2;
        }
    }
    if (options.turnarounds.empty())
        options.turnarounds = {5, 25};
    if (!options.sim.empty())
        setenv("PX95R72_SIM", options.sim.c_str(), 1);
    for (int turnaround : options.turnarounds)
        RunOne(options, turnaround);
    return 0;
}
