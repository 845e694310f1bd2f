#include "control/SinglePoll.h"

#include "TestForm.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The fields as start-up leaves them (address 1, function 3, first register 0, ten registers),
// with the port open.
class SinglePollTest : public ::testing::Test {
protected:
    void SetUp() override {
        t.view.SetText(Field::txtStationID, "1");
        t.view.SetText(Field::txtDataLength, "10");
        t.comm.SetPortOpen(true);
        t.comm.calls.clear();
        t.state.PollEnabled = true;
    }

    TestForm t;
};

TEST_F(SinglePollTest, StartUpFieldsSendTheNineBytePollAndWaitForTwentyFiveBytes) {
    t.view.SetText(Field::txtState, " 01 02");

    SinglePoll(t.form);

    // CRC 0xCDC5 goes out low byte first; the ninth byte lies outside the CRC.
    ASSERT_EQ(t.comm.sent.size(), 1U);
    EXPECT_EQ(t.comm.sent[0], (Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD, 0x00}));
    EXPECT_EQ(t.comm.RThreshold(), 25);
    ASSERT_TRUE(t.line.awaited);
    EXPECT_EQ(t.line.awaited->kind, ReplyKind::MeasureReply);
    EXPECT_EQ(t.line.awaited->replyLength, 25);
    // The count 0x0A shows as the single letter A in the poll's log.
    EXPECT_EQ(t.view.Text(Field::txtCommand), "01 03 00 00 00 A C5 CD 00 ");
    EXPECT_EQ(t.state.SendText, "01 03 00 00 00 A C5 CD 00 ");
    EXPECT_EQ(t.view.Text(Field::txtState), "");
    EXPECT_EQ(t.view.Caption(Label::lblCounter), "1");
    EXPECT_EQ(t.view.ShownIndicator(), Indicator::Busy);
    EXPECT_TRUE(t.boxes.shown.empty());
    EXPECT_TRUE(t.state.PollEnabled);
}

TEST_F(SinglePollTest, ReceiveSetUpReplyKindAndThresholdAreInPlaceBeforeTheFrameGoesOut) {
    t.view.SetText(Field::txtCommand, "previous ");
    bool checked = false;
    t.comm.onOutput = [&] {
        checked = true;
        EXPECT_EQ(t.comm.RThreshold(), 25);
        EXPECT_EQ(t.view.ShownIndicator(), Indicator::Busy);
        EXPECT_EQ(t.comm.inputMode, 1);
        EXPECT_EQ(t.comm.inputLen, 0);
        // The log is written only after the bytes have gone.
        EXPECT_EQ(t.view.Text(Field::txtCommand), "previous ");
    };

    SinglePoll(t.form);

    EXPECT_TRUE(checked);
    EXPECT_EQ(t.comm.calls, (std::vector<std::string>{
                                "InBufferCount=0", "InputLen=0", "InputMode=1", "RThreshold=0",
                                "RThreshold=25", "Output=01 03 00 00 00 0A C5 CD 00 "}));
}

TEST_F(SinglePollTest, AStaleByteInTheBufferIsDroppedBeforeTheRequest) {
    t.comm.Deliver({0x55});
    SinglePoll(t.form);
    EXPECT_TRUE(t.comm.Buffered().empty());
}

struct FieldCheckCase {
    std::string stationID, funID, dataLength, startID;
    std::string message;
};

class SinglePollFieldCheck : public SinglePollTest,
                             public ::testing::WithParamInterface<FieldCheckCase> {};

// A refused poll shows its one message and changes nothing else.
TEST_P(SinglePollFieldCheck, ShowsTheFirstFailingFieldsMessageAndChangesNothing) {
    const FieldCheckCase& c = GetParam();
    t.view.SetText(Field::txtStationID, c.stationID);
    t.view.SetText(Field::txtFunID, c.funID);
    t.view.SetText(Field::txtDataLength, c.dataLength);
    t.view.SetText(Field::txtStartID, c.startID);
    t.view.SetText(Field::txtState, " 01");
    t.view.SetText(Field::txtCommand, "old ");
    t.view.SetCaption(Label::lblCounter, "7");
    t.view.SetCaption(Label::lblErrCounter, "3");
    t.view.ShowIndicator(Indicator::Connected);

    SinglePoll(t.form);

    ASSERT_EQ(t.boxes.shown.size(), 1U);
    EXPECT_EQ(t.boxes.shown[0].prompt, c.message);
    EXPECT_EQ(t.boxes.shown[0].title, "");
    EXPECT_EQ(t.boxes.shown[0].icon, MessageIcon::None);
    EXPECT_TRUE(t.comm.calls.empty());
    EXPECT_TRUE(t.comm.sent.empty());
    EXPECT_EQ(t.view.Text(Field::txtState), " 01");
    EXPECT_EQ(t.view.Text(Field::txtCommand), "old ");
    EXPECT_EQ(t.view.Caption(Label::lblCounter), "7");
    EXPECT_EQ(t.view.Caption(Label::lblErrCounter), "3");
    EXPECT_EQ(t.view.ShownIndicator(), Indicator::Connected);
    EXPECT_FALSE(t.line.awaited);
    EXPECT_TRUE(t.line.waiting.empty());
    EXPECT_TRUE(t.state.PollEnabled);
}

