// Start-up: the wall time from exec to the first painted frame, of the tool and of a minimal Qt
// Widgets window (px_minimal_window, a QWidget with a label, built beside this benchmark), run in
// turn; prints the median of each, their range and their ratio. On the offscreen platform, and on
// a real window system, xcb on an Xvfb of the benchmark's own, when Xvfb is installed.
//
//   px_startup_bench [--runs N] [--tool PATH] [--minimal PATH] [--xvfb no]
//
// Defaults: 15 runs of each after one untimed run of each, the tool and the minimal window of
// this build. The tool reports its first frame when PX95R72_EXIT_AFTER_FIRST_PAINT=1 is set (see
// src/app/main.cpp): it prints "first paint <CLOCK_MONOTONIC in ns> ns" once the frame is painted
// and ends. The start is the same clock read just before the process is spawned; both clocks are
// the system's one monotonic clock. The tool opens COM1 as it always does; a COM1 that is missing
// or not allowed costs nothing and shows nothing.

#include "BenchSupport.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Options {
    int runs = 15;
    std::string tool;
    std::string minimal;
    bool xvfb = true;
};

long long MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

// Milliseconds from just before the spawn to the moment `binary` says its first frame is painted;
// none when it does not say so or does not end well. Its warnings are shown only then.
std::optional<double> FirstPaintMs(const std::string& binary) {
    const long long before = MonotonicNs();
    ChildProcess child({binary}, true);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    std::string said;
    std::optional<std::string> line;
    while ((line = child.ReadLine(std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()))) &&
           line->rfind("first paint ", 0) != 0)
        said += "  " + *line + "\n";
    const std::optional<int> status = child.WaitExit(30s);
    if (!line || !status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
        said += child.ReadToEnd(1s);
        std::fprintf(stderr, "%s %s\n%s", binary.c_str(),
                     line ? "did not end well after its first paint" : "printed no first paint",
                     said.c_str());
        return std::nullopt;
    }
    const long long painted =
        std::strtoll(line->c_str() + std::string("first paint ").size(), nullptr, 10);
    return static_cast<double>(painted - before) / 1e6;
}

void RunPlatform(const std::string& platform, const Options& options) {
    // One of each untimed: the libraries and fonts come into the page cache.
    if (!FirstPaintMs(options.tool) || !FirstPaintMs(options.minimal))
        std::exit(1);
    std::vector<double> tool;
    std::vector<double> minimal;
    for (int i = 0; i < options.runs; ++i) {
        // In turn, so that a slow spell of the machine falls on both.
        const std::optional<double> t = FirstPaintMs(options.tool);
        const std::optional<double> m = FirstPaintMs(options.minimal);
        if (!t || !m)
            std::exit(1);
        tool.push_back(*t);
        minimal.push_back(*m);
    }
    const Summary t = Summarize(tool);
    const Summary m = Summarize(minimal);
    std::printf("%s: exec to first painted frame, median of %d runs: tool %.1f ms (%.1f to %.1f), "
                "minimal Qt window %.1f ms (%.1f to %.1f), ratio %.2f\n",
                platform.c_str(), options.runs, t.median, t.low, t.high, m.median, m.low, m.high,
                t.median / m.median);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--runs")
            options.runs = std::max(1, std::atoi(value));
        else if (name == "--tool")
            options.tool = value;
        else if (name == "--minimal")
            options.minimal = value;
        else if (name == "--xvfb")
            options.xvfb = std::string(value) != "no";
        else {
            std::fprintf(stderr, "unknown option %s\n", name.c_str());
            return 2;
        }
    }
    if (options.tool.empty())
        options.tool = BuiltBinary("PX95R72_TOOL", "px95r72");
    if (options.minimal.empty())
        options.minimal = OwnDirectory() + "/px_minimal_window";
    setenv("PX95R72_EXIT_AFTER_FIRST_PAINT", "1", 1);

    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    RunPlatform("offscreen", options);

    const std::string xvfbBinary = options.xvfb ? FindInPath("Xvfb") : std::string();
    if (xvfbBinary.empty()) {
        std::printf("xcb: not run (%s)\n", options.xvfb ? "no Xvfb found" : "--xvfb no");
        return 0;
    }
    Xvfb xvfb(xvfbBinary);
    if (xvfb.display.empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("DISPLAY", xvfb.display.c_str(), 1);
    RunPlatform("xcb on Xvfb", options);
    return 0;
}
