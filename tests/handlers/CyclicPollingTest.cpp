#include "control/CyclicPolling.h"

#include "control/SinglePoll.h"

#include "TestForm.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

const char* const kNotNumber = "你输入的定时时长格式有误，应该为数字，值范围为100-60000!";
const char* const kOutOfRange = "你输入的定时时长格式有误，应该为数字，值范围为50-60000!";

// A one-register reply: address 1, function 3, two data bytes, CRC.
const Bytes kOneRegisterReply{0x01, 0x03, 0x02, 0x00, 0x7B, 0xF8, 0x67};

// Start-up fields, port open, and a sensor that answers each poll through OnComm.
class CyclicPollingTest : public ::testing::Test {
protected:
    void SetUp() override {
        t.comm.SetOnComm([this] { t.session.OnComm(); });
        t.view.SetText(Field::txtStationID, "1");
        t.view.SetText(Field::txtDataLength, "10");
        t.comm.SetPortOpen(true);
    }

    void SetCounters(const std::string& attempts, const std::string& events, int replyCount) {
        t.view.SetCaption(Label::lblCounter, attempts);
        t.view.SetCaption(Label::lblErrCounter, events);
        t.state.ReplyCount = replyCount;
    }

    void ExpectCounters(const std::string& attempts, const std::string& events, int replyCount) {
        EXPECT_EQ(t.view.Caption(Label::lblCounter), attempts);
        EXPECT_EQ(t.view.Caption(Label::lblErrCounter), events);
        EXPECT_EQ(t.state.ReplyCount, replyCount);
    }

    // The sensor answers a one-register poll, and the line falls silent after it.
    void Answer() {
        t.comm.Deliver(kOneRegisterReply);
        t.FreeLine();
    }

    TestForm t;
};

struct IntervalCase {
    const char* text;
    const char* message; // nullptr: accepted
    int interval;
};

class CyclicPollingInterval : public CyclicPollingTest,
                              public ::testing::WithParamInterface<IntervalCase> {};

// The counters restart before the interval is examined, so also when the start is refused.
TEST_P(CyclicPollingInterval, ChecksTheFlooredIntervalAndSetsTheRoundedOne) {
    const IntervalCase& c = GetParam();
    t.view.SetText(Field::txtTimerSet, c.text);
    SetCounters("17", "23", 23);
    t.state.PollEnabled = false;

    StartCyclicPolling(t.form);

    ExpectCounters("1", "1", 1);
    EXPECT_TRUE(t.comm.sent.empty()); // the first poll comes with the first tick
    if (c.message) {
        EXPECT_EQ(t.boxes.Prompts(), std::vector<std::string>{c.message});
        EXPECT_EQ(t.boxes.shown[0].title, "");
        EXPECT_EQ(t.boxes.shown[0].icon, MessageIcon::None);
        EXPECT_FALSE(t.state.PollEnabled);
        EXPECT_EQ(t.timer.Interval(), 0);
    } else {
        EXPECT_TRUE(t.boxes.shown.empty());
        EXPECT_TRUE(t.state.PollEnabled);
        EXPECT_EQ(t.timer.Interval(), c.interval);
        EXPECT_TRUE(t.timer.Enabled());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Intervals, CyclicPollingInterval,
    ::testing::Values(IntervalCase{"", kNotNumber, 0}, IntervalCase{"abc", kNotNumber, 0},
                      IntervalCase{"1000ms", kNotNumber, 0}, IntervalCase{"49.9", kOutOfRange, 0},
                      IntervalCase{"-100", kOutOfRange, 0}, IntervalCase{"50", nullptr, 50},
                      IntervalCase{"50.5", nullptr, 50}, IntervalCase{"1000", nullptr, 1000},
                      IntervalCase{"60000", nullptr, 60000},
                      IntervalCase{"60000.6", nullptr, 60001},
                      IntervalCase{"60001", kOutOfRange, 0}));

TEST_F(CyclicPollingTest, RefusedStartLeavesARunningTimerTicking) {
    t.view.SetText(Field::txtTimerSet, "500");
    StartCyclicPolling(t.form);
    t.view.SetText(Field::txtTimerSet, "10");

    StartCyclicPolling(t.form);

    EXPECT_EQ(t.timer.Interval(), 500);
    EXPECT_TRUE(t.timer.Enabled());
    EXPECT_TRUE(t.state.PollEnabled);
}

// The first tick finds both counters at 1; each answered poll counts one event and one attempt.
TEST_F(CyclicPollingTest, TicksPollAndRestartWhilePollingAppliesTheNewInterval) {
    t.view.SetText(Field::txtDataLength, "1");
    StartCyclicPolling(t.form);
    for (int tick = 0; tick < 3; ++tick) {
        TimerTick(t.form);
        Answer();
    }
    ASSERT_EQ(t.comm.sent.size(), 3U);
    ExpectCounters("4", "4", 4);
    EXPECT_EQ(t.view.Text(Field::txtValue0), "123");

    t.view.SetText(Field::txtTimerSet, "250");
    StartCyclicPolling(t.form);

    ExpectCounters("1", "1", 1);
    EXPECT_EQ(t.timer.Interval(), 250);
    EXPECT_TRUE(t.timer.Enabled());
    TimerTick(t.form);
    EXPECT_EQ(t.comm.sent.size(), 4U);
    EXPECT_EQ(t.view.Caption(Label::lblCounter), "2");
}

TEST_F(CyclicPollingTest, StopDisablesTheTimerAndNothingElse) {
    StartCyclicPolling(t.form);
    TimerTick(t.form);
    t.view.ShowIndicator(Indicator::Busy);

    StopCyclicPolling(t.form);

    EXPECT_FALSE(t.timer.Enabled());
    EXPECT_EQ(t.timer.Interval(), 1000);
    EXPECT_TRUE(t.state.PollEnabled);
    ExpectCounters("2", "1", 1);
    EXPECT_TRUE(t.line.awaited); // the tick's poll still waits for its reply
    EXPECT_EQ(t.view.ShownIndicator(), Indicator::Busy);

    // "单次" still polls; a later start resumes.
    t.FreeLine();
    SinglePoll(t.form);
    EXPECT_EQ(t.comm.sent.size(), 2U);
    StartCyclicPolling(t.form);
    EXPECT_TRUE(t.timer.Enabled());
}

TEST_F(CyclicPollingTest, TickRepairsARegisterCountThatIsNoNumberAndPollsOneRegister) {
    t.state.PollEnabled = true;
    t.view.SetText(Field::txtDataLength, "ten");

    TimerTick(t.form);

    EXPECT_EQ(t.view.Text(Field::txtDataLength), "1");
    ASSERT_EQ(t.comm.sent.size(), 1U);
    EXPECT_EQ(t.comm.sent[0], (Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A, 0x00}));
    EXPECT_EQ(t.comm.RThreshold(), 7);
    EXPECT_TRUE(t.boxes.shown.empty());
}

