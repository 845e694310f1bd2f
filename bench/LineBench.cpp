// The whole tool on a line, as a technician runs it: the real window, shown and painting on the
// offscreen platform (or on an Xvfb of its own), and the real QSerialPort, cyclic polling against
// the simulated sensor on a half-duplex, paced line. Prints, for each sensor turnaround: polls
// that reached the sensor, replies decoded, collisions, lost replies, wrong values shown, the
// achieved poll period against the line's limit, the tool's CPU (a poll's share in ms and the per
// cent of a core, counted from the first painted frame on), the paint events of the run, and
// memory. Beside it, in the same run, mbpoll polls the ten registers of a second simulator with
// the same options at the same interval; the ratio of the tool's CPU a poll to mbpoll's is
// printed, and with --runs N its median and range over the runs.
//
//   px_line_bench [--polls N] [--interval MS] [--turnaround MS]... [--sim PATH]
//                 [--trend yes] [--record FILE] [--link pty|tcp] [--reply paced|one-piece]
//                 [--xvfb yes] [--peer no] [--floor no] [--runs N]
//
// Defaults: 10000 polls at 50 ms, turnarounds 5 and 25 ms, the simulator beside this binary's
// build, one run. A run of 10000 polls takes about 8 minutes per turnaround. --trend yes opens
// the trend chart for the run, --record FILE records every decoded reply to FILE (appended).
// --link tcp reaches the simulator as a serial device server on loopback (tcp://127.0.0.1:PORT)
// instead of on a pseudo-terminal: the same line timing behind a TCP connection. --reply
// one-piece delivers each reply whole, 16 ms after its last byte left the sensor, as a USB
// adapter's latency timer does (the simulator's --latency-timer), instead of byte by byte on a
// half-duplex line. --xvfb yes shows the window on an Xvfb started for the run, whose CPU a poll
// is printed too. --peer no leaves mbpoll out.
//
// The floor: in the same run, on the same display, px_minimal_window --cycle paints the two
// frames a poll shows (the request out, the reply in) every interval with nothing behind them.
// Its CPU a cycle is the least a Qt Widgets window costs a poll; the tool's CPU and mbpoll's are
// set against it too. --floor no leaves it out.
//
// The simulator's log, which tells the polls that reached it and the collisions, is read by a
// thread of the benchmark's own that sleeps between lines; its CPU time is taken out of the
// tool's, and the window's thread runs nothing but the tool.

#include "BenchSupport.h"
#include "MbpollPeer.h"
#include "ProcessStat.h"
#include "SimTestSupport.h"
#include "exchange/MeasurementSink.h"
#include "serial/QSerialCommPort.h"
#include "trendwindow/TrendFeature.h"
#include "window/frmMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <pthread.h>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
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
    bool tcp = false;
    bool onePiece = false;
    bool xvfb = false;
    bool peer = true;
    bool floor = true;
    int runs = 1;
    bool paints = false;
};

// The ratios of the runs, by turnaround: the tool's CPU a poll over mbpoll's.
struct Ratios {
    int turnaround = 0;
    std::vector<double> alone;       // the tool's process
    std::vector<double> withServer;  // with the X server's share
    std::vector<double> overFloor;   // the tool's CPU a poll over the floor's a cycle
    std::vector<double> floorToPeer; // the floor's over mbpoll's
};
std::vector<Ratios> g_ratios;
pid_t g_xServer = -1;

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

double Seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The paint events of a window and the widgets in it: they show that the offscreen run paints.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget& window) {
        window.installEventFilter(this);
        for (QWidget* child : window.findChildren<QWidget*>())
            child->installEventFilter(this);
    }
    long painted = 0;
    std::map<QObject*, long> byWidget;

    // The widgets painted most often, with their counts.
    void Print(long polls) const {
        std::vector<std::pair<long, QObject*>> sorted;
        for (const auto& [widget, count] : byWidget)
            sorted.emplace_back(count, widget);
        std::sort(sorted.rbegin(), sorted.rend());
        for (const auto& [count, widget] : sorted)
            std::printf("    %.2f a poll: %s %s\n",
                        static_cast<double>(count) / static_cast<double>(polls),
                        widget->metaObject()->className(), qPrintable(widget->objectName()));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++painted;
            ++byWidget[watched];
        }
        return false;
    }
};

