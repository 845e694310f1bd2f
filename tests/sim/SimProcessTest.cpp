// The px95r72-sim executable: its first line, its link, its log, its end on a signal.

#include "SimTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// True only when stat succeeds and reports a character device; stat follows symlinks, so a link to
// the device also passes, and a missing path gives false.
bool IsCharDevice(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// Uses lstat, so a dangling symlink still counts as present; the link tests need this to prove the
// link itself was removed, not just its target.
bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// readlink does not null-terminate, so the result is built from the returned length; an error or a
// path that is no symlink gives an empty string.
std::string LinkTarget(const std::string& path) {
    char target[4096] = {};
    const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// Removes a path on scope exit, whatever the test did.

TEST(SimProcess, TheFirstLineIsTheDevicePath) {
    RunningSim sim({});
    ASSERT_FALSE(sim.device.empty()) << "no first line from " << SimBinary();
    // A prefix check: rfind from position 0 matches only at the start.
    EXPECT_EQ(sim.device.rfind("/dev/", 0), 0u) << sim.device;
    EXPECT_TRUE(IsCharDevice(sim.device)) << sim.device;
}

TEST(SimProcess, AnswersOnItsDeviceAndLogsEachFrame) {
    // With --lux 12345, the illuminance is 0x3039, which is the "30 39" right after the byte count
    // in the reply below.
    RunningSim sim({"--lux", "12345"});
    ASSERT_FALSE(sim.device.empty());
    TestPort port(sim.device);
    ASSERT_TRUE(port.IsOpen());
    port.Write(Hex("01 03 00 00 00 0A C5 CD 00"));
    EXPECT_EQ(ToHex(port.Read(25, 3s)),
              "01 03 14 30 39 01 D2 27 10 00 00 4E 20 03 2D 0F E1 00 00 75 30 00 01 88 72");
    // The reply can reach the port before the log line is printed, so wait for the line rather
    // than reading the log at once.
    auto line = sim.process.WaitForLine("rx ", 3s);
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, "rx 01 03 00 00 00 0A C5 CD 00 -> tx 01 03 14 30 39 01 D2 27 10 00 00 4E 20 "
                     "03 2D 0F E1 00 00 75 30 00 01 88 72");
}

TEST(SimProcess, TheIlluminanceChangesOverTime) {
    RunningSim sim({});
    ASSERT_FALSE(sim.device.empty());
    TestPort port(sim.device);
    // Reads one register, so the reply is 7 bytes: address, function, byte count, two data bytes
    // big-endian in [3] and [4], and the CRC. A short reply gives -1, which fails the range
    // checks.
    auto illuminance = [&port] {
        port.Write(Hex("01 03 00 00 00 01 84 0A"));
        const Bytes reply = port.Read(7, 3s);
        return reply.size() == 7 ? reply[3] << 8 | reply[4] : -1;
    };
    const int first = illuminance();
    ASSERT_GE(first, 10095);
    // The curve moves by tens per 100 ms; wait (with a deadline) until it has moved.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    int later = first;
    // Polls every 50 ms until the value differs or 5 s pass. If the value never changes, later
    // still equals first and the next check fails.
    while (later == first && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
        later = illuminance();
    }
    EXPECT_NE(later, first);
    EXPECT_LE(later, 14595);
}

TEST(SimProcess, AddressAndBaudFromTheCommandLine) {
    RunningSim sim({"--address", "7", "--baud", "19200", "--lux", "100"});
    ASSERT_FALSE(sim.device.empty());
    TestPort port(sim.device);
    // A request to address 250 (FA) is answered whatever the configured address is. So reply[0]
    // shows the address set on the command line, 7, and the data is 100 = 0x0064.
    port.Write(Hex("FA 03 00 00 00 01 91 81"));
    const Bytes reply = port.Read(7, 3s);
    ASSERT_EQ(reply.size(), 7u);
    EXPECT_EQ(reply[0], 7);
    EXPECT_EQ(reply[3] << 8 | reply[4], 100);
    // Address 1 is now someone else's.
    port.Write(Hex("01 03 00 00 00 01 84 0A"));
    EXPECT_TRUE(port.ReadAll(150ms).empty());
}

TEST(SimProcess, TheLinkPointsToTheDeviceAndGoesAwayOnSigterm) {
    Cleanup link{TempPath("link")};
    // The link has to exist before the first line is read, since the target is compared right
    // away.
    RunningSim sim({"--link", link.path});
    ASSERT_FALSE(sim.device.empty());
    EXPECT_EQ(LinkTarget(link.path), sim.device);
    TestPort port(link.path); // the tool may open the link instead of the device
    ASSERT_TRUE(port.IsOpen());
    port.Write(Hex("FA 03 00 00 00 01 91 81"));
    EXPECT_EQ(port.Read(7, 3s).size(), 7u);

    // A clean stop means a normal exit with status 0 and the link removed. Exists uses lstat, so a
    // link left behind would be caught.
    sim.process.Signal(SIGTERM);
    auto status = sim.process.WaitExit(5s);
    ASSERT_TRUE(status) << "still running after SIGTERM";
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_FALSE(Exists(link.path));
}

TEST(SimProcess, SigintEndsItCleanlyToo) {
    Cleanup link{TempPath("link")};
    RunningSim sim({"--link", link.path});
    ASSERT_FALSE(sim.device.empty());
    ASSERT_TRUE(Exists(link.path));
    sim.process.Signal(SIGINT);
    auto status = sim.process.WaitExit(5s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_FALSE(Exists(link.path));
}

TEST(SimProcess, AStaleLinkIsReplaced) {
    Cleanup link{TempPath("link")};
    // The target does not exist, which makes this a dangling link. The simulator must replace it
    // with a link to its own device.
    ASSERT_EQ(symlink("/dev/null-nothing", link.path.c_str()), 0);
    RunningSim sim({"--link", link.path});
    ASSERT_FALSE(sim.device.empty());
    EXPECT_EQ(LinkTarget(link.path), sim.device);
}

TEST(SimProcess, AFileInThePlaceOfTheLinkIsLeftAlone) {
    Cleanup file{TempPath("file")};
    std::ofstream(file.path) << "mine\n";
    // ChildProcess is used directly because no device line is expected. The run must end with
    // status 1 and leave the regular file's contents untouched.
    ChildProcess sim({SimBinary(), "--link", file.path});
    auto status = sim.WaitExit(5s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    std::ifstream in(file.path);
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "mine");
}

TEST(SimProcess, TheStateFileFollowsWrites) {
    Cleanup stateFile{TempPath("state")};
    RunningSim sim({"--lux", "12345", "--state-file", stateFile.path});
    ASSERT_FALSE(sim.device.empty());
    auto state = ReadStateFile(stateFile.path);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->address, 1);
    // Address 1 and the initial registers, with the fixed lux 12345 in register 0.
    EXPECT_EQ(state->registers,
              (std::vector<long>{12345, 466, 10000, 0, 20000, 813, 4065, 0, 30000, 1}));

    TestPort port(sim.device);
    // Function 06 writes one register: 0x0A01 with 0x2710 = 10000, then 0x0A02 with 7, then 0x0B00
    // with 2.
    port.Write(Hex("01 06 0A 01 27 10 C1 EE")); // range coefficient 10000, unchanged
    EXPECT_EQ(port.Read(8, 3s).size(), 8u);
    port.Write(Hex("01 06 0A 02 00 07 6A 10")); // offset 7
    EXPECT_EQ(port.Read(8, 3s).size(), 8u);
    port.Write(Hex("01 06 0B 00 00 02 0A 2F")); // address 2
    // The echo still carries address 1, the address the request was sent to.
    EXPECT_EQ(ToHex(port.Read(8, 3s)), "01 06 0B 00 00 02 0A 2F");
    // The log's state line comes after the file is written.
    ASSERT_TRUE(sim.process.WaitForLine("state address 2", 3s));
    state = ReadStateFile(stateFile.path);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->address, 2);
    // The offset written to 0x0A02 shows up at index 3 of the state's registers.
    EXPECT_EQ(state->registers[3], 7);
    sim.process.Signal(SIGTERM);
    EXPECT_TRUE(sim.process.WaitExit(5s));
}

