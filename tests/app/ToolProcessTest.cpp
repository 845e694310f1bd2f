#include "EnvVar.h"
#include "FakePortFolder.h"
#include "Pty.h"
#include "SimTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The built tool as a process: what its command line prints, how it exits, and which device it
// opens.

namespace {

std::string ToolBinary() { return BuiltBinary("PX95R72_TOOL", "px95r72"); }

enum class Stream { Out, Err };

struct Result {
    int status = -1; // exit status; -1 when it did not exit normally in time
    std::string text;
};

// Runs the tool to its end and keeps one of its streams; the other goes to the test's stderr or
// nowhere.
Result RunTool(const std::vector<std::string>& args, Stream keep) {
    std::vector<std::string> argv;
    if (keep == Stream::Out) {
        argv.push_back(ToolBinary());
    } else {
        argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1 >/dev/null", ToolBinary()};
    }
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess tool(argv);
    Result result;
    result.text = tool.ReadToEnd(30s);
    if (const auto status = tool.WaitExit(30s); status && WIFEXITED(*status))
        result.status = WEXITSTATUS(*status);
    return result;
}

// The devices that process `pid` holds open.
std::set<std::string> OpenDevices(pid_t pid) {
    std::set<std::string> devices;
    std::error_code error;
    const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
        std::error_code linkError;
        const auto target = std::filesystem::read_symlink(entry.path(), linkError);
        if (!linkError)
            devices.insert(target.string());
    }
    return devices;
}

// openpty leaves its descriptors inheritable: without this the tool would hold every test
// pseudo-terminal from its first instruction on.
void KeepDescriptorsFromChildren() {
    std::vector<int> fds;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error))
        fds.push_back(std::stoi(entry.path().filename().string()));
    for (int fd : fds) {
        if (fd > STDERR_FILENO)
            fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
    }
}

// Any attempt to make the window's application object fails on this platform, so a command
// that exits normally under it has not tried to open a window.
constexpr const char* kNoDisplay = "px95r72-no-such-platform";

class ToolProcess : public ::testing::Test {
protected:
    // No mapping from the machine running the tests leaks in.
    EnvVar com1{"PX95R72_COM1", std::nullopt};
    EnvVar com3{"PX95R72_COM3", std::nullopt};
};

TEST_F(ToolProcess, PortOptionWinsOverTheVariableAtStartUp) {
    EnvVar offscreen("QT_QPA_PLATFORM", "offscreen");
    Pty byOption;
    Pty byVariable;
    KeepDescriptorsFromChildren();

    struct Case {
        const char* name;
        bool option;
        const Pty& opened;
        const Pty& notOpened;
    };
    // The first case shows that the test sees which device is open; the second is the point.
    for (const Case& c : {Case{"variable only", false, byVariable, byOption},
                          Case{"option and variable", true, byOption, byVariable}}) {
        SCOPED_TRACE(c.name);
        EnvVar variable("PX95R72_COM1", byVariable.SlavePath());
        std::vector<std::string> argv{ToolBinary()};
        if (c.option)
            argv.insert(argv.end(), {"--port", "COM1=" + byOption.SlavePath()});
        ChildProcess tool(argv);

        // The window opens COM1 while it starts.
        std::set<std::string> open;
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!open.contains(c.opened.SlavePath()) &&
               std::chrono::steady_clock::now() < deadline && !tool.WaitExit(0ms)) {
            std::this_thread::sleep_for(20ms);
            open = OpenDevices(tool.Pid());
        }
        EXPECT_TRUE(open.contains(c.opened.SlavePath()));
        EXPECT_FALSE(open.contains(c.notOpened.SlavePath()));
        EXPECT_FALSE(tool.WaitExit(0ms)) << "the tool ended";
    }
}