INSTANTIATE_TEST_SUITE_P(
    FieldsInTheirOrder, SinglePollFieldCheck,
    ::testing::Values(
        FieldCheckCase{"", "3", "10", "0", "你输入的设备地址格式有误!"},
        FieldCheckCase{"a1", "x", "x", "x", "你输入的设备地址格式有误!"},
        FieldCheckCase{"1", "3h", "10", "0", "你输入的功能码格式有误!"},
        // Function code and first register both bad: the function code is tested first.
        FieldCheckCase{"1", "abc", "10", "abc", "你输入的功能码格式有误!"},
        FieldCheckCase{"1", "3", " ", "x", "你输入的数据长度格式有误!"},
        FieldCheckCase{"1", "3", "10", "0x10", "你输入的起始地址格式有误!"},
        // Only the upper bound of the count is tested, and the message names 1-9.
        FieldCheckCase{"1", "3", "11", "0", "你输入的数据长度格式有误,正确的值应该为1-9!"},
        FieldCheckCase{"1", "3", "1e2", "0", "你输入的数据长度格式有误,正确的值应该为1-9!"},
        // The count bound comes after all four fields are tested.
        FieldCheckCase{"1", "3", "11", "x", "你输入的起始地址格式有误!"}));

struct ConversionCase {
    std::string stationID, funID, startID, dataLength;
    Bytes expected; // bytes 0..7 of a reference MODBUS implementation; byte 8 is always 0
    int threshold;
};

class SinglePollConversion : public SinglePollTest,
                             public ::testing::WithParamInterface<ConversionCase> {};