// Shows `window` and runs the event loop until it has painted, so that the figures start from a
// window on screen, as the technician's is.
void ShowAndPaint(QWidget& window, const PaintCounter& counter) {
    window.show();
    QElapsedTimer waited;
    waited.start();
    QEventLoop loop;
    QTimer check;
    check.callOnTimeout(&loop, [&] {
        if (counter.painted > 0 || waited.elapsed() > 10000)
            loop.quit();
    });
    check.start(10);
    loop.exec();
    if (counter.painted == 0) {
        std::fprintf(stderr, "the window %s was never painted\n", qPrintable(window.windowTitle()));
        std::exit(1);
    }
}

// The simulator's log, read on a thread of its own: polls that reached the sensor and collisions.
// Ends the event loop once `target` polls are in.
class LogReader {
public:
    LogReader(ChildProcess& sim, long target)
        : m_thread([this, &sim, target] { Run(sim, target); }) {}
    ~LogReader() { Stop(); }
    LogReader(const LogReader&) = delete;
    LogReader& operator=(const LogReader&) = delete;

    // The CPU time the thread has used so far.
    double Cpu() {
        clockid_t clock{};
        return pthread_getcpuclockid(m_thread.native_handle(), &clock) == 0 ? Seconds(clock) : 0.0;
    }
    // Reads what is left once the log has been quiet for a moment, and ends the thread.
    void Stop() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    std::atomic<long> polls = 0;
    std::atomic<long> collisions = 0;

private:
    void Run(ChildProcess& sim, long target) {
        for (;;) {
            if (auto line = sim.ReadLine(std::chrono::milliseconds(50))) {
                if (line->rfind("rx 01 03", 0) == 0 && ++polls == target)
                    QMetaObject::invokeMethod(
                        qApp, [] { QApplication::exit(0); }, Qt::QueuedConnection);
                else if (line->rfind("collision", 0) == 0)
                    ++collisions;
            } else if (m_stop) {
                return;
            } else if (sim.WaitExit(std::chrono::milliseconds(0))) {
                std::fprintf(stderr, "the simulator ended during the run\n");
                std::_Exit(1);
            }
        }
    }

    std::atomic<bool> m_stop = false;
    std::thread m_thread; // last: it starts with the members above in place
};

// px_minimal_window --cycle beside the run: the least CPU a Qt Widgets window spends to show a
// poll, counted between Begin() and the end.
class Floor {
public:
    explicit Floor(int intervalMs)
        : m_interval(intervalMs), m_process(SpawnTo({OwnDirectory() + "/px_minimal_window",
                                                     "--cycle", std::to_string(intervalMs)},
                                                    "/dev/null")) {}
    ~Floor() {
        m_process->Signal(SIGTERM);
        m_process->WaitExit(std::chrono::seconds(5));
    }
    Floor(const Floor&) = delete;
    Floor& operator=(const Floor&) = delete;

    void Begin() {
        m_start = Clock::now();
        m_cpuAtBegin = ProcessRunTime(m_process->Pid());
    }
    // Its CPU a cycle in ms since Begin(); 0 when it is not running.
    double CpuPerCycleMs() const {
        if (m_process->WaitExit(std::chrono::milliseconds(0)))
            return 0;
        const double cycles =
            std::chrono::duration<double, std::milli>(Clock::now() - m_start).count() / m_interval;
        return cycles >= 1 ? (ProcessRunTime(m_process->Pid()) - m_cpuAtBegin) * 1000 / cycles : 0;
    }

private:
    int m_interval;
    std::unique_ptr<ChildProcess> m_process;
    Clock::time_point m_start;
    double m_cpuAtBegin = 0;
};

