// px95r72-sim: simulated PX95R72 sensors on a pseudo-terminal or behind TCP (see --help).

#include "FaultInjector.h"
#include "SensorBus.h"
#include "SimLine.h"
#include "SimOptions.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A sig_atomic_t the handler can read; -1 means there is no line to wake.
volatile std::sig_atomic_t g_wakeFd = -1;

extern "C" void OnSignal(int) {
    // write() is async-signal-safe; the line's loop wakes up and returns.
    const char byte = 1;
    // The result of write() is only bound to a variable to discard it.
    if (g_wakeFd >= 0) [[maybe_unused]]
        ssize_t n = ::write(g_wakeFd, &byte, 1);
}

// Flushed each time, so a process reading stdout through a pipe sees the device path at once.
void PrintLine(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // ParseSimOptions() takes the arguments without the program name.
    const ParsedOptions parsed = ParseSimOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "px95r72-sim: %s\nTry 'px95r72-sim --help'.\n", parsed.error.c_str());
        // Status 2 for a wrong command line, 1 for a failure while running.
        return 2;
    }
    const SimOptions& options = parsed.options;
    if (options.help) {
        std::fputs(SimUsage().c_str(), stdout);
        return 0;
    }

    try {
        std::vector<SensorModel> sensors = SensorBus::Make(options.addresses, options.lux);
        SensorBus bus(sensors);
        FaultInjector faults(options.faults);
        LineOptions line;
        line.baud = options.baud;
        line.paced = options.paced;
        line.halfDuplex = options.halfDuplex;
        line.strictFraming = options.strictFraming;
        line.turnaround = options.turnaround;
        // Left at LineOptions' own default unless --latency-timer was given.
        if (options.latencyTimer)
            line.latencyTimer = *options.latencyTimer;
        line.link = options.link;
        line.stateFile = options.stateFile;
        line.tcpPort = options.tcpPort;
        line.modbusTcpPort = options.modbusTcpPort;
        line.gatewayTimeout = options.gatewayTimeout;
        line.muteFile = options.muteFile;
        SimLine sim(bus, faults, line);

        // Set before the handlers are installed, so any signal they catch finds the descriptor.
        g_wakeFd = sim.WakeFd();
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        for (int sig : {SIGTERM, SIGINT, SIGHUP})
            sigaction(sig, &action, nullptr);
        std::signal(SIGPIPE, SIG_IGN); // a closed stdout must not end the line

        sim.Open();
        // The device path is the first line printed, before any line Run() logs.
        PrintLine(sim.DevicePath());
        sim.Run(PrintLine);
        // Cleared before sim goes out of scope, so a late signal does not write to its descriptor.
        g_wakeFd = -1;
    } catch (const std::exception& e) {
        g_wakeFd = -1;
        std::fprintf(stderr, "px95r72-sim: %s\n", e.what());
        return 1;
    }
    return 0;
}
