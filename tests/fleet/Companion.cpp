/*
 * Runs the CLI binary as a child process whose standard error goes to a temporary file, and keeps
 * every standard output line read so far in m_lines. Lines, WaitLines, WaitErr and Status all
 * append to that one vector, so a line read by any of them stays visible to the others. WaitErr
 * rereads the whole file at each check while draining output, and the destructor removes the file.
 */
#include "Companion.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>

namespace {

// For args {"watch"} and environment {"A=1"} the result is sh -c script sh errPath /usr/bin/env
// A=1 binary watch; the script takes errPath as $1 and shifts it off before exec.
std::vector<std::string> Command(const std::string& errPath, const std::vector<std::string>& args,
                                 const std::vector<std::string>& environment) {
    // sh puts standard error into the file and env adds the variables; both exec, so that the
    // process id is the command's own.
    std::vector<std::string> argv{"/bin/sh", "-c",    "f=$1; shift; exec \"$@\" 2>\"$f\"",
                                  "sh",      errPath, "/usr/bin/env"};
    argv.insert(argv.end(), environment.begin(), environment.end());
    argv.push_back(CliBinary());
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

} // namespace

std::string CliBinary() { return BuiltBinary("PX95R72_CLI", "px95r72-cli"); }

// m_errPath is declared before m_process, so the path exists when Command needs it.
Companion::Companion(const std::vector<std::string>& args,
                     const std::vector<std::string>& environment)
    : m_errPath(TempPath("companion-err")), m_process(Command(m_errPath, args, environment)) {}

Companion::~Companion() { std::remove(m_errPath.c_str()); }

const std::vector<std::string>& Companion::Lines(std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // The remaining time is clamped to zero once the deadline passes, so reading goes on only
    // while ReadLine still returns a line.
    while (auto line = m_process.ReadLine(
               std::max(0ms, std::chrono::duration_cast<std::chrono::milliseconds>(
                                 deadline - std::chrono::steady_clock::now()))))
        m_lines.push_back(*line);
    return m_lines;
}

bool Companion::WaitLines(std::size_t count, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (m_lines.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= 0ms)
            return false;
        auto line = m_process.ReadLine(left);
        // No line in time or at end of output both end the wait with false, keeping lines read so
        // far.
        if (!line)
            return false;
        m_lines.push_back(*line);
    }
    return true;
}

std::string Companion::Err() const {
    std::ifstream in(m_errPath, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Companion::WaitErr(const std::string& text, std::chrono::milliseconds limit, int times) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const auto count = [&] {
        const std::string err = Err();
        int n = 0;
        // Searching from at + 1 counts overlapping matches: "aa" occurs twice in "aaa".
        for (auto at = err.find(text); at != std::string::npos; at = err.find(text, at + 1))
            ++n;
        return n;
    };
    while (count() < times) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // Keep the pipe drained meanwhile, so that the command never blocks on its output.
        Lines(20ms);
    }
    return true;
}

int Companion::Status(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Output is drained until ReadLine returns nothing; only then does WaitExit get whatever time
    // is left.
    Lines(0ms);
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        auto line = m_process.ReadLine(std::max(left, 0ms));
        if (!line)
            break;
        m_lines.push_back(*line);
    }
    const auto status =
        m_process.WaitExit(std::max(0ms, std::chrono::duration_cast<std::chrono::milliseconds>(
                                             deadline - std::chrono::steady_clock::now())));
    // -1 covers both a process still running at the deadline and one ended by a signal.
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}
