#pragma once

// What the benchmarks share: a display of their own, programs found on $PATH, and the summary of
// repeated runs.

#include "SimTestSupport.h"

#include <string>
#include <vector>

// The directory of the running benchmark's binary.
std::string OwnDirectory();

// `name` in the directories of $PATH; empty when it is in none.
std::string FindInPath(const std::string& name);

// The median of some figures, and their range.
struct Summary {
    double median = 0;
    double low = 0;
    double high = 0;
};
Summary Summarize(std::vector<double> figures);

// An Xvfb on a display it picks itself; ended by its process id.
class Xvfb {
public:
    explicit Xvfb(const std::string& binary);
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    pid_t Pid() const { return m_process.Pid(); }
    std::string display; // empty when it did not start

private:
    ChildProcess m_process;
};
