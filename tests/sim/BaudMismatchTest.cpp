// A tool at another baud rate than the sensor's gets no answer on the pseudo-terminal: the rule,
// the rate as the master side reads it, and the built simulator.

#include "LineSpeed.h"
#include "SimTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <pty.h>
#include <unistd.h>

namespace {

TEST(LineSpeed, AnyOtherRateIsAMismatchButNoRateIsNone) {
    struct Case {
        int tool;
        int sim;
        bool mismatch;
    };
    for (const Case& c :
         {Case{9600, 9600, false}, Case{19200, 9600, true}, Case{9600, 19200, true},
          Case{38400, 9600, true}, Case{250000, 250000, false}, Case{0, 9600, false}})
        EXPECT_EQ(IsBaudMismatch(c.tool, c.sim), c.mismatch) << c.tool << " vs " << c.sim;
}

// The simulator relies on Linux reporting the slave's termios on the master side.
TEST(LineSpeed, TheMasterSideReadsTheRateTheToolSetOnTheSlave) {
    int master = -1;
    int slave = -1;
    char name[PATH_MAX] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    {
        TestPort tool(name);
        ASSERT_TRUE(tool.SetSpeed(19200));
        EXPECT_EQ(TerminalBaud(master), 19200);
        ASSERT_TRUE(tool.SetSpeed(2400));
        EXPECT_EQ(TerminalBaud(master), 2400);
    }
    // Any rate, not only the B-constants; and it stays when the tool closes the device.
    ASSERT_TRUE(SetTerminalBaud(slave, 250000));
    EXPECT_EQ(TerminalBaud(master), 250000);
    EXPECT_FALSE(TerminalBaud(-1));
    ::close(slave);
    ::close(master);
}

TEST(SimBaudProcess, ARequestAtAnotherRateIsNoiseUntilTheRatesAgree) {
    RunningSim sim({"--lux", "12345"}); // 9600 baud
    ASSERT_FALSE(sim.device.empty());
    const Bytes addressRead = Hex("FA 03 00 00 00 01 91 81");
    TestPort port(sim.device); // opened raw without a rate: the simulator's own
    port.Write(addressRead);
    EXPECT_EQ(ToHex(port.Read(7, 3s)), "01 03 02 30 39 6C 56");

    ASSERT_TRUE(port.SetSpeed(19200));
    port.Write(addressRead);
    EXPECT_TRUE(port.ReadAll(150ms).empty());
    EXPECT_TRUE(sim.process.WaitForLine(
        "rx FA 03 00 00 00 01 91 81 -> silent (baud mismatch 19200 != 9600)", 3s));

    ASSERT_TRUE(port.SetSpeed(9600));
    port.Write(addressRead);
    EXPECT_EQ(ToHex(port.Read(7, 3s)), "01 03 02 30 39 6C 56");
}

TEST(SimBaudProcess, ARateOutsideTheStandardOnesIsTheDevicesRateFromTheStart) {
    RunningSim sim({"--baud", "250000", "--lux", "12345"});
    ASSERT_FALSE(sim.device.empty());
    TestPort port(sim.device);
    port.Write(Hex("FA 03 00 00 00 01 91 81"));
    EXPECT_EQ(ToHex(port.Read(7, 3s)), "01 03 02 30 39 6C 56");
}

} // namespace
