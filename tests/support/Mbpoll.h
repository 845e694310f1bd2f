#pragma once

// mbpoll (Debian's package of that name), an independent MODBUS master, run once per request.

#include "SimTestSupport.h"

#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <vector>

// $MBPOLL, else the Debian package's binary.
inline std::string Mbpoll() {
    const char* env = std::getenv("MBPOLL");
    return env != nullptr && *env != '\0' ? env : "/usr/bin/mbpoll";
}

struct MbpollRun {
    int exitCode = -1;
    std::string output;
};

// One mbpoll request at `baud` 8N1 with a 1 s timeout. References are 1-based: register 0 is
// reference 1, 0x0A07 is 2568, 0x0B00 is 2817. `values`, when given, are written (function 6
// for one holding register).
inline MbpollRun RunMbpoll(const std::string& device, const std::vector<std::string>& args,
                           const std::vector<std::string>& values = {}, int baud = 9600) {
    using namespace std::chrono_literals;
    std::vector<std::string> argv{Mbpoll(), "-m",   "rtu", "-b", std::to_string(baud),
                                  "-P",     "none", "-d",  "8",  "-s",
                                  "1",      "-1",   "-o",  "1"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(device);
    argv.insert(argv.end(), values.begin(), values.end());
    MbpollRun run;
    ChildProcess child(argv, true);
    run.output = child.ReadToEnd(15s);
    if (auto status = child.WaitExit(5s); status && WIFEXITED(*status))
        run.exitCode = WEXITSTATUS(*status);
    return run;
}

// The values of the "[1]: \t12345" lines of a read.
inline std::vector<long> ReadValues(const std::string& output) {
    std::vector<long> values;
    const std::regex line(R"(\[(\d+)\]:\s+(-?\d+))");
    for (auto it = std::sregex_iterator(output.begin(), output.end(), line);
         it != std::sregex_iterator(); ++it)
        values.push_back(std::stol((*it)[2]));
    return values;
}
