#include "TestForm.h"
#include "exchange/LineSession.h"
#include "exchange/Sensor.h"
#include "exchange/Transaction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The reply of the worked example: registers 12345, 1234, 10000, 0, 0, 800, 4000, 0, 30000, 1.
const Bytes kPollReply{0x01, 0x03, 0x14, 0x30, 0x39, 0x04, 0xD2, 0x27, 0x10, 0x00, 0x00, 0x00, 0x00,
                       0x03, 0x20, 0x0F, 0xA0, 0x00, 0x00, 0x75, 0x30, 0x00, 0x01, 0xD2, 0x03};

class ReplyDispatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        t.comm.SetOnComm([this] { t.session.OnComm(); });
        t.comm.SetPortOpen(true);
    }

    // Bytes arrive with the given threshold in place, as a request would leave it, and are
    // reported: whole, or cut once the line gives up on their rest.
    void Arrive(const Bytes& bytes, int threshold) {
        t.comm.SetRThreshold(threshold);
        t.comm.calls.clear();
        t.comm.Deliver(bytes);
        t.comm.EndFrame();
    }

    std::vector<std::string> ValueTexts() const {
        std::vector<std::string> texts;
        for (int k = 0; k < kValueFieldCount; ++k)
            texts.push_back(t.view.Text(*txtValue(k)));
        return texts;
    }

    // `request` went out through the window and its reply is awaited. The transaction is made
    // from the request's own fields.
    void Awaiting(ReplyKind kind, const Bytes& request) {
        const LinePort port = PortOf(t.comm);
        std::optional<Transaction> transaction;
        if (kind == ReplyKind::MeasureReply)
            transaction =
                PollRequest(port, request[0], request[1], request[3], request[5],
                            request.size() == 9 ? PollFraming::Sensor : PollFraming::Standard,
                            PollSource::Click);
        else if (kind == ReplyKind::ChangeIdReply)
            transaction = AddressChangeRequest(port, request[0], request[5]);
        else if (kind == ReplyKind::StationReply && request[1] == 0x03)
            transaction = AddressReadRequest(port);
        else if (kind == ReplyKind::StationReply)
            transaction =
                ParameterWriteRequest(port, request[0], request[3] - 1,
                                      static_cast<std::uint16_t>(request[4] << 8 | request[5]));
        if (!transaction)
            return; // nothing went out
        EXPECT_EQ(transaction->frame, request) << "the test made another request";
        t.comm.SetPortOpen(true);
        t.window.Send(std::move(*transaction));
        ASSERT_TRUE(t.line.awaited);
    }

    TestForm t;
};

// Any event other than a receive event is counted and changes nothing else.
TEST_F(ReplyDispatchTest, NonReceiveEventsOnlyCount) {
    t.view.ShowIndicator(Indicator::Busy);
    t.view.SetText(Field::txtState, " 01");
    t.comm.Deliver({0x01, 0x02}); // threshold 0: buffered, no event

    for (int event : {1, 3, kCommEventLineLost})
        t.comm.Raise(event);

    EXPECT_EQ(t.state.ReplyCount, 3);
    EXPECT_EQ(t.view.Caption(Label::lblErrCounter), "3");
    EXPECT_EQ(t.view.ShownIndicator(), Indicator::Busy);
    EXPECT_EQ(t.view.Text(Field::txtState), " 01");
    EXPECT_EQ(t.comm.Buffered(), (Bytes{0x01, 0x02}));
    EXPECT_TRUE(std::find(t.comm.calls.begin(), t.comm.calls.end(), "Input") == t.comm.calls.end());
}

// A receive event raised after a request cleared the buffer: counted, nothing to show.
TEST_F(ReplyDispatchTest, ReceiveEventWithNoBytesEndsAfterTheCount) {
    t.view.ShowIndicator(Indicator::Busy);
    t.view.SetText(Field::txtState, " 07");
    t.view.SetText(Field::txtStationID, "7");

    t.comm.Raise(kCommEventReceive);

    EXPECT_EQ(t.view.Caption(Label::lblErrCounter), "1");
    EXPECT_EQ(t.view.Text(Field::txtState), " 07");
    EXPECT_EQ(t.view.Text(Field::txtStationID), "7");
    EXPECT_EQ(t.view.ShownIndicator(), Indicator::Busy);
}

TEST_F(ReplyDispatchTest, TakesEveryWaitingByteThenEmptiesTheBuffer) {
    t.view.ShowIndicator(Indicator::Busy);
    Arrive({0x01, 0x03, 0x02, 0x00, 0x0A, 0x38, 0x43}, 7);

    EXPECT_EQ(t.comm.calls, (std::vector<std::string>{"Input", "InBufferCount=0"}));
    EXPECT_TRUE(t.comm.Buffered().empty());
    EXPECT_EQ(t.view.Text(Field::txtState), " 01 03 02 00 0A 38 43");
    EXPECT_EQ(t.view.Caption(Label::lblErrCounter), "1");
}