TEST_F(ToolProcess, ListPortsShowsTheMappingWithoutADisplay) {
    EnvVar platform("QT_QPA_PLATFORM", kNoDisplay);
    Pty pty;
    EnvVar com3Variable("PX95R72_COM3", "/dev/px95r72-not-this-one");
    EnvVar com2Variable("PX95R72_COM2", "/dev/px95r72-no-such-device");

    const Result out = RunTool({"--list-ports", "--port", "COM3=" + pty.SlavePath()}, Stream::Out);
    EXPECT_EQ(out.status, 0) << out.text;
    EXPECT_EQ(out.text.rfind("Serial ports of this system:\n", 0), 0u) << out.text;
    EXPECT_TRUE(std::regex_search(out.text, std::regex("\n  COM1 +/dev/ttyS0 +default")))
        << out.text;
    EXPECT_TRUE(std::regex_search(out.text, std::regex("\n  COM2 +/dev/px95r72-no-such-device "
                                                       "+PX95R72_COM2 +not found\n")))
        << out.text;
    EXPECT_TRUE(
        std::regex_search(out.text, std::regex("\n  COM3 +" + pty.SlavePath() + " +--port +ok\n")))
        << out.text;
    EXPECT_TRUE(std::regex_search(out.text, std::regex("\n  COM25 +/dev/ttyS24 +default")))
        << out.text;
}

