#include "exchange/ReplyDispatch.h"

#include "TestForm.h"

#include <gtest/gtest.h>

#include <algorithm>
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
        t.comm.SetOnComm([this] { HandleOnComm(t.form); });
        t.comm.SetPortOpen(true);
    }

    // Bytes arrive with the given threshold in place, as a request would leave it.
    void Arrive(const Bytes& bytes, int threshold) {
        t.comm.SetRThreshold(threshold);
        t.comm.calls.clear();
        t.comm.Deliver(bytes);
    }

    std::vector<std::string> ValueTexts() const {
        std::vector<std::string> texts;
        for (int k = 0; k < kValueFieldCount; ++k)
            texts.push_back(t.view.Text(*txtValue(k)));
        return texts;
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
    t.state.PendingReply = ReplyKind::StationReply;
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
    EXPECT_EQ(t.view.ShownIndicator(), Indicator::Connected);
    EXPECT_EQ(t.view.Caption(Label::lblErrCounter), "1");
}

TEST_F(ReplyDispatchTest, EachEventReplacesTheReceiveLog) {
    Arrive(kPollReply, 25);
    EXPECT_EQ(t.view.Text(Field::txtState).size(), 75U);

    Arrive({0x0F}, 1);
    EXPECT_EQ(t.view.Text(Field::txtState), " 0F");
}

// Before any request: counted, logged, Connected, and no value or address field changes.
TEST_F(ReplyDispatchTest, BytesBeforeAnyRequestAreOnlyLogged) {
    const auto values = ValueTexts();
    t.view.ShowIndicator(Indicator::NotConnected);

    Arrive(kPollReply, 1);

    EXPECT_EQ(t.state.PendingReply, ReplyKind::None);
    EXPECT_EQ(t.view.Text(Field::txtState).size(), 75U);
    EXPECT_EQ(t.view.ShownIndicator(), Indicator::Connected);
    EXPECT_EQ(ValueTexts(), values);
    EXPECT_EQ(t.view.Text(Field::txtStationID), "2");
    EXPECT_EQ(t.view.Text(Field::txtSetID0), "1");
}

struct DispatchCase {
    const char* name;
    ReplyKind kind;
    Bytes reply;
    std::string address; // expected in txtSetID(0) and txtStationID; design texts "1" and "2"
    std::string stationID;
    bool decoded; // the value fields were filled
};

class ReplyDispatchKind : public ReplyDispatchTest,
                          public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(ReplyDispatchKind, AppliesTheReplyByThePendingKind) {
    const DispatchCase& c = GetParam();
    t.state.PendingReply = c.kind;
    t.view.ShowIndicator(Indicator::Busy);
    const auto values = ValueTexts();

    Arrive(c.reply, static_cast<int>(c.reply.size()));

    EXPECT_EQ(t.view.Text(Field::txtSetID0), c.address);
    EXPECT_EQ(t.view.Text(Field::txtStationID), c.stationID);
    EXPECT_EQ(ValueTexts() != values, c.decoded);
    EXPECT_EQ(t.view.ShownIndicator(), Indicator::Connected);
    EXPECT_EQ(t.state.PendingReply, c.kind); // never reset by a reply
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ReplyDispatchKind,
    ::testing::Values(
        // Address read and parameter write: the address is byte 0, whatever follows.
        DispatchCase{"StationByte0",
                     ReplyKind::StationReply,
                     {0x02, 0x03, 0x02, 0x00, 0x07, 0x00},
                     "2",
                     "2",
                     false},
        DispatchCase{"StationOneByte", ReplyKind::StationReply, {0xFA}, "250", "250", false},
        // Address change: byte 3, not byte 0.
        DispatchCase{"ChangeIdByte3",
                     ReplyKind::ChangeIdReply,
                     {0x01, 0x06, 0x0B, 0x07, 0x00, 0x02},
                     "7",
                     "7",
                     false},
        DispatchCase{
            "ChangeIdTooShort", ReplyKind::ChangeIdReply, {0x01, 0x06, 0x0B}, "1", "2", false},
        DispatchCase{"Measure", ReplyKind::MeasureReply, kPollReply, "1", "2", true},
        DispatchCase{"None", ReplyKind::None, kPollReply, "1", "2", false},
        DispatchCase{"Unknown", static_cast<ReplyKind>(3), kPollReply, "1", "2", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Nothing resets the kind: a second event is dispatched the same way.
TEST_F(ReplyDispatchTest, TwoEventsOfOneKindAreBothDispatched) {
    t.state.PendingReply = ReplyKind::StationReply;

    Arrive({0x05, 0x03, 0x02, 0x00, 0x05, 0x00}, 6);
    EXPECT_EQ(t.view.Text(Field::txtStationID), "5");

    Arrive({0x09, 0x03, 0x02, 0x00, 0x05, 0x00}, 6);
    EXPECT_EQ(t.view.Text(Field::txtStationID), "9");
    EXPECT_EQ(t.view.Text(Field::txtSetID0), "9");
    EXPECT_EQ(t.view.Text(Field::txtState), " 09 03 02 00 05 00");
    EXPECT_EQ(t.view.Caption(Label::lblErrCounter), "2");
}

TEST_F(ReplyDispatchTest, CountGoesOnFromWhereItStands) {
    t.state.ReplyCount = 41;
    t.comm.Raise(1);
    EXPECT_EQ(t.state.ReplyCount, 42);
    EXPECT_EQ(t.view.Caption(Label::lblErrCounter), "42");
}

} // namespace