TEST_F(ReplyDispatchTest, EachEventReplacesTheReceiveLog) {
    Arrive(kPollReply, 25);
    EXPECT_EQ(t.view.Text(Field::txtState).size(), 75U);

    Arrive({0x0F}, 1);
    EXPECT_EQ(t.view.Text(Field::txtState), " 0F");
}

// Before any request: counted and logged; nothing was asked, so no field and not the lamp
// changes.
TEST_F(ReplyDispatchTest, BytesBeforeAnyRequestAreOnlyLogged) {
    const auto values = ValueTexts();
    t.view.ShowIndicator(Indicator::NotConnected);

    Arrive(kPollReply, 1);

    EXPECT_FALSE(t.line.awaited);
    EXPECT_EQ(t.view.Text(Field::txtState).size(), 75U);
    EXPECT_EQ(t.view.ShownIndicator(), Indicator::NotConnected);
    EXPECT_EQ(ValueTexts(), values);
    EXPECT_EQ(t.view.Text(Field::txtStationID), "2");
    EXPECT_EQ(t.view.Text(Field::txtSetID0), "1");
}

const Bytes kPoll{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD, 0x00};
const Bytes kPollOne{0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A, 0x00};
const Bytes kAddressRead{0xFA, 0x03, 0x00, 0x00, 0x00, 0x01, 0x91, 0x81};
const Bytes kWrite{0x01, 0x06, 0x0A, 0x01, 0x27, 0x10, 0xC1, 0xEE};
const Bytes kChangeTo7{0x01, 0x06, 0x0B, 0x00, 0x00, 0x07, 0xCA, 0x2C};

struct DispatchCase {
    const char* name;
    ReplyKind kind;
    Bytes request; // what was sent
    Bytes reply;
    std::string address; // expected in txtSetID(0) and txtStationID; design texts "1" and "2"
    std::string stationID;
    bool decoded;  // the value fields were filled
    bool answered; // the sensor answered, with a reply or a refusal
    // A refused poll or write shows NotConnected; any other answer Connected.
    bool refused = false;
};

