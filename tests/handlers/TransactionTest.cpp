// Requests as transactions: made from the fields when they are asked for, sent on the port they
// were made for, and answered only by their own reply.

#include "FakeComm.h"
#include "FakeView.h"
#include "control/FormController.h"
#include "exchange/Line.h"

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
    LineState& line = controller.Context().line;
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

// Clicks on a silent sensor do not pile up: one 单次 waits, the others change nothing, and 关闭串口
// drops the one waiting instead of letting it report the closed port.
TEST_F(TransactionTest, ClicksOfASilentSensorDoNotPileUp) {
    for (int k = 0; k < 5; ++k)
        controller.comDoOnceClick();
    EXPECT_EQ(view.Caption(Label::lblCounter), "2");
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
    EXPECT_EQ(WritesWaiting(line), kMostWaitingWrites);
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
    ASSERT_TRUE(line.replyDue);
    EXPECT_EQ(*line.replyDue - lineTimer.now, 35417us + 250ms);
}

} // namespace
