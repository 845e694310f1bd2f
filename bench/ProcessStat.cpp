/*
 * Reads a process's CPU time and memory from the Linux /proc files and turns them into seconds and
 * MiB. Each function opens its own file per call and keeps no state, so they may be called in any
 * order and repeatedly. A process that has ended, or a file that cannot be read, gives 0 rather
 * than an error.
 */
#include "ProcessStat.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>

double ProcessCpu(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name, in parentheses, may hold blanks: the fields are counted after it.
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    // Skipping the ")" and the blank after it makes the first token field 3 (the state), which is
    // why the count below starts at 3; an empty read finds no ")" and returns 0 above.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long ticks = 0;
    // Only fields 14 and 15 (user and system ticks) are summed; the division below turns clock
    // ticks into seconds.
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14)
            ticks += std::stoull(field);
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double ProcessRunTime(pid_t pid) {
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    unsigned long long ns = 0;
    // With the error_code overload a missing task directory iterates nothing, so a gone process
    // sums to 0.
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream in(task.path() / "schedstat");
        unsigned long long onCpu = 0;
        // The first number in schedstat is the thread's time on the CPU in nanoseconds.
        if (in >> onCpu)
            ns += onCpu;
    }
    return static_cast<double>(ns) / 1e9;
}

double ProcessMemory(pid_t pid, const char* key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    // Only a line starting with the key counts, and it must have at least one character past the
    // key. strtod skips the blanks and stops at " kB", and dividing the kB by 1024 gives MiB:
    // "VmRSS:   2048 kB" gives 2.0.
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0 && line.size() > std::strlen(key) + 1)
            return std::strtod(line.c_str() + std::strlen(key) + 1, nullptr) / 1024.0;
    return 0;
}
