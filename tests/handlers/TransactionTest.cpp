// Requests as transactions: made from the fields when they are asked for, sent on the port they
// were made for, and answered only by their own reply.

#include "FakeComm.h"
#include "FakeView.h"
#include "control/FormController.h"
#include "exchange/LineSession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// The worked example's reply to the poll of ten registers from device 1.
const Bytes kReply{0x01, 0x03, 0x14, 0x30, 0x39, 0x04, 0xD2, 0x27, 0x10, 0x00, 0x00, 0x00, 0x00,
                   0x03, 0x20, 0x0F, 0xA0, 0x00, 0x00, 0x75, 0x30, 0x00, 0x01, 0xD2, 0x03};
const Bytes kWrite{0x01, 0x06, 0x0A, 0x01, 0x27, 0x10, 0xC1, 0xEE};

struct Measurements : MeasurementSink {
    std::vector<Measurement> seen;
    void MeasurementDecoded(const Measurement& m) override { seen.push_back(m); }
};

class TransactionTest : public ::testing::Test {
protected:
    void SetUp() override {
        view.SetText(Field::txtStationID, "1");
        view.SetText(Field::txtDataLength, "10");
        view.SetText(Field::txtValue2, "10000");
        comm.SetPortOpen(true);
        controller.Context().state.CommRate = 9600;
        controller.Context().state.PollEnabled = true;
        controller.SetMeasurementSink(&measurements);
        view.onListClick = [this](List list) { controller.ListClick(list); };
    }

    // The line timer's wake-up, when it is due by the test's clock.
    void Wake(std::chrono::microseconds after) {
        lineTimer.Advance(after);
        if (lineTimer.wake && *lineTimer.wake <= lineTimer.now)
            controller.LineFree();
    }
    // Long enough for any reply to be overdue and the line to fall silent.
    void WaitLong() { Wake(2s); }

    std::size_t Sent() const { return comm.sent.size(); }

    FakeView view;
    FakeComm comm;
    FakeBoxes boxes;
    FakeTimer timer;
    FakeLineTimer lineTimer;
    FormController controller{view, comm, boxes, timer, lineTimer};
    LineState& line = controller.Line().State();
    Measurements measurements;
};

struct PortChange {
    const char* name;
    void (*change)(FormController&, FakeView&);
    const char* why;
};

class WaitingRequestsEndWithThePort : public TransactionTest,
                                      public ::testing::WithParamInterface<PortChange> {};