// Address, first register and count are floored; the function code is rounded, halves to even.
// A value that does not fit a byte goes out as 0x00.
TEST_P(SinglePollConversion, BuildsTheFrameFromTheFieldTexts) {
    const ConversionCase& c = GetParam();
    t.view.SetText(Field::txtStationID, c.stationID);
    t.view.SetText(Field::txtFunID, c.funID);
    t.view.SetText(Field::txtStartID, c.startID);
    t.view.SetText(Field::txtDataLength, c.dataLength);

    SinglePoll(t.form);

    ASSERT_EQ(t.comm.sent.size(), 1U);
    Bytes expected = c.expected;
    expected.push_back(0x00);
    EXPECT_EQ(t.comm.sent[0], expected);
    EXPECT_EQ(t.comm.RThreshold(), c.threshold);
    EXPECT_TRUE(t.boxes.shown.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Fields, SinglePollConversion,
    ::testing::Values(
        // The address is a whole number 1..250; any other is refused (AnAddressOutsideTheBus...).
        ConversionCase{"250", "3", "0", "10", {0xFA, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xD0, 0x46}, 25},
        ConversionCase{"1", "3.5", "0", "10", {0x01, 0x04, 0x00, 0x00, 0x00, 0x0A, 0x70, 0x0D}, 25},
        ConversionCase{"1", "2.5", "0", "10", {0x01, 0x02, 0x00, 0x00, 0x00, 0x0A, 0xF8, 0x0D}, 25},
        ConversionCase{"1", "3.4", "0", "10", {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD}, 25},
        ConversionCase{"1", "256", "0", "10", {0x01, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x81, 0xCD}, 25},
        ConversionCase{
            "1", "3", "255.9", "10", {0x01, 0x03, 0x00, 0xFF, 0x00, 0x0A, 0xF5, 0xFD}, 25},
        ConversionCase{"1", "3", "256", "10", {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD}, 25},
        ConversionCase{"1", "3", "0", "10.9", {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD}, 25},
        ConversionCase{"1", "3", "0", "1", {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A}, 7},
        ConversionCase{"1", "3", "0", "0", {0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x45, 0xCA}, 5},
        ConversionCase{"1", "3", "0", "-1", {0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x45, 0xCA}, 5}));

// One request on the line at a time makes the old throttle of ticks (skipping while more serial
// events than attempts had been counted) pointless: noise on the line must not stop polling. A
// tick and a click poll alike, whatever the counters say.
TEST_F(SinglePollTest, PollsWhateverEventsWereCounted) {
    for (const PollSource source : {PollSource::Tick, PollSource::Click}) {
        t.view.SetCaption(Label::lblErrCounter, "1000");
        t.view.SetCaption(Label::lblCounter, "3");

        SinglePoll(t.form, source);

        EXPECT_EQ(t.view.Caption(Label::lblCounter), "4");
        EXPECT_EQ(t.view.Caption(Label::lblErrCounter), "1000");
        EXPECT_EQ(t.view.ShownIndicator(), Indicator::Busy);
        t.FreeLine();
    }
    EXPECT_EQ(t.comm.sent.size(), 2U);
}

// 设备地址 must name one device on the bus: 0 would be a broadcast, and a fraction names no
// device ("1.6" must not be device 1 here and device 2 for 设置). The message names the range,
// and nothing is counted or sent.
TEST_F(SinglePollTest, AnAddressOutsideTheBusIsRefused) {
    for (const char* address : {"0.5", "-0.4", "256", "-1", "1e309", "2147483648", "251", "1.6",
                                "0.6", "1.9", "250.9", "1.5"}) {
        t.boxes.shown.clear();
        t.view.SetText(Field::txtStationID, address);
        t.view.SetText(Field::txtState, " 01");

        SinglePoll(t.form);

        EXPECT_EQ(t.boxes.Prompts(), std::vector<std::string>{"你输入的设备地址有误，应该为1-250!"})
            << address;
        EXPECT_EQ(t.view.Caption(Label::lblCounter), "0") << address;
        EXPECT_EQ(t.view.Text(Field::txtState), " 01") << address;
    }
    EXPECT_TRUE(t.comm.sent.empty());

    for (const char* address : {"1", "250", "7.0", " 2 "}) {
        t.view.SetText(Field::txtStationID, address);
        SinglePoll(t.form);
        t.FreeLine();
    }
    ASSERT_EQ(t.comm.sent.size(), 4U);
    EXPECT_EQ(t.comm.sent[0][0], 1);
    EXPECT_EQ(t.comm.sent[1][0], 250);
    EXPECT_EQ(t.comm.sent[2][0], 7);
    EXPECT_EQ(t.comm.sent[3][0], 2);
}

TEST_F(SinglePollTest, ClosedPortReportsOnceShowsNotConnectedAndStopsTimedPolling) {
    t.comm.SetPortOpen(false);
    t.comm.calls.clear();
    t.view.SetText(Field::txtCommand, "01 03 00 00 00 A C5 CD 00 ");
    t.view.SetText(Field::txtState, " 01 03");

    SinglePoll(t.form);

    EXPECT_EQ(t.boxes.Prompts(), std::vector<std::string>{"打开串口出错，请确定串口是否已被占用"});
    EXPECT_EQ(t.boxes.shown[0].title, "");
    EXPECT_EQ(t.view.ShownIndicator(), Indicator::NotConnected);
    EXPECT_FALSE(t.state.PollEnabled);
    EXPECT_EQ(t.view.Caption(Label::lblCounter), "1");
    EXPECT_EQ(t.view.Text(Field::txtState), "");
    EXPECT_EQ(t.view.Text(Field::txtCommand), "01 03 00 00 00 A C5 CD 00 ");
    EXPECT_TRUE(t.comm.calls.empty());
    EXPECT_TRUE(t.comm.sent.empty());
}

// A refused write sends nothing, but the request is still logged.
TEST_F(SinglePollTest, RefusedOutputStillLogsTheRequest) {
    t.comm.outputFails = true;

    SinglePoll(t.form);

    EXPECT_TRUE(t.comm.sent.empty());
    EXPECT_EQ(t.view.Text(Field::txtCommand), "01 03 00 00 00 A C5 CD 00 ");
    EXPECT_EQ(t.comm.RThreshold(), 25);
    EXPECT_FALSE(t.line.awaited); // nothing went out, so no reply is taken for it
    EXPECT_TRUE(t.boxes.shown.empty());
}

TEST_F(SinglePollTest, EachPollEmptiesTheSendTextBeforeLogging) {
    SinglePoll(t.form);
    t.FreeLine();
    SinglePoll(t.form);
    EXPECT_EQ(t.view.Text(Field::txtCommand), "01 03 00 00 00 A C5 CD 00 ");
    EXPECT_EQ(t.view.Caption(Label::lblCounter), "2");
    EXPECT_EQ(t.comm.sent.size(), 2U);
}

} // namespace
