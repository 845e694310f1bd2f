#pragma once

#include "SimTestSupport.h"

#include <string>
#include <vector>

// px95r72-cli as a process of the test: its standard output through a pipe, read line by line,
// and its standard error into a file that the test can look into while it runs. `environment`
// ("NAME=VALUE") is added to the test's own. Killed by its process id when it is still running.
class Companion {
public:
    explicit Companion(const std::vector<std::string>& args,
                       const std::vector<std::string>& environment = {});
    ~Companion();
    Companion(const Companion&) = delete;
    Companion& operator=(const Companion&) = delete;

    ChildProcess& Process() { return m_process; }
    // The lines of standard output read so far, after reading what came within `wait`.
    const std::vector<std::string>& Lines(std::chrono::milliseconds wait = 0ms);
    // Reads standard output until it holds `count` lines; false when they did not come in
    // time.
    bool WaitLines(std::size_t count, std::chrono::milliseconds limit);
    // Standard error so far.
    std::string Err() const;
    // Waits until standard error holds `text`, `times` times.
    bool WaitErr(const std::string& text, std::chrono::milliseconds limit, int times = 1);
    // Waits for the end, reading the rest of standard output; the exit status, or -1 when it did
    // not end normally within `limit`.
    int Status(std::chrono::milliseconds limit = 30s);

private:
    std::string m_errPath;
    ChildProcess m_process;
    std::vector<std::string> m_lines;
};

// The command's binary: $PX95R72_CLI (set by ctest), else px95r72-cli in the build directory.
std::string CliBinary();
