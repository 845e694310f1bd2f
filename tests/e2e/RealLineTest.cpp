// The window on lines as real sensors make them: a sensor slower than its allowance, a write the
// sensor refuses or never echoes, a click after the address was edited, and the standard poll
// for a bus shared with devices that frame by length.

#include "EventLoop.h"
#include "SimulatorFixture.h"
#include "exchange/MeasurementSink.h"
#include "trendwindow/TrendFeature.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The simulator's registers with the illuminance fixed at 12345.
const std::vector<long> kRegisters{12345, 466, 10000, 0, 20000, 813, 4065, 0, 30000, 1};

std::vector<std::string> CsvLines(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class RealLine : public SimulatorTest {
protected:
    void TearDown() override {
        trend.reset();
        SimulatorTest::TearDown();
    }

    std::unique_ptr<TrendFeature> trend;
    QTemporaryDir dir;
};

// A sensor that answers 150 ms after each request, polled every 50 ms for 8 registers while
// 起始地址 moves between 0, 1 and 2: no reply is ever taken for the poll after its own, so every
// recorded line carries the illuminance and every field ends showing its own register.
TEST_F(RealLine, ASlowSensorsLateRepliesNeverFillTheNextPollsFields) {
    Start({"--paced", "--turnaround", "150"});
    Type(Field::txtValue9, "1"); // the sensor's decimal point, for replies without register 9
    trend = std::make_unique<TrendFeature>(*window);
    const QString path = dir.filePath(QStringLiteral("slow.csv"));
    ASSERT_TRUE(trend->StartRecording(path));
    Type(Field::txtTimerSet, "50");
    Type(Field::txtDataLength, "8");
    Click("cmdOneM");

    for (int change = 0; change < 16; ++change) {
        const int first = change % 3;
        Type(Field::txtStartID, std::to_string(first));
        PumpFor(first == 0 ? 900ms : 450ms);
    }
    Click("cmdStopOnce");
    PumpFor(600ms);
    trend->StopRecording();

    const std::vector<std::string> lines = CsvLines(path);
    ASSERT_GT(lines.size(), 6u) << "too few polls with register 0 answered";
    // The current needs the display span, registers 7 and 8: until a poll from 1 or 2 has read
    // register 8 it stays empty, and from then on every reading has it, from the span last read.
    bool spanRead = false;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        spanRead = spanRead || lines[i].find(",1,1234.5,04.66,") != std::string::npos;
        const char* expected = spanRead ? ",1,1234.5,04.66,12345 466 10000 0 20000 813 4065 0"
                                        : ",1,1234.5,,12345 466 10000 0 20000 813 4065 0";
        EXPECT_NE(lines[i].find(expected), std::string::npos) << lines[i];
    }
    EXPECT_TRUE(spanRead) << "no reading after the span was read";

    // The last start was 0 (change 15): the illuminance, and register n in txtValue(n) for the
    // parameters read.
    EXPECT_EQ(Text(Field::txtValue0), "1234.5");
    for (int k = 2; k < 8; ++k)
        EXPECT_EQ(Text(*txtValue(k)), std::to_string(kRegisters[static_cast<std::size_t>(k)])) << k;
}

struct WriteCase {
    const char* name;
    std::vector<std::string> simArgs;
    bool muted; // the sensor is off the line
    Indicator shown;
    long register2; // after the write of 20000
};

class WriteOutcomeOnTheLine : public RealLine, public ::testing::WithParamInterface<WriteCase> {};

