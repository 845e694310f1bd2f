// The whole tool against the simulated sensor: the real window (offscreen), the real QSerialPort
// and the simulator's pseudo-terminal line, driven through the widgets as a technician would.

#include "EventLoop.h"
#include "SimulatorFixture.h"

#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST_F(SimulatorTest, SinglePollShowsTheSensorsValuesAndTheReferenceCurrent) {
    Start();
    ASSERT_TRUE(PollOnce());
    // The first reply brings its own decimal point 1: no reading ten times too large.
    EXPECT_EQ(Values(), (std::vector<std::string>{"1234.5", "04.66", "10000", "0", "20000", "813",
                                                  "4065", "0", "30000", "1"}));
    EXPECT_EQ(Text(Field::txtCommand), "01 03 00 00 00 A C5 CD 00 ");
    EXPECT_EQ(Text(Field::txtState).size(), 75u);
    EXPECT_EQ(window->ShownIndicator(), Indicator::Connected);
    EXPECT_EQ(Events(), 1);
    EXPECT_EQ(Polls(), 1);

    ASSERT_TRUE(PollOnce());
    EXPECT_EQ(Text(Field::txtValue0), "1234.5");
    EXPECT_EQ(Text(Field::txtValue1), "04.66");
}

TEST_F(SimulatorTest, CyclicPollingKeepsPollingUntilStopped) {
    Start();
    Type(Field::txtTimerSet, "100");
    Click("cmdOneM");
    ASSERT_TRUE(WaitFor([&] { return Polls() >= 5 && Events() >= 5; }, std::chrono::seconds(10)))
        << "polls " << Polls() << ", events " << Events();
    EXPECT_EQ(Text(Field::txtValue8), "30000");

    Click("cmdStopOnce");
    PumpFor(std::chrono::milliseconds(150)); // a reply already under way may still come
    const int polls = Polls();
    PumpFor(std::chrono::milliseconds(400));
    EXPECT_EQ(Polls(), polls) << "no tick after stop";
}

TEST_F(SimulatorTest, SetWritesTheRowAndTheNextPollShowsIt) {
    Start();
    ASSERT_TRUE(PollOnce());
    Type(Field::txtValue8, "40000"); // display maximum, register 8
    const int events = Events();
    Click("cmdSet_6");
    // Right after a reply the write waits for the line to fall silent for a frame gap.
    ASSERT_TRUE(WaitFor([&] { return Text(Field::txtCommand) == "01 06 0A 07 9C 40 53 23 "; }));
    ASSERT_TRUE(WaitFor([&] {
        auto s = SensorState();
        return s && s->registers.size() == 10 && s->registers[8] == 40000;
    }));
    ASSERT_TRUE(WaitFor([&] { return Events() == events + 1; })) << "the echo";
    EXPECT_EQ(Text(Field::txtStationID), "1");

    Type(Field::txtValue8, "0");
    ASSERT_TRUE(PollOnce());
    EXPECT_EQ(Text(Field::txtValue8), "40000");
}

TEST_F(SimulatorTest, ReadAddressFillsTheAddressFields) {
    Start({"--address", "7"});
    Click("cmdReadAdd");
    EXPECT_EQ(Text(Field::txtCommand), "FA 03 00 00 00 01 91 81 ");
    ASSERT_TRUE(WaitFor([&] { return Text(Field::txtStationID) == "7"; }));
    EXPECT_EQ(Text(Field::txtSetID0), "7");

    // The next poll goes to the address found, and the sensor answers it.
    ASSERT_TRUE(PollOnce());
    EXPECT_EQ(Text(Field::txtValue2), "10000");
}

TEST_F(SimulatorTest, AddressChangeMovesTheSensor) {
    Start();
    Type(Field::txtSetID0, "1");
    Type(Field::txtSetID1, "9");
    // "执行" is never shown; it is still the window's button and takes a click from code.
    const int events = Events();
    Click("cmdChangeID");
    EXPECT_EQ(Text(Field::txtCommand), "01 06 0B 00 00 09 4B E8 ");
    ASSERT_TRUE(WaitFor([&] {
        auto s = SensorState();
        return s && s->address == 9;
    }));
    ASSERT_TRUE(WaitFor([&] { return Events() == events + 1; })) << "the echo";
    // The sensor's echo carries the new address in the value it wrote.
    EXPECT_EQ(Text(Field::txtSetID0), "9");
    EXPECT_EQ(Text(Field::txtStationID), "9");

    Type(Field::txtStationID, "1");
    EXPECT_FALSE(PollOnce(std::chrono::milliseconds(500))) << "the old address must be silent";
    EXPECT_EQ(window->ShownIndicator(), Indicator::Busy);

    Type(Field::txtStationID, "9");
    ASSERT_TRUE(PollOnce());
    EXPECT_EQ(Text(Field::txtValue8), "30000");
    EXPECT_EQ(window->ShownIndicator(), Indicator::Connected);
}

// Faults on the line never end the tool, and the poll after them is read as usual.
struct LineFault {
    const char* name;
    std::vector<std::string> args;
    bool secondPollAnswered; // the faulty reply is the second
};

class SimulatorFaultTest : public SimulatorTest, public ::testing::WithParamInterface<LineFault> {};

TEST_P(SimulatorFaultTest, TheToolRecovers) {
    Start(GetParam().args);
    ASSERT_TRUE(PollOnce());
    EXPECT_EQ(PollOnce(std::chrono::milliseconds(800)), GetParam().secondPollAnswered);
    ASSERT_TRUE(PollOnce());
    EXPECT_EQ(Text(Field::txtValue2), "10000");
    EXPECT_EQ(Text(Field::txtValue8), "30000");
    EXPECT_EQ(window->ShownIndicator(), Indicator::Connected);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SimulatorFaultTest,
    // Paced: after a poll that got no reply, a reply that completes sooner than its own bytes
    // take on the line is not taken for the next poll.
    ::testing::Values(LineFault{"Dropped", {"--drop", "2", "--paced"}, false},
                      // A reply with a bad CRC is counted and logged, and decoded never.
                      LineFault{"CorruptedCrc", {"--corrupt-crc", "2"}, true},
                      LineFault{"Split", {"--split", "40", "--split-pieces", "3"}, true},
                      // Pauses longer than any frame gap: one reply all the same.
                      LineFault{"SplitSlowly", {"--split", "60"}, true},
                      LineFault{"Delayed", {"--delay", "200"}, true},
                      LineFault{"Paced", {"--paced"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimulatorTest, HungUpLineClosesThePortOnceAndThePollSaysSo) {
    Start({"--hangup-after", "1"});
    ASSERT_TRUE(PollOnce());
    Click("comDoOnce");
    ASSERT_TRUE(WaitFor([&] { return !port->PortOpen(); }));
    PumpFor(std::chrono::milliseconds(200));
    EXPECT_EQ(Events(), 2) << "one event for the lost line, no flood";
    EXPECT_TRUE(boxes.shown.empty());

    Click("comDoOnce");
    ASSERT_EQ(boxes.Prompts(), std::vector<std::string>{"打开串口出错，请确定串口是否已被占用"});
    EXPECT_EQ(window->ShownIndicator(), Indicator::NotConnected);
    EXPECT_FALSE(State().PollEnabled);
}

} // namespace
