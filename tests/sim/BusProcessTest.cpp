// The px95r72-sim executable with several sensors on its line: their own registers, the state
// file's blocks, the collision at 250, and sensors muted and back through the mute file.

#include "SimTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace {

TEST(SimBusProcess, SensorsAnswerApartWriteApartAndCollideAt250) {
    Cleanup stateFile{TempPath("bus-state")};
    RunningSim sim({"--address", "1,2,5-9", "--lux", "1000", "--state-file", stateFile.path});
    ASSERT_FALSE(sim.device.empty());
    auto states = ReadStates(stateFile.path);
    ASSERT_TRUE(states);
    std::vector<int> addresses;
    for (const SimState& state : *states) {
        addresses.push_back(state.address);
        EXPECT_EQ(state.registers[0], 1000 + 100 * (state.address - 1)) << state.address;
    }
    EXPECT_EQ(addresses, (std::vector<int>{1, 2, 5, 6, 7, 8, 9}));

    TestPort port(sim.device);
    port.Write(Hex("05 03 00 00 00 01 85 8E"));
    EXPECT_EQ(ToHex(port.Read(7, 3s)), "05 03 02 05 78 4A F6"); // 1400

    port.Write(Hex("02 06 0A 02 00 07 6A 23")); // offset 7 at sensor 2
    EXPECT_EQ(ToHex(port.Read(8, 3s)), "02 06 0A 02 00 07 6A 23");
    ASSERT_TRUE(sim.process.WaitForLine("state address 2 registers 1100 ", 3s));
    states = ReadStates(stateFile.path);
    ASSERT_TRUE(states);
    for (const SimState& state : *states)
        EXPECT_EQ(state.registers[3], state.address == 2 ? 7 : 0) << state.address;

    // Seven replies at once: the AND of 01 03 02 03 E8 B8 FA, 02 03 02 04 4C FF 71, ...
    port.Write(Hex("FA 03 00 00 00 01 91 81"));
    EXPECT_EQ(ToHex(port.Read(7, 3s)), "00 03 02 00 00 00 00");
    EXPECT_TRUE(sim.process.WaitForLine(
        "rx FA 03 00 00 00 01 91 81 -> tx 00 03 02 00 00 00 00 [collision at 250 (replies from "
        "1, 2, 5, 6, 7, 8, 9)]",
        3s));
}

TEST(SimBusProcess, AMutedSensorGoesSilentAndComesBack) {
    Cleanup muteFile{TempPath("mute")};
    RunningSim sim({"--address", "1,2", "--lux", "1000", "--mute-file", muteFile.path});
    ASSERT_FALSE(sim.device.empty());
    TestPort port(sim.device);
    const Bytes readAt2 = Hex("02 03 00 00 00 01 84 39");
    port.Write(readAt2); // no file yet: nobody muted
    EXPECT_EQ(ToHex(port.Read(7, 3s)), "02 03 02 04 4C FF 71");

    WriteFileWhole(muteFile.path, "2\n");
    port.Write(readAt2);
    EXPECT_TRUE(port.ReadAll(150ms).empty());
    EXPECT_TRUE(sim.process.WaitForLine("rx 02 03 00 00 00 01 84 39 -> silent (muted)", 3s));
    port.Write(Hex("FA 03 00 00 00 01 91 81")); // sensor 1 alone at 250: a clean reply
    EXPECT_EQ(ToHex(port.Read(7, 3s)), "01 03 02 03 E8 B8 FA");

    WriteFileWhole(muteFile.path, "");
    port.Write(readAt2);
    EXPECT_EQ(ToHex(port.Read(7, 3s)), "02 03 02 04 4C FF 71");

    // A file that does not parse mutes nobody, and says so.
    WriteFileWhole(muteFile.path, "2,x");
    port.Write(readAt2);
    EXPECT_EQ(ToHex(port.Read(7, 3s)), "02 03 02 04 4C FF 71");
    EXPECT_TRUE(sim.process.WaitForLine("mute file " + muteFile.path + ": bad address", 3s));
}

} // namespace
