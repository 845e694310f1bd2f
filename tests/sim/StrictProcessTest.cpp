// The px95r72-sim executable with --strict-framing: on its pseudo-terminal, and behind TCP with
// several sensors, one of them muted through the mute file.

#include "SimTestSupport.h"
#include "TcpClient.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

TEST(SimStrictProcess, TheOptionIsInTheHelpAndFramesByLength) {
    ChildProcess help({SimBinary(), "--help"});
    EXPECT_NE(help.ReadToEnd(5s).find("--strict-framing"), std::string::npos);
    EXPECT_TRUE(help.WaitExit(5s));

    RunningSim sim({"--strict-framing", "--lux", "12345"});
    ASSERT_FALSE(sim.device.empty());
    TestPort port(sim.device);
    ASSERT_TRUE(port.IsOpen());
    // The tool's poll and a standard one in one burst: the 0x00 starts the second frame.
    port.Write(Hex("01 03 00 00 00 0A C5 CD 00 01 03 00 00 00 0A C5 CD"));
    EXPECT_EQ(ToHex(port.Read(25, 3s)),
              "01 03 14 30 39 01 D2 27 10 00 00 4E 20 03 2D 0F E1 00 00 75 30 00 01 88 72");
    EXPECT_TRUE(port.ReadAll(150ms).empty());
    EXPECT_TRUE(sim.process.WaitForLine("rx 00 01 03 00 00 00 0A C5 CD -> silent (bad CRC)", 3s));
    sim.process.Signal(SIGTERM);
    const auto status = sim.process.WaitExit(5s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

// A muted sensor is off the line: to the others its address is another device's, whose reply
// they wait for.
TEST(SimStrictProcess, AMutedSensorsAddressIsAnotherDevicesOverTcp) {
    Cleanup muteFile{TempPath("strict-mute")};
    WriteFileWhole(muteFile.path, "2\n");
    RunningSim sim({"--strict-framing", "--tcp", "0", "--address", "1,2", "--lux", "1000",
                    "--mute-file", muteFile.path});
    const auto port = TcpPortOf(sim.device);
    ASSERT_TRUE(port) << sim.device;
    TcpClient client(*port);
    ASSERT_TRUE(client.IsOpen());
    const std::string readAt1 = "01 03 00 00 00 01 84 0A";
    const std::string readAt2 = "02 03 00 00 00 01 84 39";
    const std::string reply1 = "01 03 02 03 E8 B8 FA"; // 1000
    const std::string reply2 = "02 03 02 04 4C FF 71"; // 1100

    client.Write(Hex(readAt2 + " " + readAt1));
    EXPECT_TRUE(client.ReadAll(200ms).empty());
    EXPECT_TRUE(sim.process.WaitForLine("rx " + readAt2 + " -> silent (muted)", 3s));
    EXPECT_TRUE(
        sim.process.WaitForLine("rx " + readAt1 + " -> silent (waiting for the reply of 2)", 3s));

    client.Write(Hex(readAt2));
    std::this_thread::sleep_for(30ms); // nobody replies: silence for longer than the frame gap
    client.Write(Hex(readAt1));
    EXPECT_EQ(ToHex(client.Read(7, 3s)), reply1);

    WriteFileWhole(muteFile.path, "");
    client.Write(Hex(readAt2 + " " + readAt1)); // sensor 2 is back: both are ours
    EXPECT_EQ(ToHex(client.Read(14, 3s)), reply2 + " " + reply1);
}

} // namespace