// Two pseudo-terminals registered as USB adapters and one as a built-in port: the listing gives
// them COM1 to COM3 in their order, and shows how a --port mapping moves them up.
TEST_F(ToolProcess, ListPortsShowsThePortsFound) {
    EnvVar platform("QT_QPA_PLATFORM", kNoDisplay);
    EnvVar com2("PX95R72_COM2", std::nullopt);
    Pty adapterA;
    Pty adapterB;
    Pty uart;
    Pty explicitly;
    FakePortFolder system;
    const std::string b = system.AddUsbAdapter("usb-FTDI_B-if00-port0", adapterA.SlavePath());
    const std::string a = system.AddUsbAdapter("usb-FTDI_A-if00-port0", adapterB.SlavePath());
    system.AddBuiltIn("ttyS0", uart.SlavePath());

    const struct {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> rows; // regular expressions, one a COM line
    } cases[] = {
        {"found only",
         {"--list-ports"},
         {"  COM1 +" + a + " +found \\(USB\\) +ok\n", "  COM2 +" + b + " +found \\(USB\\) +ok\n",
          "  COM3 +" + uart.SlavePath() + " +found \\(built-in\\) +ok\n",
          "  COM4 +/dev/ttyS3 +default"}},
        {"with --port",
         {"--list-ports", "--port", "COM1=" + explicitly.SlavePath(), "--port",
          "COM3=tcp://192.168.1.50:4001"},
         {"  COM1 +" + explicitly.SlavePath() + " +--port +ok\n",
          "  COM2 +" + a + " +found \\(USB\\) +ok\n",
          "  COM3 +tcp://192.168.1.50:4001 +--port +device server, not tried\n",
          "  COM4 +" + b + " +found \\(USB\\) +ok\n",
          "  COM5 +" + uart.SlavePath() + " +found \\(built-in\\) +ok\n",
          "  COM6 +/dev/ttyS5 +default"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result out = RunTool(c.args, Stream::Out);
        EXPECT_EQ(out.status, 0) << out.text;
        for (const std::string& row : c.rows)
            EXPECT_TRUE(std::regex_search(out.text, std::regex(row))) << row << "\n" << out.text;
    }
}

// The window opens COM1 when it starts: with no mapping, that is the first adapter by name.
TEST_F(ToolProcess, TheWindowOpensTheFirstAdapterFoundAsCom1) {
    EnvVar offscreen("QT_QPA_PLATFORM", "offscreen");
    Pty second;
    Pty first;
    FakePortFolder system;
    system.AddUsbAdapter("usb-Prolific-if00-port0", second.SlavePath());
    system.AddUsbAdapter("usb-CH340-if00-port0", first.SlavePath());
    KeepDescriptorsFromChildren();

    ChildProcess tool({ToolBinary()});
    std::set<std::string> open;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!open.contains(first.SlavePath()) && std::chrono::steady_clock::now() < deadline &&
           !tool.WaitExit(0ms)) {
        std::this_thread::sleep_for(20ms);
        open = OpenDevices(tool.Pid());
    }
    EXPECT_TRUE(open.contains(first.SlavePath()));
    EXPECT_FALSE(open.contains(second.SlavePath()));
}

// With PX95R72_EXIT_AFTER_FIRST_PAINT=1 the tool reports its first painted frame on the monotonic
// clock and ends well. The libraries it loaded until then (LD_DEBUG lists them) hold neither Qt
// Charts nor Qt's OpenGL: they come with the chart plugin when the chart is first opened.
TEST_F(ToolProcess, ReportsItsFirstPaintAndEndsWithoutHavingLoadedTheChartLibraries) {
    EnvVar offscreen("QT_QPA_PLATFORM", "offscreen");
    EnvVar probe("PX95R72_EXIT_AFTER_FIRST_PAINT", "1");
    EnvVar missing("PX95R72_COM1", "/dev/px95r72-no-such-port");
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("px95r72-first-paint-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    EnvVar debug("LD_DEBUG", "libs");
    EnvVar debugFile("LD_DEBUG_OUTPUT", (folder / "ld").string());

    timespec before{};
    clock_gettime(CLOCK_MONOTONIC, &before);
    const Result out = RunTool({}, Stream::Out);
    timespec after{};
    clock_gettime(CLOCK_MONOTONIC, &after);
    const auto ns = [](const timespec& t) {
        return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
    };

    EXPECT_EQ(out.status, 0) << out.text;
    std::smatch match;
    ASSERT_TRUE(std::regex_match(out.text, match, std::regex("first paint ([0-9]+) ns\n")))
        << out.text;
    const long long painted = std::stoll(match[1]);
    EXPECT_GT(painted, ns(before));
    EXPECT_LT(painted, ns(after));

    // The dynamic linker writes its list to ld.<pid>.
    std::string loaded;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path());
        loaded.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::filesystem::remove_all(folder);
    EXPECT_NE(loaded.find("libQt6Widgets.so"), std::string::npos) << "no list of libraries";
    for (const char* library : {"libQt6Charts.so", "libQt6OpenGL", "px95r72-trendchart"})
        EXPECT_EQ(loaded.find(library), std::string::npos) << library;
}

TEST_F(ToolProcess, HelpAndVersionPrintWithoutADisplay) {
    EnvVar platform("QT_QPA_PLATFORM", kNoDisplay);

    const Result version = RunTool({"--version"}, Stream::Out);
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(std::regex_match(version.text, std::regex("px95r72 [0-9]+\\.[0-9]+.*\n")))
        << version.text;

    const Result help = RunTool({"--help"}, Stream::Out);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.text.rfind("Usage: px95r72 [options]\n", 0), 0u) << help.text;
    EXPECT_NE(help.text.find("--list-ports"), std::string::npos) << help.text;
}

TEST_F(ToolProcess, UsageErrorsExitWithTwoAndAMessageOnStderr) {
    EnvVar platform("QT_QPA_PLATFORM", kNoDisplay);
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--port", "COM3"},
         "px95r72: --port expects COMn=DEVICE with n from 1 to 25, not 'COM3'\n"},
        {{"--port", "COM26=/dev/ttyUSB0"}, "not 'COM26=/dev/ttyUSB0'\n"},
        {{"--list-ports", "--bogus"}, "px95r72: Unknown option 'bogus'.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const Result err = RunTool(c.args, Stream::Err);
        EXPECT_EQ(err.status, 2);
        EXPECT_NE(err.text.find(c.message), std::string::npos) << err.text;
        EXPECT_NE(err.text.find("Try 'px95r72 --help'"), std::string::npos) << err.text;

        const Result out = RunTool(c.args, Stream::Out);
        EXPECT_EQ(out.status, 2);
        EXPECT_EQ(out.text, "");
    }
}

} // namespace
