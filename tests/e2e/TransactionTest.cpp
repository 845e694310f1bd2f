// Requests as transactions on the real window and line: a request goes out only on the port it
// was made for, a reply is laid out by the request it answers and taken once, one measurement
// feeds the fields, the chart and the file, and neither noise, a slow sensor nor hasty clicks
// stop or pile up polling.

#include "EventLoop.h"
#include "SimulatorFixture.h"
#include "exchange/MeasurementSink.h"
#include "trendwindow/TrendFeature.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What the window shows for the simulator's registers with the illuminance fixed at 12345.
const std::vector<std::string> kShown{"1234.5", "04.66", "10000", "0",     "20000",
                                      "813",    "4065",  "0",     "30000", "1"};
// The worked example's poll and reply.
const Bytes kPoll{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD, 0x00};
const Bytes kReply{0x01, 0x03, 0x14, 0x30, 0x39, 0x04, 0xD2, 0x27, 0x10, 0x00, 0x00, 0x00, 0x00,
                   0x03, 0x20, 0x0F, 0xA0, 0x00, 0x00, 0x75, 0x30, 0x00, 0x01, 0xD2, 0x03};

std::string FileText(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The lines of a recording after its byte-order mark, each of which must end in CRLF.
std::vector<std::string> WholeLines(const std::string& text, bool* allWhole) {
    std::vector<std::string> lines;
    std::size_t at = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    for (std::size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(text.substr(at, end - at));
    *allWhole = at == text.size();
    return lines;
}

const std::regex kCsvLine(
    R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d,1,1234\.5,04\.66,12345 466 10000 0 20000 813 4065 0 30000 1)");

struct Measurements : MeasurementSink {
    std::vector<Measurement> seen;
    void MeasurementDecoded(const Measurement& m) override { seen.push_back(m); }
};

class TransactionOnTheLine : public SimulatorTest {
protected:
    void TearDown() override {
        trend.reset();
        SimulatorTest::TearDown();
    }
    void AddTrend() { trend = std::make_unique<TrendFeature>(*window); }

    std::unique_ptr<TrendFeature> trend;
    QTemporaryDir dir;
};

// A poll that gets no answer, 设置 30 ms later (it waits for the line), then COM2 chosen: the write
// was made for COM1 and goes out on neither port; the receive log says it was not sent.
TEST_F(TransactionOnTheLine, AWaitingWriteGoesOutOnNoOtherPort) {
    const std::string secondState = TempPath("state2");
    RunningSim second({"--lux", "12345", "--state-file", secondState});
    ASSERT_FALSE(second.device.empty());
    MapPort(2, second.device);
    Start({"--drop", "1"});
    Type(Field::txtValue2, "20000");

    Click("comDoOnce");
    PumpFor(30ms);
    Click("cmdSet_0");
    window->SetListIndex(List::Combo1, 1); // COM2, as a user's choice
    PumpFor(1500ms);

    EXPECT_EQ(SensorState()->registers.at(2), 10000);
    const auto other = ReadStateFile(secondState);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->registers.at(2), 10000);
    EXPECT_EQ(Text(Field::txtState), "未发送（串口已更改）：01 06 0A 01 4E 20 EF AA ");
    std::remove(secondState.c_str());
}

// A poll of register 0 answered after its allowance, 起始地址 changed to 3 meanwhile: the reply
// fills the fields of its own request's registers.
TEST_F(TransactionOnTheLine, ALateReplyIsLaidOutByItsOwnRequest) {
    Start({"--delay", "300"});
    Click("comDoOnce");
    Type(Field::txtStartID, "3");
    ASSERT_TRUE(WaitFor([&] { return Events() == 1; }, 3s));
    EXPECT_EQ(Values(), kShown);
}

// A poll from register 3 carries no illuminance: its fields change, and the chart gets no point.
TEST_F(TransactionOnTheLine, APollWithoutRegisterZeroAddsNoTrendPoint) {
    Start();
    AddTrend();
    Type(Field::txtStartID, "3");
    Type(Field::txtDataLength, "3");
    for (Field field : {Field::txtValue0, Field::txtValue1, Field::txtValue3, Field::txtValue5})
        Type(field, "x");
    ASSERT_TRUE(PollOnce());
    EXPECT_EQ(Text(Field::txtValue3), "0");
    EXPECT_EQ(Text(Field::txtValue5), "813");
    EXPECT_EQ(Text(Field::txtValue0), "x");
    EXPECT_EQ(Text(Field::txtValue1), "x");
    EXPECT_TRUE(trend->Buffer().Empty());
}

// A sensor that answers 150 ms after each request, polled every 50 ms: the tool learns its pace
// and reads it within 2 s, and after that no request talks over a reply.
TEST_F(TransactionOnTheLine, ASlowSensorIsReadAtItsOwnPace) {
    Start({"--half-duplex", "--turnaround", "150"});
    Measurements measurements;
    window->Controller().SetMeasurementSink(&measurements);
    Type(Field::txtTimerSet, "50");
    Click("cmdOneM");
    ASSERT_TRUE(WaitFor([&] { return !measurements.seen.empty(); }, 2s)) << "nothing decoded";

    std::vector<std::string> log;
    const auto collisions = [&] {
        while (auto line = sim->process.ReadLine(20ms))
            log.push_back(*line);
        int count = 0;
        for (const std::string& line : log)
            count += line.find("collision") != std::string::npos ? 1 : 0;
        return count;
    };
    const int before = collisions();
    const std::size_t decoded = measurements.seen.size();
    PumpFor(2s);
    Click("cmdStopOnce");
    PumpFor(400ms);
    window->Controller().SetMeasurementSink(nullptr);

    EXPECT_EQ(collisions(), before);
    EXPECT_GE(measurements.seen.size(), decoded + 6) << "about five exchanges a second";
    EXPECT_EQ(Values(), kShown);
}

// The tool against a peer of the test's own on a pseudo-terminal.
class TransactionWithAPeer : public WindowFixture {
protected:
    void SetUp() override {
        Create();
        ASSERT_TRUE(port->PortOpen()) << port->LastError();
    }
    void TearDown() override {
        trend.reset();
        WindowFixture::TearDown();
    }
    void Click(const char* name) { Find<QPushButton>(name)->click(); }

    std::unique_ptr<TrendFeature> trend;
    QTemporaryDir dir;
};

// The reply comes twice (a repeater, a peer that retries): the first reply after start-up shows
// 1234.5 and 04.66, and it is one point and one line, carrying 1234.5.
TEST_F(TransactionWithAPeer, ARepeatedReplyIsOnePointAndOneLine) {
    trend = std::make_unique<TrendFeature>(*window);
    const QString path = dir.filePath(QStringLiteral("log.csv"));
    ASSERT_TRUE(trend->StartRecording(path));

    Click("comDoOnce");
    ASSERT_EQ(ReadLine(com1, 9), kPoll);
    com1.Write(kReply);
    ASSERT_TRUE(WaitFor([&] { return window->Caption(Label::lblErrCounter) == "1"; }));
    PumpFor(80ms);
    com1.Write(kReply);
    ASSERT_TRUE(WaitFor([&] { return window->Caption(Label::lblErrCounter) == "2"; }));
    trend->StopRecording();

    EXPECT_EQ(Text(Field::txtValue0), "1234.5");
    EXPECT_EQ(Text(Field::txtValue1), "04.66");
    ASSERT_EQ(trend->Buffer().Size(), 1u);
    EXPECT_EQ(trend->Buffer().At(0).illuminance, 1234.5);
    EXPECT_EQ(trend->Buffer().At(0).current, 4.66);
    bool whole = false;
    const auto lines = WholeLines(FileText(path), &whole);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(whole);
    const std::regex form(
        R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d,1,1234\.5,04\.66,12345 1234 10000 0 0 800 4000 0 30000 1)");
    EXPECT_TRUE(std::regex_match(lines[1], form)) << lines[1];
}

// 关闭串口, 读地址 (nothing goes out on a closed port), 打开串口, then stray bytes that look like
// an address reply: they answer no request, and the next write still goes to device 1.
TEST_F(TransactionWithAPeer, BytesAfterARequestThatWasNotSentMoveNoAddress) {
    Click("Command1");
    Click("cmdReadAdd");
    Click("cmdCom");
    ASSERT_TRUE(port->PortOpen());
    com1.Write({0x05, 0x03, 0x02, 0x00, 0x05, 0x89, 0x87});
    ASSERT_TRUE(WaitFor([&] { return Text(Field::txtState) == " 05 03 02 00 05 89 87"; }));
    EXPECT_EQ(Text(Field::txtStationID), "1");
    EXPECT_EQ(Text(Field::txtSetID0), "1");

    window->SetText(Field::txtValue2, "10000");
    Click("cmdSet_0");
    EXPECT_EQ(ReadLine(com1, 8), (Bytes{0x01, 0x06, 0x0A, 0x01, 0x27, 0x10, 0xC1, 0xEE}));
}

// Five clicks of 单次 on a silent sensor, then 关闭串口: one poll went out, one waited and is
// dropped with a note below the empty receive log; no message box comes from the clicks. The next
// click reports the closed port once.
TEST_F(TransactionWithAPeer, ClicksOnASilentSensorThenCloseGiveNoPileOfBoxes) {
    window->SetListIndex(List::Combo2, 0); // 2400 baud: a poll takes long on the line
    for (int k = 0; k < 5; ++k)
        Click("comDoOnce");
    EXPECT_EQ(ReadLine(com1, 18, 200ms).size(), 9u);
    Click("Command1");
    PumpFor(1s);
    EXPECT_TRUE(ReadLine(com1, 1, 100ms).empty());
    EXPECT_TRUE(boxes.shown.empty());
    // The poll that waited is the one that went out, in the form the send log shows it.
    EXPECT_EQ(Text(Field::txtCommand), "01 03 00 00 00 A C5 CD 00 ");
    EXPECT_EQ(Text(Field::txtState), "未发送（串口已关闭）：" + Text(Field::txtCommand));

    Click("comDoOnce");
    EXPECT_EQ(boxes.Prompts(), std::vector<std::string>{"打开串口出错，请确定串口是否已被占用"});
}

// 2 s of noise while polling every second: the next poll after the noise comes within one
// interval of its end (the old tick throttle counted the noise's events and skipped polls for
// half a minute).
TEST_F(TransactionWithAPeer, NoiseDoesNotDelayPollingAfterItEnds) {
    window->SetText(Field::txtTimerSet, "1000");
    Click("cmdOneM");
    std::atomic<bool> noisy{true};
    Clock::time_point noiseEnd{};
    std::thread noise([&] {
        std::uint8_t next = 0x41;
        const auto until = Clock::now() + 2s;
        while (Clock::now() < until) {
            com1.Write({next++});
            std::this_thread::sleep_for(2ms);
        }
        noiseEnd = Clock::now();
        noisy = false;
    });

    // The peer answers every poll it sees; the noise garbles the replies while it lasts.
    std::vector<Clock::time_point> polls;
    Bytes heard;
    WaitFor(
        [&] {
            const Bytes more = com1.ReadAvailable();
            heard.insert(heard.end(), more.begin(), more.end());
            if (heard.size() >= kPoll.size()) {
                if (Bytes(heard.begin(), heard.begin() + 9) == kPoll) {
                    polls.push_back(Clock::now());
                    com1.Write(kReply);
                }
                heard.clear();
            }
            return !noisy && !polls.empty() && polls.back() > noiseEnd;
        },
        6s);
    noise.join();
    Click("cmdStopOnce");

    ASSERT_FALSE(polls.empty());
    ASSERT_GT(polls.back(), noiseEnd) << "no poll after the noise";
    // One interval, and a little for the timer and the event loop.
    EXPECT_LT(polls.back() - noiseEnd, 1100ms);
}

// The disk fills in the middle of a line: the line is cut off, the message gives the system's
// reason, and a new recording to the same file goes on with whole lines.
TEST_F(TransactionOnTheLine, ARecordingCutShortAndRestartedHoldsOnlyWholeLines) {
    Start();
    AddTrend();
    const QString path = dir.filePath(QStringLiteral("log.csv"));
    ASSERT_TRUE(trend->StartRecording(path));
    ASSERT_TRUE(PollOnce());
    const std::size_t size = FileText(path).size();

    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit full = saved;
    full.rlim_cur = static_cast<rlim_t>(size + 20); // room for part of the next line
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    const bool polled = PollOnce();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    ASSERT_TRUE(polled);

    ASSERT_TRUE(WaitFor([&] { return !boxes.shown.empty(); }));
    EXPECT_NE(boxes.shown[0].prompt.find(std::strerror(EFBIG)), std::string::npos)
        << boxes.shown[0].prompt;
    EXPECT_FALSE(trend->Recording());

    ASSERT_TRUE(trend->StartRecording(path));
    ASSERT_TRUE(PollOnce());
    ASSERT_TRUE(PollOnce());
    trend->StopRecording();

    bool whole = false;
    const auto lines = WholeLines(FileText(path), &whole);
    EXPECT_TRUE(whole);
    ASSERT_EQ(lines.size(), 4u) << FileText(path);
    EXPECT_EQ(lines[0], "时间,地址,光照度,参考电流(mA),寄存器");
    for (std::size_t i = 1; i < lines.size(); ++i)
        EXPECT_TRUE(std::regex_match(lines[i], kCsvLine)) << lines[i];
}

} // namespace