TEST(SimProcess, FaultOptionsReachTheLine) {
    // --drop 2 drops the second reply. --corrupt-crc 3 alters the third, which differs from the
    // good reply only in its last CRC byte.
    RunningSim sim({"--lux", "12345", "--drop", "2", "--corrupt-crc", "3"});
    ASSERT_FALSE(sim.device.empty());
    TestPort port(sim.device);
    port.Write(Hex("FA 03 00 00 00 01 91 81"));
    EXPECT_EQ(ToHex(port.Read(7, 3s)), "01 03 02 30 39 6C 56");
    port.Write(Hex("FA 03 00 00 00 01 91 81"));
    EXPECT_TRUE(port.ReadAll(150ms).empty());
    port.Write(Hex("FA 03 00 00 00 01 91 81"));
    EXPECT_EQ(ToHex(port.Read(7, 3s)), "01 03 02 30 39 6C A9");
}

TEST(SimProcess, HangupAfterNRepliesThenRunsOnUntilEnded) {
    Cleanup link{TempPath("link")};
    RunningSim sim({"--hangup-after", "1", "--link", link.path});
    ASSERT_FALSE(sim.device.empty());
    TestPort port(sim.device);
    port.Write(Hex("FA 03 00 00 00 01 91 81"));
    EXPECT_EQ(port.Read(7, 3s).size(), 7u);
    port.Write(Hex("FA 03 00 00 00 01 91 81"));
    EXPECT_TRUE(port.WaitHangup(3s));
    EXPECT_TRUE(sim.process.WaitForLine("rx FA 03 00 00 00 01 91 81 -> hangup", 3s));
    // A false result after 100 ms shows the process outlived the hangup. It then still needs
    // SIGTERM to end, and ends cleanly.
    EXPECT_FALSE(sim.process.WaitExit(100ms)); // still running
    sim.process.Signal(SIGTERM);
    auto status = sim.process.WaitExit(5s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_FALSE(Exists(link.path));
}

TEST(SimProcess, HelpAndBadOptions) {
    ChildProcess help({SimBinary(), "--help"});
    const std::string usage = help.ReadToEnd(5s);
    EXPECT_NE(usage.find("Usage: px95r72-sim"), std::string::npos);
    EXPECT_NE(usage.find("--hangup-after"), std::string::npos);
    auto status = help.WaitExit(5s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);

    // Address 0 is rejected. Exit status 2 is what sets a bad option apart from --help (0) and the
    // refused link (1).
    ChildProcess bad({SimBinary(), "--address", "0"}, true);
    EXPECT_NE(bad.ReadToEnd(5s).find("bad value for --address"), std::string::npos);
    status = bad.WaitExit(5s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2);
}

} // namespace