// A poll gets no answer; 设置 waits for the line; then the port changes. The write was made for
// the old port and goes out on none, and the receive log says it was not sent.
TEST_P(WaitingRequestsEndWithThePort, AndAreNeverSent) {
    const PortChange& c = GetParam();
    view.AddListItem(List::Combo1, 0, "COM1");
    view.AddListItem(List::Combo1, 1, "COM2");
    view.AddListItem(List::Combo2, 0, "19200");
    controller.comDoOnceClick();
    controller.cmdSetClick(0);
    ASSERT_EQ(Sent(), 1u);

    c.change(controller, view);
    WaitLong();

    EXPECT_EQ(Sent(), 1u) << "the write went out after " << c.name;
    EXPECT_EQ(view.Text(Field::txtState),
              std::string("未发送（") + c.why + "）：01 06 0A 01 27 10 C1 EE ");
    EXPECT_FALSE(line.awaited);
    // Nor is a reply to the poll taken on the new port.
    comm.SetPortOpen(true);
    comm.SetRThreshold(25);
    comm.Deliver(kReply);
    EXPECT_TRUE(measurements.seen.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Changes, WaitingRequestsEndWithThePort,
    ::testing::Values(
        PortChange{"PortChoice",
                   [](FormController&, FakeView& view) { view.SetListIndex(List::Combo1, 1); },
                   "串口已更改"},
        PortChange{"RateChoice",
                   [](FormController&, FakeView& view) { view.SetListIndex(List::Combo2, 0); },
                   "波特率已更改"},
        PortChange{"Close", [](FormController& c, FakeView&) { c.Command1Click(); }, "串口已关闭"},
        PortChange{"Open", [](FormController& c, FakeView&) { c.cmdComClick(); },
                   "串口已重新打开"}),
    [](const auto& info) { return std::string(info.param.name); });

// The request is made from the fields as they are when it is asked for: an edit of 设备地址 while
// it waits does not redirect it.
TEST_F(TransactionTest, AWaitingRequestKeepsTheFieldsItWasMadeFrom) {
    controller.comDoOnceClick();
    controller.cmdSetClick(0);
    view.SetText(Field::txtStationID, "9");
    view.SetText(Field::txtValue2, "20000");
    WaitLong();
    ASSERT_EQ(Sent(), 2u);
    EXPECT_EQ(comm.sent[1], kWrite);
}

// A request that waits leaves the receive log of the reply before it on view; the log is emptied
// for its own reply when it goes out.
TEST_F(TransactionTest, AWaitingRequestLeavesTheLastReplyLogged) {
    controller.comDoOnceClick();
    controller.cmdSetClick(0);
    comm.Deliver(kReply);
    EXPECT_EQ(view.Text(Field::txtState).size(), 75u);
    WaitLong();
    ASSERT_EQ(Sent(), 2u);
    EXPECT_EQ(view.Text(Field::txtState), "");
}

// A poll of register 0 is answered late, after 起始地址 was changed to 3: the reply is laid out
// by the poll it answers, register n in txtValue(n).
TEST_F(TransactionTest, ALateReplyIsLaidOutByItsOwnRequest) {
    controller.comDoOnceClick();
    view.SetText(Field::txtStartID, "3");
    lineTimer.Advance(500ms); // overdue, and nothing else was sent
    comm.Deliver(kReply);

    const std::vector<std::string> expected{"1234.5", "04.66", "10000", "0",     "0",
                                            "800",    "4000",  "0",     "30000", "1"};
    for (int k = 0; k < kValueFieldCount; ++k)
        EXPECT_EQ(view.Text(*txtValue(k)), expected[static_cast<std::size_t>(k)]) << k;
    ASSERT_EQ(measurements.seen.size(), 1u);
    EXPECT_EQ(measurements.seen[0].firstRegister, 0);
}

// A second copy of a reply finds its transaction ended: logged and counted, applied once.
TEST_F(TransactionTest, ARepeatedReplyIsAppliedOnce) {
    controller.comDoOnceClick();
    comm.Deliver(kReply);
    view.SetText(Field::txtValue2, "typed");
    comm.SetRThreshold(25);
    comm.Deliver(kReply);

    EXPECT_EQ(measurements.seen.size(), 1u);
    EXPECT_EQ(view.Text(Field::txtValue2), "typed");
    EXPECT_EQ(view.Caption(Label::lblErrCounter), "2");
    EXPECT_EQ(view.Text(Field::txtState).size(), 75u);
}

// 读地址 on a closed port sends nothing, so nothing is awaited: bytes that come after the port is
// opened again answer no request and move no address.
TEST_F(TransactionTest, BytesAfterARequestThatWasNotSentAnswerNothing) {
    controller.Command1Click();
    controller.cmdReadAddClick();
    EXPECT_TRUE(comm.sent.empty());
    controller.cmdComClick();
    ASSERT_TRUE(comm.PortOpen());

    comm.SetRThreshold(7);
    comm.Deliver({0x05, 0x03, 0x02, 0x00, 0x05, 0x89, 0x87});

    EXPECT_EQ(view.Text(Field::txtState), " 05 03 02 00 05 89 87");
    EXPECT_EQ(view.Text(Field::txtStationID), "1");
    EXPECT_EQ(view.Text(Field::txtSetID0), "1");
}

// Clicks on a silent sensor do not pile up: one 单次 waits, each later click takes its place, and
// 关闭串口 drops the one waiting instead of letting it report the closed port.
TEST_F(TransactionTest, ClicksOfASilentSensorDoNotPileUp) {
    for (int k = 0; k < 5; ++k)
        controller.comDoOnceClick();
    EXPECT_EQ(view.Caption(Label::lblCounter), "5");
    EXPECT_EQ(line.waiting.size(), 1u);
    controller.Command1Click();
    WaitLong();
    EXPECT_EQ(Sent(), 1u);
    EXPECT_TRUE(boxes.shown.empty());

    controller.comDoOnceClick();
    EXPECT_EQ(boxes.Prompts(), std::vector<std::string>{"打开串口出错，请确定串口是否已被占用"});
}

// Writes wait in turn, eight at most (one for each row's 设置); a ninth click changes nothing.
TEST_F(TransactionTest, WritesWaitInTurnEightAtMost) {
    controller.comDoOnceClick();
    for (int k = 0; k < 10; ++k)
        controller.cmdSetClick(0);
    EXPECT_EQ(controller.Line().WritesWaiting(), kMostWaitingWrites);
    for (int k = 0; k < 20; ++k)
        WaitLong();
    EXPECT_EQ(Sent(), 1 + kMostWaitingWrites);
}

// A sensor slower than the allowance: the poll after a reply that never came waits longer, until
// its replies are heard; then the allowance follows the turnaround seen, twice it, and falls back
// to the default for a fast sensor. Polls of a silent sensor come about once a second.
TEST_F(TransactionTest, TheAllowanceGrowsForASlowSensorAndFollowsItsReplies) {
    controller.comDoOnceClick();
    EXPECT_EQ(TurnaroundAllowance(line, 1), 100ms);
    for (const auto expected : {200ms, 400ms, 800ms, 1000ms, 1000ms}) {
        WaitLong();
        controller.comDoOnceClick(); // after a reply that never came
        EXPECT_EQ(TurnaroundAllowance(line, 1), expected);
    }
    WaitLong();

    // 150 ms after the poll and its reply's own time on the line (35.4 ms at 9600 baud).
    controller.comDoOnceClick();
    lineTimer.Advance(185ms);
    comm.Deliver(kReply);
    EXPECT_EQ(TurnaroundAllowance(line, 1), 300ms);

    WaitLong();
    controller.comDoOnceClick();
    lineTimer.Advance(40ms);
    comm.Deliver(kReply);
    EXPECT_EQ(TurnaroundAllowance(line, 1), 100ms);
    EXPECT_EQ(TurnaroundAllowance(line, 2), 100ms) << "each device has its own";
}

// Noise is not silence: a poll whose reply was garbled does not make the next one wait longer.
TEST_F(TransactionTest, NoiseDoesNotGrowTheAllowance) {
    controller.comDoOnceClick();
    comm.Deliver({0x44, 0x55});
    comm.EndFrame();
    WaitLong();
    controller.comDoOnceClick();
    EXPECT_EQ(TurnaroundAllowance(line, 1), 100ms);
}

// --reply-timeout: one allowance for every device, whatever they do.
TEST_F(TransactionTest, AReplyTimeoutGivenIsKept) {
    controller.SetReplyTimeout(250ms);
    controller.comDoOnceClick();
    WaitLong();
    controller.comDoOnceClick();
    ASSERT_EQ(line.phase, LinePhase::AwaitingReply);
    EXPECT_EQ(line.times.replyDue - lineTimer.now, 35417us + 250ms);
}

// 单次 while a poll waits for the line: the poll that goes out is made from the fields at the
// last click, so an address typed meanwhile is the one polled.
TEST_F(TransactionTest, AClickReplacesTheWaitingPollWithTheFieldsAsTheyAreNow) {
    controller.comDoOnceClick();
    controller.comDoOnceClick();
    view.SetText(Field::txtStationID, "7");
    controller.comDoOnceClick();
    EXPECT_EQ(line.waiting.size(), 1u);
    WaitLong();
    WaitLong();
    ASSERT_EQ(Sent(), 2u);
    EXPECT_EQ(comm.sent[1][0], 7);
}

// A poll given up with nothing heard leaves the line possibly answered: the next poll of the same
// sensor waits, the late reply is taken for the poll it answers (laid out by its first register,
// teaching the allowance the real turnaround), and the next poll then goes at once.
TEST_F(TransactionTest, ALateReplyIsWaitedForAndNeverTakenForTheNextPoll) {
    controller.comDoOnceClick();
    lineTimer.Advance(140ms); // past the 135.4 ms allowed
    view.SetText(Field::txtStartID, "3");
    controller.comDoOnceClick();
    Wake(20ms);
    EXPECT_EQ(Sent(), 1u) << "the next poll went out while the reply could still come";

    lineTimer.Advance(25ms); // 185 ms: 150 ms after the request and the reply's time on the line
    comm.Deliver(kReply);
    ASSERT_EQ(measurements.seen.size(), 1u);
    EXPECT_EQ(measurements.seen[0].firstRegister, 0);
    EXPECT_EQ(view.Text(Field::txtValue2), "10000");
    EXPECT_EQ(TurnaroundAllowance(line, 1), 300ms);

    Wake(4ms); // the frame gap after the reply
    ASSERT_EQ(Sent(), 2u);
    EXPECT_EQ(comm.sent[1][3], 3);
}

// How long the line stays possibly answered, and for which requests: those a late reply of device
// 1 could pass for (device 1, the address read) wait for the longest allowance; a poll of another
// device goes when the line is free.
TEST_F(TransactionTest, OnlyARequestTheLateReplyCouldPassForWaitsForIt) {
    struct Case {
        const char* name;
        void (*ask)(FormController&, FakeView&);
        bool waits;
    };
    const Case cases[] = {
        {"poll of the same device", [](FormController& c, FakeView&) { c.comDoOnceClick(); }, true},
        {"write to the same device", [](FormController& c, FakeView&) { c.cmdSetClick(0); }, true},
        {"address read", [](FormController& c, FakeView&) { c.cmdReadAddClick(); }, true},
        {"poll of another device",
         [](FormController& c, FakeView& v) {
             v.SetText(Field::txtStationID, "2");
             c.comDoOnceClick();
         },
         false},
    };
    controller.SetReplyTimeout(100ms); // the same allowance in every case
    for (const Case& c : cases) {
        view.SetText(Field::txtStationID, "1");
        WaitLong();
        const std::size_t before = Sent();
        controller.comDoOnceClick();
        c.ask(controller, view);
        Wake(136ms); // the poll's reply is overdue
        EXPECT_EQ(Sent(), before + (c.waits ? 1u : 2u)) << c.name;
        Wake(1000ms); // past the longest allowance after the request and its reply's time
        EXPECT_EQ(Sent(), before + 2u) << c.name;
    }
}

// A request that went out after a late reply was waited for in vain: a frame that completes
// sooner after it than the frame's own bytes take on the line began before it went out. It is
// that reply, even later, and is not taken.
TEST_F(TransactionTest, AFrameTooSoonForTheRequestIsNotTakenForIt) {
    controller.comDoOnceClick();
    Wake(136ms);
    view.SetText(Field::txtStartID, "3");
    controller.comDoOnceClick();
    Wake(1000ms);
    ASSERT_EQ(Sent(), 2u);

    lineTimer.Advance(5ms); // a 25-byte reply takes 26 ms on the line at 9600 baud
    comm.Deliver(kReply);
    EXPECT_TRUE(measurements.seen.empty());
    EXPECT_EQ(view.Text(Field::txtValue2), "10000");

    lineTimer.Advance(40ms);
    comm.SetRThreshold(25);
    comm.Deliver(kReply);
    ASSERT_EQ(measurements.seen.size(), 1u);
    EXPECT_EQ(measurements.seen[0].firstRegister, 3);
}

struct WriteOutcome {
    const char* name;
    void (*ask)(FormController&);
    Bytes reply; // none: no echo comes
    Indicator shown;
};

class WriteOutcomeShown : public TransactionTest,
                          public ::testing::WithParamInterface<WriteOutcome> {};

// 设置 and 执行 show Busy while the echo is due, then Connected for the echo, NotConnected for a
// refusal or when no echo comes within the allowance; the value typed stays in its field.
TEST_P(WriteOutcomeShown, OnTheLamp) {
    const WriteOutcome& c = GetParam();
    view.SetText(Field::txtSetID0, "1");
    view.SetText(Field::txtSetID1, "2");
    c.ask(controller);
    ASSERT_EQ(Sent(), 1u);
    EXPECT_EQ(view.ShownIndicator(), Indicator::Busy);
    if (c.reply.empty()) {
        Wake(40ms);
        EXPECT_EQ(view.ShownIndicator(), Indicator::Busy) << "before the echo is due";
        ASSERT_TRUE(lineTimer.wake);
        Wake(std::chrono::ceil<std::chrono::microseconds>(*lineTimer.wake - lineTimer.now));
    } else {
        comm.Deliver(c.reply);
        comm.EndFrame();
    }
    EXPECT_EQ(view.ShownIndicator(), c.shown);
    EXPECT_EQ(view.Text(Field::txtValue2), "10000");
}

INSTANTIATE_TEST_SUITE_P(
    Replies, WriteOutcomeShown,
    ::testing::Values(WriteOutcome{"Echoed", [](FormController& c) { c.cmdSetClick(0); }, kWrite,
                                   Indicator::Connected},
                      WriteOutcome{"Refused",
                                   [](FormController& c) { c.cmdSetClick(0); },
                                   {0x01, 0x86, 0x02, 0xC3, 0xA1},
                                   Indicator::NotConnected},
                      WriteOutcome{"Unanswered",
                                   [](FormController& c) { c.cmdSetClick(0); },
                                   {},
                                   Indicator::NotConnected},
                      WriteOutcome{"ChangeEchoed",
                                   [](FormController& c) { c.cmdChangeIDClick(); },
                                   {0x01, 0x06, 0x0B, 0x00, 0x00, 0x02, 0x0A, 0x2F},
                                   Indicator::Connected},
                      WriteOutcome{"ChangeUnanswered",
                                   [](FormController& c) { c.cmdChangeIDClick(); },
                                   {},
                                   Indicator::NotConnected}),
    [](const auto& info) { return std::string(info.param.name); });

// A refused poll shows NotConnected as well; the address read still shows Connected as it goes.
TEST_F(TransactionTest, ARefusedPollShowsNotConnected) {
    controller.comDoOnceClick();
    comm.Deliver({0x01, 0x83, 0x02, 0xC0, 0xF1});
    comm.EndFrame();
    EXPECT_EQ(view.ShownIndicator(), Indicator::NotConnected);

    WaitLong();
    controller.cmdReadAddClick();
    EXPECT_EQ(view.ShownIndicator(), Indicator::Connected);
}

// --standard-poll: the 8-byte read request, with its threshold and send log; by default the
// sensor's 9 bytes.
TEST_F(TransactionTest, TheStandardPollHasNoNinthByte) {
    controller.comDoOnceClick();
    ASSERT_EQ(Sent(), 1u);
    EXPECT_EQ(comm.sent[0], (Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD, 0x00}));
    EXPECT_EQ(view.Text(Field::txtCommand), "01 03 00 00 00 A C5 CD 00 ");

    controller.SetStandardPoll(true);
    comm.Deliver(kReply);
    WaitLong();
    controller.comDoOnceClick();
    ASSERT_EQ(Sent(), 2u);
    EXPECT_EQ(comm.sent[1], (Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD}));
    EXPECT_EQ(view.Text(Field::txtCommand), "01 03 00 00 00 A C5 CD ");
    comm.Deliver(kReply);
    EXPECT_EQ(measurements.seen.size(), 2u);
}

} // namespace