class ReplyDispatchKind : public ReplyDispatchTest,
                          public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(ReplyDispatchKind, AppliesOnlyTheReplyToTheRequestSent) {
    const DispatchCase& c = GetParam();
    Awaiting(c.kind, c.request);
    t.view.ShowIndicator(Indicator::Busy);
    const auto values = ValueTexts();

    Arrive(c.reply, static_cast<int>(c.reply.size()));

    EXPECT_EQ(t.view.Text(Field::txtSetID0), c.address);
    EXPECT_EQ(t.view.Text(Field::txtStationID), c.stationID);
    EXPECT_EQ(ValueTexts() != values, c.decoded);
    EXPECT_EQ(t.view.ShownIndicator(), c.refused    ? Indicator::NotConnected
                                       : c.answered ? Indicator::Connected
                                                    : Indicator::Busy);
    EXPECT_FALSE(t.view.Text(Field::txtState).empty()); // always shown
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ReplyDispatchKind,
    ::testing::Values(
        DispatchCase{"Measure", ReplyKind::MeasureReply, kPoll, kPollReply, "1", "2", true, true},
        DispatchCase{"MeasureBadCrc", ReplyKind::MeasureReply, kPoll,
                     [] {
                         Bytes b = kPollReply;
                         b.back() ^= 1;
                         return b;
                     }(),
                     "1", "2", false, false},
        // The tail of one reply and the head of the next: 25 bytes, but no reply.
        DispatchCase{"MeasureMisaligned", ReplyKind::MeasureReply, kPoll,
                     [] {
                         Bytes b(kPollReply.begin() + 5, kPollReply.end());
                         b.insert(b.end(), kPollReply.begin(), kPollReply.begin() + 5);
                         return b;
                     }(),
                     "1", "2", false, false},
        DispatchCase{"MeasureFromAnotherDevice",
                     ReplyKind::MeasureReply,
                     kPollOne,
                     {0x02, 0x03, 0x02, 0x00, 0x07, 0xBD, 0x86},
                     "1",
                     "2",
                     false,
                     false},
        // The sensor refused: it answered, no field changes, and the lamp says it failed.
        DispatchCase{"MeasureException",
                     ReplyKind::MeasureReply,
                     kPoll,
                     {0x01, 0x83, 0x02, 0xC0, 0xF1},
                     "1",
                     "2",
                     false,
                     true,
                     true},
        DispatchCase{"AddressRead",
                     ReplyKind::StationReply,
                     kAddressRead,
                     {0x05, 0x03, 0x02, 0x00, 0x05, 0x89, 0x87},
                     "5",
                     "5",
                     false,
                     true},
        DispatchCase{"AddressReadCut",
                     ReplyKind::StationReply,
                     kAddressRead,
                     {0x05, 0x03, 0x02, 0x00, 0x05, 0x89},
                     "1",
                     "2",
                     false,
                     false},
        DispatchCase{"WriteEcho", ReplyKind::StationReply, kWrite, kWrite, "1", "1", false, true},
        // Stray bytes after a write never move the address fields.
        DispatchCase{"WriteStrayBytes",
                     ReplyKind::StationReply,
                     kWrite,
                     {0x44, 0x06, 0x0A, 0x01, 0x27, 0x10, 0xC1, 0xEE},
                     "1",
                     "2",
                     false,
                     false},
        // The standard echo of the change carries the new address in byte 5; byte 3 is 0.
        DispatchCase{"ChangeEchoGivesTheNewAddress", ReplyKind::ChangeIdReply, kChangeTo7,
                     kChangeTo7, "7", "7", false, true},
        DispatchCase{"ChangeEchoCut",
                     ReplyKind::ChangeIdReply,
                     kChangeTo7,
                     {0x01, 0x06, 0x0B, 0x00, 0x00, 0x07},
                     "1",
                     "2",
                     false,
                     false},
        // Bytes when nothing was sent answer nothing.
        DispatchCase{"None", ReplyKind::None, {}, kPollReply, "1", "2", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A reply ends its transaction: a second good reply, or a copy of the first, answers nothing.
TEST_F(ReplyDispatchTest, OnlyTheFirstReplyOfATransactionIsApplied) {
    Awaiting(ReplyKind::StationReply, kAddressRead);

    Arrive({0x05, 0x03, 0x02, 0x00, 0x05, 0x89, 0x87}, 7);
    EXPECT_EQ(t.view.Text(Field::txtStationID), "5");
    EXPECT_FALSE(t.line.awaited);

    t.view.ShowIndicator(Indicator::Busy);
    Arrive({0x09, 0x03, 0x02, 0x00, 0x05, 0x99, 0x86}, 7);
    EXPECT_EQ(t.view.Text(Field::txtState), " 09 03 02 00 05 99 86");
    EXPECT_EQ(t.view.Text(Field::txtStationID), "5");
    EXPECT_EQ(t.view.Text(Field::txtSetID0), "5");
    EXPECT_EQ(t.view.ShownIndicator(), Indicator::Busy);
    EXPECT_EQ(t.view.Caption(Label::lblErrCounter), "2");
}

// An exception reply is shorter than the threshold, and whole by its header: the port reports it
// at once, and the log shows it; the refused write shows NotConnected.
TEST_F(ReplyDispatchTest, AnExceptionReplyReachesTheLogWhenWhole) {
    Awaiting(ReplyKind::StationReply, kWrite);
    t.line.times.replyDue = t.lineTimer.now + std::chrono::milliseconds(100);
    t.comm.SetRThreshold(8);
    t.comm.Deliver({0x01, 0x86, 0x02, 0xC3});
    EXPECT_EQ(t.state.ReplyCount, 0);

    t.comm.Deliver({0xA1});
    EXPECT_EQ(t.view.Text(Field::txtState), " 01 86 02 C3 A1");
    EXPECT_EQ(t.view.ShownIndicator(), Indicator::NotConnected);
    EXPECT_EQ(t.view.Text(Field::txtStationID), "2");
    EXPECT_EQ(t.line.phase, LinePhase::Idle); // the sensor answered: the line is free again
    EXPECT_FALSE(t.line.awaited);
}

// A frame that answers nothing leaves the request in flight: its reply is still due.
TEST_F(ReplyDispatchTest, AFrameThatAnswersNothingLeavesTheReplyDue) {
    Awaiting(ReplyKind::MeasureReply, kPoll);
    const auto due = t.lineTimer.now + std::chrono::milliseconds(100);
    t.line.times.replyDue = due;

    Arrive({0x44, 0x45}, 25);
    t.comm.EndFrame();

    EXPECT_EQ(t.view.Text(Field::txtState), " 44 45");
    EXPECT_EQ(t.line.times.replyDue, due);
    EXPECT_EQ(t.line.phase, LinePhase::AwaitingReply);
    EXPECT_TRUE(t.line.awaited);
    EXPECT_GT(t.line.times.quietFrom, t.lineTimer.now); // and the line was heard

    Arrive(kPollReply, 25);
    EXPECT_EQ(t.line.phase, LinePhase::Idle);
}

TEST_F(ReplyDispatchTest, CountGoesOnFromWhereItStands) {
    t.state.ReplyCount = 41;
    t.comm.Raise(1);
    EXPECT_EQ(t.state.ReplyCount, 42);
    EXPECT_EQ(t.view.Caption(Label::lblErrCounter), "42");
}

} // namespace