void RunOne(const Options& options, int turnaround) {
    // Started first, so that it has painted its first frames before the run begins.
    std::unique_ptr<Floor> floor;
    if (options.floor)
        floor = std::make_unique<Floor>(options.interval);
    std::vector<std::string> lineArgs{"--turnaround", std::to_string(turnaround)};
    if (options.onePiece)
        lineArgs.insert(lineArgs.end(), {"--latency-timer", "16"});
    else
        lineArgs.push_back("--half-duplex");
    std::unique_ptr<MbpollPeer> peer;
    if (options.peer) {
        peer = std::make_unique<MbpollPeer>(lineArgs, options.interval);
        if (!peer->Running()) {
            std::fprintf(stderr, "mbpoll did not start (install it, or --peer no)\n");
            std::exit(1);
        }
    }
    std::vector<std::string> simArgs = lineArgs;
    simArgs.insert(simArgs.end(), {"--lux", "12345"});
    if (options.tcp)
        simArgs.insert(simArgs.end(), {"--tcp", "0"});
    RunningSim sim(simArgs);
    if (sim.device.empty()) {
        std::fprintf(stderr, "the simulator did not start\n");
        std::exit(1);
    }
    setenv("PX95R72_COM1", sim.device.c_str(), 1);

    QSerialCommPort port;
    CountingBoxes boxes;
    frmMain window(port, &boxes);
    // The trend and the recorder only when asked for: a plain run is the window alone.
    std::unique_ptr<TrendFeature> trend;
    if (options.trend || !options.record.empty())
        trend = std::make_unique<TrendFeature>(window);
    if (!options.record.empty() && !trend->StartRecording(QString::fromStdString(options.record))) {
        std::fprintf(stderr, "cannot record to %s\n", options.record.c_str());
        std::exit(1);
    }
    Checker checker;
    checker.window = &window;
    checker.next = trend.get();
    window.Controller().SetMeasurementSink(&checker);
    window.SetText(Field::txtTimerSet, std::to_string(options.interval));

    PaintCounter windowPaints(window);
    ShowAndPaint(window, windowPaints);
    std::unique_ptr<PaintCounter> trendPaints;
    if (options.trend) {
        trend->ShowTrend();
        trendPaints = std::make_unique<PaintCounter>(*trend->Trend());
        ShowAndPaint(*trend->Trend(), *trendPaints);
    }
    const auto painted = [&] {
        return windowPaints.painted + (trendPaints ? trendPaints->painted : 0);
    };

    const long paintedBefore = painted();
    windowPaints.byWidget.clear(); // only the run's, by widget
    if (trendPaints)
        trendPaints->byWidget.clear();
    if (peer)
        peer->Begin();
    if (floor)
        floor->Begin();
    const double serverBefore = g_xServer > 0 ? ProcessRunTime(g_xServer) : 0;
    const double cpuBefore = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto start = Clock::now();
    LogReader log(sim.process, options.polls);
    window.Controller().cmdOneMClick();
    QApplication::exec();
    window.Controller().cmdStopOnceClick();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double readerCpu = log.Cpu();
    const double cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpuBefore - readerCpu;
    const double serverCpu = g_xServer > 0 ? ProcessRunTime(g_xServer) - serverBefore : 0;
    const PollFigures peerFigures = peer ? peer->SinceBegin() : PollFigures{};
    const double floorMs = floor ? floor->CpuPerCycleMs() : 0;
    peer.reset();
    floor.reset();
    const long paints = painted() - paintedBefore;
    // The last reply under way.
    QTimer settle;
    settle.setSingleShot(true);
    settle.callOnTimeout([] { QApplication::exit(0); });
    settle.start(300);
    QApplication::exec();
    log.Stop();
    const long polls = log.polls;

    const double lineLimitMs = 42.7; // 9 + 25 characters at 9600 baud and two frame gaps
    std::printf("%s", options.trend || !options.record.empty()
                          ? (std::string("with") + (options.trend ? " the trend open" : "") +
                             (options.record.empty() ? "" : " recording") + ": ")
                                .c_str()
                          : "");
    std::printf("%s", options.tcp ? "over tcp: " : "");
    std::printf("%s", options.onePiece ? "replies in one piece: " : "");
    std::printf("turnaround %2d ms: polls sent %ld, replies decoded %ld, collisions %ld, lost %ld, "
                "wrong values shown %ld, messages %d\n",
                turnaround, polls, checker.decoded, log.collisions.load(), polls - checker.decoded,
                checker.wrong, boxes.shown);
    const double perPoll = polls > 0 ? 1.0 / static_cast<double>(polls) : 0.0;
    std::printf("  poll period %.1f ms (interval %d ms, line limit %.1f ms per exchange)\n",
                seconds * 1000 * perPoll, options.interval, lineLimitMs);
    std::printf("  tool CPU %.3f ms a poll, %.2f %% of a core (%.2f s in %.1f s; the log reader's "
                "%.3f s left out), paint events %ld (%.1f a poll)\n",
                cpu * 1000 * perPoll, 100 * cpu / seconds, cpu, seconds, readerCpu, paints,
                static_cast<double>(paints) * perPoll);
    const double toolMs = cpu * 1000 * perPoll;
    if (g_xServer > 0)
        std::printf("  X server CPU %.3f ms a poll\n", serverCpu * 1000 * perPoll);
    auto ratios = std::find_if(g_ratios.begin(), g_ratios.end(),
                               [&](const Ratios& r) { return r.turnaround == turnaround; });
    if (ratios == g_ratios.end())
        ratios = g_ratios.insert(g_ratios.end(), Ratios{turnaround, {}, {}, {}, {}});
    if (floorMs > 0) {
        std::printf("  floor beside it (a minimal Qt window painting a poll's two frames): CPU "
                    "%.3f ms a cycle; the tool %.2f times it",
                    floorMs, toolMs / floorMs);
        ratios->overFloor.push_back(toolMs / floorMs);
        if (peerFigures.polls > 0) {
            const double peerMs = peerFigures.CpuPerPollMs();
            std::printf(", the floor %.2f times mbpoll", floorMs / peerMs);
            ratios->floorToPeer.push_back(floorMs / peerMs);
        }
        std::printf("\n");
    }
    if (peerFigures.polls > 0) {
        const double peerMs = peerFigures.CpuPerPollMs();
        const double serverMs = serverCpu * 1000 * perPoll;
        std::printf("  mbpoll beside it: %ld polls, CPU %.3f ms a poll; ratio %.2f",
                    peerFigures.polls, peerMs, toolMs / peerMs);
        if (g_xServer > 0)
            std::printf(", %.2f with the X server's share", (toolMs + serverMs) / peerMs);
        std::printf("\n");
        ratios->alone.push_back(toolMs / peerMs);
        ratios->withServer.push_back((toolMs + serverMs) / peerMs);
    }
    if (options.paints && polls > 0) {
        std::printf("  paint events by widget:\n");
        windowPaints.Print(polls);
        if (trendPaints)
            trendPaints->Print(polls);
    }
    // The kernel updates the peak now and then, so it can lag behind the current figure.
    const long rss = RssKiB("VmRSS:");
    std::printf("  RSS %ld KiB (peak %ld KiB)\n", rss, std::max(rss, RssKiB("VmHWM:")));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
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
        else if (name == "--link")
            options.tcp = std::string(value) == "tcp";
        else if (name == "--reply")
            options.onePiece = std::string(value) == "one-piece";
        else if (name == "--xvfb")
            options.xvfb = std::string(value) == "yes";
        else if (name == "--peer")
            options.peer = std::string(value) != "no";
        else if (name == "--floor")
            options.floor = std::string(value) != "no";
        else if (name == "--runs")
            options.runs = std::max(1, std::atoi(value));
        else if (name == "--paints")
            options.paints = std::string(value) == "yes";
        else {
            std::fprintf(stderr, "unknown option %s\n", name.c_str());
            return 2;
        }
    }
    if (options.turnarounds.empty())
        options.turnarounds = {5, 25};
    if (!options.sim.empty())
        setenv("PX95R72_SIM", options.sim.c_str(), 1);
    std::unique_ptr<Xvfb> xvfb;
    if (options.xvfb) {
        const std::string binary = FindInPath("Xvfb");
        if (!binary.empty())
            xvfb = std::make_unique<Xvfb>(binary);
        if (!xvfb || xvfb->display.empty()) {
            std::fprintf(stderr, "Xvfb did not start\n");
            return 1;
        }
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("DISPLAY", xvfb->display.c_str(), 1);
        g_xServer = xvfb->Pid();
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    for (int run = 0; run < options.runs; ++run)
        for (int turnaround : options.turnarounds)
            RunOne(options, turnaround);
    if (options.runs > 1)
        for (const Ratios& r : g_ratios) {
            std::printf("turnaround %2d ms, %d runs:", r.turnaround, options.runs);
            const auto print = [](const char* what, const std::vector<double>& figures) {
                if (figures.empty())
                    return;
                const Summary s = Summarize(figures);
                std::printf(" %s %.2f (%.2f to %.2f);", what, s.median, s.low, s.high);
            };
            print("ratio to mbpoll", r.alone);
            if (g_xServer > 0)
                print("with the X server's share", r.withServer);
            print("the tool over the floor", r.overFloor);
            print("the floor over mbpoll", r.floorToPeer);
            std::printf("\n");
        }
    return 0;
}
