// The tool on a real line: replies that do not answer the request never reach a field, requests
// never collide with replies, stray bytes move no address, and noise does not close the port.

#include "SimulatorFixture.h"

#include "exchange/MeasurementSink.h"

#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// The simulator's registers with the illuminance register fixed at 12345 and the decimal point 1:
// the current is 4 mA plus 16 mA over the display span for 1234.5 lux, in hundredths (4.66 mA).
const std::vector<std::uint16_t> kRegisters{12345, 466, 10000, 0, 20000, 813, 4065, 0, 30000, 1};
// The window once a reply is decoded.
const std::vector<std::string> kShown{"1234.5", "04.66", "10000", "0",     "20000",
                                      "813",    "4065",  "0",     "30000", "1"};

struct Recorder : MeasurementSink {
    std::vector<Measurement> seen;
    void MeasurementDecoded(const Measurement& m) override { seen.push_back(m); }
};

class LineTest : public SimulatorTest {
protected:
    // Cyclic polling every 50 ms for `span`; every look at the fields on the way must show the
    // sensor's values once the first reply is decoded.
    void PollCyclically(std::chrono::milliseconds span) {
        window->Controller().SetMeasurementSink(&recorder);
        Type(Field::txtTimerSet, "50");
        Click("cmdOneM");
        const auto until = std::chrono::steady_clock::now() + span;
        WaitFor(
            [&] {
                if (recorder.seen.size() >= 1 && Values() != kShown)
                    ++wrongLooks;
                ++looks;
                return std::chrono::steady_clock::now() >= until;
            },
            span + 1s);
        Click("cmdStopOnce");
        PumpFor(300ms); // the last reply under way
        window->Controller().SetMeasurementSink(nullptr);
    }

    // What the simulator said about its line: "collision" lines and frames answered.
    int SimLines(const std::string& word) {
        int count = 0;
        while (auto line = sim->process.ReadLine(50ms)) {
            simLog.push_back(*line);
        }
        for (const std::string& line : simLog)
            count += line.find(word) != std::string::npos ? 1 : 0;
        return count;
    }

    // The simulator's log around each collision, for the failure message.
    std::string Collisions() const {
        std::string text;
        for (std::size_t i = 0; i < simLog.size(); ++i)
            if (simLog[i].find("collision") != std::string::npos)
                for (std::size_t j = i >= 3 ? i - 3 : 0; j < std::min(simLog.size(), i + 2); ++j)
                    text += simLog[j] + "\n";
        return text;
    }

    Recorder recorder;
    int looks = 0;
    int wrongLooks = 0;
    std::vector<std::string> simLog;
};

// A sensor that takes 25 ms to answer is slower than the 50 ms interval (an exchange takes about
// 64 ms): it is polled as fast as it answers, every reply decoded, nothing shown wrong, and no
// poll ever talks over a reply.
TEST_F(LineTest, CyclicPollingOfASlowSensorShowsOnlyItsValues) {
    Start({"--half-duplex", "--turnaround", "25"});
    PollCyclically(3s);

    ASSERT_GE(recorder.seen.size(), 20u);
    for (const Measurement& m : recorder.seen)
        ASSERT_EQ(m.registers, kRegisters);
    EXPECT_EQ(wrongLooks, 0) << "of " << looks << " looks at the fields";
    EXPECT_EQ(Values(), kShown);
    EXPECT_EQ(SimLines("collision"), 0) << Collisions();
    // Polls that went out were answered and decoded. (Losses are the benchmark's figure: a machine
    // that holds the simulator up past the turnaround allowance loses a reply now and then.)
    const int polls = SimLines("rx 01 03");
    EXPECT_GE(static_cast<int>(recorder.seen.size()), polls - polls / 10) << polls << " polls";
}

struct Fault {
    const char* name;
    std::vector<std::string> args;
};

class LineFaultTest : public LineTest, public ::testing::WithParamInterface<Fault> {};