TEST_F(CyclicPollingTest, IdleTickRepairsButDoesNotPoll) {
    t.state.PollEnabled = false;
    t.view.SetText(Field::txtDataLength, "");
    SetCounters("70000", "3", 3);

    TimerTick(t.form);

    EXPECT_EQ(t.view.Text(Field::txtDataLength), "1");
    ExpectCounters("0", "0", 0);
    EXPECT_TRUE(t.comm.sent.empty());
    EXPECT_EQ(t.comm.calls, std::vector<std::string>{"PortOpen=1"}); // the opening in SetUp
}

// The port closes under a running timer: one message, then idle ticks without messages.
TEST_F(CyclicPollingTest, ClosedPortIsReportedOnceThenTicksIdle) {
    StartCyclicPolling(t.form);
    t.comm.SetPortOpen(false);

    for (int tick = 0; tick < 3; ++tick)
        TimerTick(t.form);

    EXPECT_EQ(t.boxes.Prompts(), std::vector<std::string>{"打开串口出错，请确定串口是否已被占用"});
    EXPECT_FALSE(t.state.PollEnabled);
    EXPECT_EQ(t.view.ShownIndicator(), Indicator::NotConnected);
    EXPECT_EQ(t.view.Caption(Label::lblCounter), "2");
}

// A failing check of the poll leaves PollEnabled, so its message comes at every tick.
TEST_F(CyclicPollingTest, AFailingFieldCheckRepeatsItsMessageEachTick) {
    StartCyclicPolling(t.form);
    t.view.SetText(Field::txtDataLength, "11");

    TimerTick(t.form);
    TimerTick(t.form);

    EXPECT_EQ(t.boxes.Prompts(),
              (std::vector<std::string>{"你输入的数据长度格式有误,正确的值应该为1-9!",
                                        "你输入的数据长度格式有误,正确的值应该为1-9!"}));
    EXPECT_TRUE(t.state.PollEnabled);
    EXPECT_TRUE(t.comm.sent.empty());
}

// lblCounter passes 65535, the next tick restarts both counters before its own poll, and the
// polls after the wrap still go out: the event counter never runs ahead of the attempts.
TEST_F(CyclicPollingTest, CounterWrapRestartsBothCountersAndPollingGoesOn) {
    t.view.SetText(Field::txtDataLength, "1");
    StartCyclicPolling(t.form);
    SetCounters("65535", "65535", 65535);

    TimerTick(t.form); // 65535 is not above 65535: no wrap
    Answer();
    ExpectCounters("65536", "65536", 65536);
    ASSERT_EQ(t.comm.sent.size(), 1U);

    TimerTick(t.form); // wraps to 0, then its poll makes 1
    ExpectCounters("1", "0", 0);
    EXPECT_EQ(t.comm.sent.size(), 2U);
    Answer();

    for (int tick = 0; tick < 5; ++tick) {
        TimerTick(t.form);
        Answer();
    }
    EXPECT_EQ(t.comm.sent.size(), 7U);
    ExpectCounters("6", "6", 6);
}

} // namespace
