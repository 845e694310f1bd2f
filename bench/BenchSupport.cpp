/*
 * Helpers for the benchmarks: the directory of the running binary from /proc/self/exe, a search of
 * $PATH for an executable, the median and range of repeated figures, and an Xvfb child that
 * reports its own display number, read on start and ended with SIGTERM.
 */
#include "BenchSupport.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>

using namespace std::chrono_literals;

std::string OwnDirectory() {
    char self[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    // readlink does not terminate the buffer, so only n bytes are taken; on failure "./x" yields
    // ".".
    const std::string path = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : "./x";
    return path.substr(0, path.rfind('/'));
}

std::string FindInPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    // Reaching dirs.size() visits a trailing entry; empty entries ("/a::/b") are skipped.
    for (std::size_t from = 0; from <= dirs.size();) {
        const std::size_t to = std::min(dirs.find(':', from), dirs.size());
        const std::string candidate = dirs.substr(from, to - from) + "/" + name;
        if (to > from && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        from = to + 1;
    }
    return {};
}

Summary Summarize(std::vector<double> figures) {
    if (figures.empty())
        return {};
    std::sort(figures.begin(), figures.end());
    const std::size_t n = figures.size();
    // An even count averages the middle two: {1, 3, 5, 7} gives 4.
    return {n % 2 == 1 ? figures[n / 2] : (figures[n / 2 - 1] + figures[n / 2]) / 2,
            figures.front(), figures.back()};
}

Xvfb::Xvfb(const std::string& binary)
    : m_process({binary, "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"},
                true) {
    // It writes the display's number to the descriptor; warnings may come first.
    while (auto line = m_process.ReadLine(10s)) {
        // Only an all-digit line counts; without one, display stays empty.
        if (!line->empty() && line->find_first_not_of("0123456789") == std::string::npos) {
            display = ":" + *line;
            break;
        }
    }
}

Xvfb::~Xvfb() {
    m_process.Signal(SIGTERM);
    m_process.WaitExit(5s); // else the child's destructor kills it
}