// Exception replies, corrupted CRCs and replies cut into pieces are counted and logged, and never
// reach a field.
TEST_P(LineFaultTest, FaultyRepliesNeverReachAField) {
    std::vector<std::string> args{"--half-duplex"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    Start(args);
    PollCyclically(2s);

    ASSERT_GE(recorder.seen.size(), 5u);
    for (const Measurement& m : recorder.seen)
        ASSERT_EQ(m.registers, kRegisters);
    EXPECT_EQ(wrongLooks, 0) << "of " << looks << " looks at the fields";
    EXPECT_EQ(SimLines("collision"), 0) << Collisions();
    EXPECT_GT(Events(), static_cast<int>(recorder.seen.size())) << "the faulty ones were counted";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LineFaultTest,
    ::testing::Values(Fault{"Exception", {"--exception", "2", "--exception-every", "3"}},
                      Fault{"CorruptedCrc", {"--corrupt-crc", "3"}},
                      Fault{"Split", {"--split", "30", "--split-pieces", "3"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The sensor refuses a write: its exception reply is shorter than the echo awaited, and still
// reaches the receive log when the line falls silent; the lamp says the write failed.
TEST_F(LineTest, AnExceptionReplyToAWriteReachesTheLog) {
    Start({"--exception", "2"});
    Type(Field::txtStationID, "1");
    Type(Field::txtValue2, "10000");
    window->ShowIndicator(Indicator::Busy);
    Click("cmdSet_0");
    ASSERT_TRUE(WaitFor([&] { return Text(Field::txtState) == " 01 86 02 C3 A1"; }))
        << Text(Field::txtState);
    EXPECT_EQ(window->ShownIndicator(), Indicator::NotConnected);
    EXPECT_EQ(Text(Field::txtStationID), "1");
}

// The tool against a peer of the test's own on a pseudo-terminal.
class PeerTest : public WindowFixture {
protected:
    void SetUp() override {
        Create();
        ASSERT_TRUE(port->PortOpen()) << port->LastError();
        Type(Field::txtStationID, "1");
    }
    void Type(Field field, const std::string& text) { window->SetText(field, text); }
    void Click(const char* name) { Find<QPushButton>(name)->click(); }
};

// Stray bytes after a parameter write are no echo: 设备地址 stays as typed.
TEST_F(PeerTest, StrayBytesAfterAWriteLeaveTheAddressAsTyped) {
    Type(Field::txtValue2, "10000");
    Click("cmdSet_0");
    EXPECT_EQ(ReadLine(com1, 8), (Bytes{0x01, 0x06, 0x0A, 0x01, 0x27, 0x10, 0xC1, 0xEE}));
    com1.Write({0x44, 0x06, 0x0A, 0x01, 0x27, 0x10, 0xC1, 0xEE});
    ASSERT_TRUE(WaitFor([&] { return !Text(Field::txtState).empty(); }));
    PumpFor(100ms);
    EXPECT_EQ(Text(Field::txtStationID), "1");
    EXPECT_EQ(Text(Field::txtSetID0), "1");
}

// An address that names no single device sends nothing, whichever button asks: "1.6" is not
// device 1 for the poll and device 2 for the write.
TEST_F(PeerTest, AnAddressOutsideTheBusSendsNothing) {
    Type(Field::txtValue2, "10000");
    for (const char* address : {"0.5", "256", "1.6", "0.6"}) {
        Type(Field::txtStationID, address);
        boxes.shown.clear();
        Click("comDoOnce");
        Click("cmdSet_0");
        Type(Field::txtTimerSet, "50");
        Click("cmdOneM");
        PumpFor(200ms);
        Click("cmdStopOnce");
        EXPECT_TRUE(ReadLine(com1, 1, 100ms).empty()) << address;
        ASSERT_GE(boxes.shown.size(), 3u) << address;
        for (const auto& box : boxes.shown)
            EXPECT_EQ(box.prompt, "你输入的设备地址有误，应该为1-250!") << address;
    }
}

// Stray bytes while idle make the serial events outnumber the polls; 单次 polls all the same.
TEST_F(PeerTest, SinglePollAfterStrayBytesSends) {
    com1.Write({0x01, 0x02, 0x03, 0x04, 0x05});
    PumpFor(100ms);
    for (int k = 1; k <= 4; ++k) {
        Click("comDoOnce");
        EXPECT_EQ(ReadLine(com1, 9, 2s).size(), 9u) << "click " << k;
        com1.Write({0x7F});
        PumpFor(80ms);
    }
}

// A peer that sends a byte every 2 ms for 10 s while the tool polls, cyclically and on clicks:
// the port stays open. A hang-up still closes the port: SimulatorTest.HungUp...
TEST_F(PeerTest, ANoisyLineLeavesThePortOpen) {
    Type(Field::txtTimerSet, "50");
    Click("cmdOneM");
    std::atomic<bool> stop{false};
    std::thread noise([&] {
        std::uint8_t next = 0;
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (!stop && std::chrono::steady_clock::now() < until) {
            com1.Write({next++});
            std::this_thread::sleep_for(2ms);
        }
    });
    std::size_t sent = 0;
    int clicks = 0;
    auto nextClick = std::chrono::steady_clock::now();
    WaitFor(
        [&] {
            sent += com1.ReadAvailable().size();
            if (std::chrono::steady_clock::now() >= nextClick && port->PortOpen()) {
                Click("comDoOnce");
                ++clicks;
                nextClick += 500ms;
            }
            return !port->PortOpen();
        },
        10s);
    stop = true;
    noise.join();
    Click("cmdStopOnce");
    EXPECT_TRUE(port->PortOpen()) << port->LastError();
    EXPECT_GE(sent / 9, static_cast<std::size_t>(clicks / 2)) << clicks << " clicks";
    EXPECT_TRUE(boxes.shown.empty());

    PumpFor(300ms);
    com1.ReadAvailable();
    Click("comDoOnce");
    EXPECT_EQ(ReadLine(com1, 9, 2s).size(), 9u);
}

} // namespace
