// The waits of the test support on a source that stays silent: a child's idle stdout and a
// pseudo-terminal nobody writes to. Each must last at least its time and sleep through it: a wait
// that polls in a loop costs about as much CPU as it waits (and the line benchmark would charge it
// to the tool), one that sleeps costs a few microseconds a call.

#include "SimTestSupport.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <memory>
#include <pty.h>
#include <string>
#include <unistd.h>

namespace {

using Nanos = std::chrono::nanoseconds;

Nanos ThreadCpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + Nanos(t.tv_nsec);
}

// A child that writes nothing and keeps its stdout open, and the tool's end of a pseudo-terminal
// whose other end stays open and silent.
struct SilentSources {
    SilentSources() {
        char name[256] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) == 0)
            port = std::make_unique<TestPort>(name);
    }
    ~SilentSources() {
        port.reset();
        for (int fd : {master, slave})
            if (fd >= 0)
                ::close(fd);
    }
    SilentSources(const SilentSources&) = delete;
    SilentSources& operator=(const SilentSources&) = delete;

    ChildProcess child{{"/bin/sleep", "600"}};
    int master = -1;
    int slave = -1;
    std::unique_ptr<TestPort> port;
};

struct Reader {
    const char* name;
    // One wait; true when it got nothing, as it must.
    std::function<bool(SilentSources&, std::chrono::milliseconds)> wait;
};

const Reader kReaders[] = {
    {"ReadLine", [](SilentSources& s, auto wait) { return !s.child.ReadLine(wait); }},
    {"WaitForLine", [](SilentSources& s, auto wait) { return !s.child.WaitForLine("", wait); }},
    {"ReadToEnd", [](SilentSources& s, auto wait) { return s.child.ReadToEnd(wait).empty(); }},
    {"PortReadAll", [](SilentSources& s, auto wait) { return s.port->ReadAll(wait).empty(); }},
};

void PrintTo(const Reader& reader, std::ostream* out) { *out << reader.name; }

class SilentWait : public testing::TestWithParam<std::tuple<Reader, int>> {};

TEST_P(SilentWait, LastsItsTimeAndSleepsThroughIt) {
    const auto& [reader, millis] = GetParam();
    const std::chrono::milliseconds wait(millis);
    // About half a second of waiting in all, so that the CPU figure is well above the clock's
    // resolution and the scheduler's noise.
    const int count = 500 / millis;
    SilentSources sources;
    ASSERT_TRUE(sources.port && sources.port->IsOpen());

    const Nanos cpuBefore = ThreadCpu();
    for (int i = 0; i < count; ++i) {
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(reader.wait(sources, wait)) << "wait " << i;
        const auto took = std::chrono::steady_clock::now() - start;
        ASSERT_GE(took, wait) << "wait " << i << " ended after "
                              << std::chrono::duration<double, std::milli>(took).count() << " ms";
    }
    const Nanos cpu = ThreadCpu() - cpuBefore;

    // A busy wait spends nearly all its time on the CPU (measured: 97 %, with the two cores
    // oversubscribed too); a sleeping wait a few tens of microseconds a call under the sanitizers
    // (measured: 2 to 4 %, loaded or not). A fifth leaves room both ways.
    const Nanos waited = count * wait;
    EXPECT_LT(cpu * 5, waited) << count << " waits of " << millis << " ms cost "
                               << std::chrono::duration<double, std::milli>(cpu).count()
                               << " ms of CPU";
}

INSTANTIATE_TEST_SUITE_P(Waits, SilentWait,
                         testing::Combine(testing::ValuesIn(kReaders), testing::Values(1, 5)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::to_string(std::get<1>(info.param)) + "ms";
                         });

} // namespace