// 设置 shows what the sensor did with the write: Connected for its echo, NotConnected for a
// refusal (an exception reply) or no echo at all; the value typed stays in its field.
TEST_P(WriteOutcomeOnTheLine, ShowsOnTheLamp) {
    const WriteCase& c = GetParam();
    const std::string mute = TempPath("mute");
    std::vector<std::string> args = c.simArgs;
    if (c.muted) {
        std::ofstream(mute) << "1\n";
        args.insert(args.end(), {"--mute-file", mute});
    }
    Start(args);
    Type(Field::txtValue2, "20000");
    Click("cmdSet_0");
    EXPECT_EQ(window->ShownIndicator(), Indicator::Busy);
    EXPECT_TRUE(WaitFor([&] { return window->ShownIndicator() != Indicator::Busy; }, 3s));
    PumpFor(200ms);
    EXPECT_EQ(window->ShownIndicator(), c.shown);
    EXPECT_EQ(Text(Field::txtValue2), "20000");
    EXPECT_EQ(SensorState()->registers.at(2), c.register2);
    std::remove(mute.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Sensors, WriteOutcomeOnTheLine,
    ::testing::Values(WriteCase{"Echoed", {}, false, Indicator::Connected, 20000},
                      WriteCase{
                          "Refused", {"--exception", "2"}, false, Indicator::NotConnected, 20000},
                      WriteCase{"Unanswered", {}, true, Indicator::NotConnected, 10000}),
    [](const auto& info) { return std::string(info.param.name); });

// 单次 while a poll waits for a slow sensor, after 设备地址 was changed to the other sensor: the
// poll that goes out is the one the fields ask for now.
TEST_F(RealLine, AClickAfterAnAddressEditPollsTheNewAddress) {
    Start({"--address", "1,5", "--delay", "300"});
    Click("comDoOnce");
    PumpFor(20ms);
    Click("comDoOnce"); // waits for the line
    Type(Field::txtStationID, "5");
    Click("comDoOnce");
    ASSERT_TRUE(WaitFor([&] { return Text(Field::txtCommand).starts_with("05 03"); }, 3s))
        << Text(Field::txtCommand);
    ASSERT_TRUE(WaitFor([&] { return Text(Field::txtValue0) == "1274.5"; }, 3s))
        << "sensor 5 reads 100 x 4 more than sensor 1";
    PumpFor(500ms);
    EXPECT_TRUE(Text(Field::txtCommand).starts_with("05 03")) << "a poll of 1 went out after";
}

// The window's poll is the sensor's 9 bytes; with the standard poll, 8, and both are answered.
TEST_F(RealLine, TheStandardPollSendsEightBytes) {
    Start();
    ASSERT_TRUE(PollOnce());
    EXPECT_EQ(Text(Field::txtCommand), "01 03 00 00 00 A C5 CD 00 ");
    window->Controller().SetStandardPoll(true);
    ASSERT_TRUE(PollOnce());
    EXPECT_EQ(Text(Field::txtCommand), "01 03 00 00 00 A C5 CD ");
    EXPECT_EQ(Text(Field::txtValue0), "1234.5");
    const auto logged = sim->process.WaitForLine("rx 01 03 00 00 00 0A C5 CD ->", 2s);
    ASSERT_TRUE(logged) << "the simulator did not log the 8-byte poll";
}

// On a simulator that frames as a standard slave does, half duplex: the 9-byte poll leaves its
// ninth byte to be dropped as a cut frame before each next request; the standard poll leaves
// nothing, and every poll of 循环 is answered either way when the polls are this far apart.
TEST_F(RealLine, AStrictSlaveDropsTheNinthByteAndNothingOfTheStandardPoll) {
    for (const bool standard : {false, true}) {
        SCOPED_TRACE(standard ? "standard" : "9 bytes");
        Start({"--strict-framing", "--half-duplex"});
        window->Controller().SetStandardPoll(standard);
        int decoded = 0;
        struct Count : MeasurementSink {
            int* n;
            void MeasurementDecoded(const Measurement&) override { ++*n; }
        } count;
        count.n = &decoded;
        window->Controller().SetMeasurementSink(&count);
        Type(Field::txtTimerSet, "100");
        Click("cmdOneM");
        PumpFor(1500ms);
        Click("cmdStopOnce");
        PumpFor(300ms);
        window->Controller().SetMeasurementSink(nullptr);

        const int polls = std::stoi(window->Caption(Label::lblCounter)) - 1;
        EXPECT_GE(polls, 10);
        EXPECT_EQ(decoded, polls);
        int cut = 0;
        while (const auto line = sim->process.ReadLine(200ms))
            cut += line->find("cut short") != std::string::npos;
        EXPECT_EQ(cut > 0, !standard) << cut << " frames cut short";
        TearDown();
    }
}

} // namespace
