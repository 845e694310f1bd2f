/*
 * Drives WriteParameter through a TestForm whose port, view, message boxes and line record every
 * effect, and checks the write request it builds. Each case puts a value text into txtValue(index
 * + 2) and an address into txtStationID, then calls WriteParameter with a button index. An
 * accepted value goes out as one frame, which is also logged as hex text in txtCommand and
 * SendText and recorded as the awaited reply. A refused value or address shows one message box and
 * leaves the port, logs, indicator and line as they were. The fixture starts each case with
 * address 1, an open port and an empty call record.
 */
#include "control/ParameterWrite.h"

#include "rtu/FrameText.h"

#include "TestForm.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The three prompts WriteParameter shows for a refused write, compared by text with the prompt
// shown. The value text is checked first ("12a" with address "x" gets kNotNumber), then its range,
// then the address.
const char* const kNotNumber = "你输入的值有误，请输入0-9的数据，不能含字母！";
const char* const kValueOutOfRange = "你输入的值超出范围，应该为-32768到65535!";
const char* const kAddressOutOfRange = "你输入的设备地址有误，应该为1-250!";

class ParameterWriteTest : public ::testing::Test {
protected:
    // Clearing calls last drops the fixture's own SetPortOpen from the record, so tests that
    // compare t.comm.calls see only what WriteParameter did.
    void SetUp() override {
        t.view.SetText(Field::txtStationID, "1");
        t.comm.SetPortOpen(true);
        t.comm.calls.clear();
    }

    TestForm t;
};

struct FrameCase {
    // The button number: its value text goes into txtValue(index + 2), so index 0 reads field 2
    // and index 7 reads field 9.
    int index;
    std::string text;
    Bytes frame; // from a reference MODBUS implementation
};

class ParameterWriteRequest : public ParameterWriteTest,
                              public ::testing::WithParamInterface<FrameCase> {};

// Single precision, negatives plus 65536, nearest integer with halves to even.
TEST_P(ParameterWriteRequest, EncodesTheValueIntoTheWriteRequest) {
    const FrameCase& c = GetParam();
    t.view.SetText(*txtValue(c.index + 2), c.text);

    WriteParameter(t.form, c.index);

    ASSERT_EQ(t.comm.sent.size(), 1U);
    EXPECT_EQ(t.comm.sent[0], c.frame);
    // txtCommand must hold each sent byte as hex followed by one space, trailing space included,
    // built here from the expected frame.
    std::string log;
    for (std::uint8_t b : c.frame)
        log += FormatHex(b) + " ";
    EXPECT_EQ(t.view.Text(Field::txtCommand), log);
    EXPECT_TRUE(t.boxes.shown.empty());
}

// Pairs of cases land on one frame to show the rounding. "12.5" and "13.5" are halves that round
// to even. "-32768.5" and "-32767.6" both give -32768, and "65535.4" gives the frame of "65535".
// Negative texts are raised by 65536 before rounding, so "-0.3" and "-0.5" share the frame of " 0
// ", while "-0.5001" and "-0.6" share that of "65535".
INSTANTIATE_TEST_SUITE_P(
    Values, ParameterWriteRequest,
    ::testing::Values(FrameCase{0, "10000", {0x01, 0x06, 0x0A, 0x01, 0x27, 0x10, 0xC1, 0xEE}},
                      FrameCase{0, "20000", {0x01, 0x06, 0x0A, 0x01, 0x4E, 0x20, 0xEF, 0xAA}},
                      FrameCase{1, "-1", {0x01, 0x06, 0x0A, 0x02, 0xFF, 0xFF, 0x2A, 0x62}},
                      FrameCase{0, "-32768", {0x01, 0x06, 0x0A, 0x01, 0x80, 0x00, 0xBA, 0x12}},
                      FrameCase{0, "65535", {0x01, 0x06, 0x0A, 0x01, 0xFF, 0xFF, 0xDA, 0x62}},
                      FrameCase{0, "65535.4", {0x01, 0x06, 0x0A, 0x01, 0xFF, 0xFF, 0xDA, 0x62}},
                      FrameCase{0, "12.5", {0x01, 0x06, 0x0A, 0x01, 0x00, 0x0C, 0xDB, 0xD7}},
                      FrameCase{0, "13.5", {0x01, 0x06, 0x0A, 0x01, 0x00, 0x0E, 0x5A, 0x16}},
                      FrameCase{0, " 0 ", {0x01, 0x06, 0x0A, 0x01, 0x00, 0x00, 0xDB, 0xD2}},
                      // The lowest accepted values: rounded, -32768.
                      FrameCase{0, "-32768.5", {0x01, 0x06, 0x0A, 0x01, 0x80, 0x00, 0xBA, 0x12}},
                      FrameCase{0, "-32767.6", {0x01, 0x06, 0x0A, 0x01, 0x80, 0x00, 0xBA, 0x12}},
                      // Just below 0: 65536 after the adjustment, sent as the rounded value.
                      FrameCase{0, "-0.3", {0x01, 0x06, 0x0A, 0x01, 0x00, 0x00, 0xDB, 0xD2}},
                      FrameCase{0, "-0.5", {0x01, 0x06, 0x0A, 0x01, 0x00, 0x00, 0xDB, 0xD2}},
                      FrameCase{0, "-0.5001", {0x01, 0x06, 0x0A, 0x01, 0xFF, 0xFF, 0xDA, 0x62}},
                      FrameCase{0, "-0.6", {0x01, 0x06, 0x0A, 0x01, 0xFF, 0xFF, 0xDA, 0x62}},
                      // The disabled row writes its register all the same; hints are not enforced.
                      FrameCase{2, "0", {0x01, 0x06, 0x0A, 0x03, 0x00, 0x00, 0x7A, 0x12}},
                      FrameCase{7, "5", {0x01, 0x06, 0x0A, 0x08, 0x00, 0x05, 0xCB, 0xD3}}));

// The onOutput hook runs as the frame is written to the port, so its checks see the state at that
// moment. Setting NotConnected after building the hook means the Busy seen inside it comes from
// WriteParameter itself.
TEST_F(ParameterWriteTest, KindThresholdAndLogAreInPlaceBeforeTheFrameGoesOut) {
    t.view.SetText(Field::txtValue2, "10000");
    t.view.SetText(Field::txtState, " 01 03");
    t.view.ShowIndicator(Indicator::Busy);
    bool checked = false;
    t.comm.onOutput = [&] {
        checked = true;
        EXPECT_EQ(t.comm.RThreshold(), 8);
        EXPECT_EQ(t.view.Text(Field::txtCommand), "01 06 0A 01 27 10 C1 EE ");
        EXPECT_EQ(t.view.Text(Field::txtState), "");
        // Busy until the echo says whether the sensor took it.
        EXPECT_EQ(t.view.ShownIndicator(), Indicator::Busy);
    };
    t.view.ShowIndicator(Indicator::NotConnected);

    WriteParameter(t.form, 0);

    EXPECT_TRUE(checked);
    // The receive set-up precedes the output in this order: input buffer emptied, input length and
    // mode set, threshold reset to 0 and then set to 8.
    EXPECT_EQ(t.comm.calls, (std::vector<std::string>{"InBufferCount=0", "InputLen=0",
                                                      "InputMode=1", "RThreshold=0", "RThreshold=8",
                                                      "Output=01 06 0A 01 27 10 C1 EE "}));
    // The same hex text is kept in SendText, and the line awaits a StationReply of 8 bytes,
    // matching the threshold.
    EXPECT_EQ(t.state.SendText, "01 06 0A 01 27 10 C1 EE ");
    ASSERT_TRUE(t.line.awaited);
    EXPECT_EQ(t.line.awaited->kind, ReplyKind::StationReply);
    EXPECT_EQ(t.line.awaited->replyLength, 8);
}

// The echo's event comes once all 8 bytes are in, and its address byte goes into both address
// fields.
TEST_F(ParameterWriteTest, TheEchoUpdatesTheAddressFields) {
    // Only with OnComm wired to the session do delivered bytes reach the reply handling.
    t.comm.SetOnComm([this] { t.session.OnComm(); });
    t.view.SetText(Field::txtStationID, "3");
    t.view.SetText(Field::txtValue2, "10000");
    WriteParameter(t.form, 0);

    // Six of eight bytes stay below the threshold, so no event runs and the caption stays "0". The
    // last two complete the echo and turn it to "1".
    t.comm.Deliver({0x03, 0x06, 0x0A, 0x01, 0x27, 0x10});
    EXPECT_EQ(t.view.Caption(Label::lblErrCounter), "0");
    t.comm.Deliver({0xC0, 0x0C});

    EXPECT_EQ(t.view.Caption(Label::lblErrCounter), "1");
    // The echo's address 3 goes into txtSetID0, and txtState logs every received byte as a space
    // and two hex digits.
    EXPECT_EQ(t.view.Text(Field::txtSetID0), "3");
    EXPECT_EQ(t.view.Text(Field::txtState), " 03 06 0A 01 27 10 C0 0C");
}

TEST_F(ParameterWriteTest, ClosedPortShowsNotConnectedAndStillLogsTheFrame) {
    // The record is cleared again after closing, so any port call seen afterwards comes from
    // WriteParameter.
    t.comm.SetPortOpen(false);
    t.comm.calls.clear();
    t.view.SetText(Field::txtValue2, "10000");
    t.view.SetText(Field::txtState, " 01 03");

    WriteParameter(t.form, 0);

    EXPECT_TRUE(t.comm.sent.empty());
    EXPECT_TRUE(t.boxes.shown.empty());
    // With the port closed the frame is still built, logged and given threshold 8, but nothing is
    // sent. NotConnected is shown rather than a message box.
    EXPECT_EQ(t.view.ShownIndicator(), Indicator::NotConnected);
    EXPECT_EQ(t.view.Text(Field::txtCommand), "01 06 0A 01 27 10 C1 EE ");
    EXPECT_EQ(t.view.Text(Field::txtState), "");
    EXPECT_EQ(t.comm.RThreshold(), 8);
}

struct RefusalCase {
    std::string value;     // txtValue(2)
    std::string stationID; // txtStationID
    const char* message;
};

class ParameterWriteRefusal : public ParameterWriteTest,
                              public ::testing::WithParamInterface<RefusalCase> {};

// A refused write shows its message and changes nothing: no request, no logs, no receive
// set-up, no transaction, no CRC bytes, no indicator.
TEST_P(ParameterWriteRefusal, ShowsItsMessageAndChangesNothing) {
    const RefusalCase& c = GetParam();
    t.view.SetText(Field::txtValue2, c.value);
    t.view.SetText(Field::txtStationID, c.stationID);
    // Every piece of state is primed with a value a write would overwrite, so each check after the
    // call can show it stayed. calls is cleared after SetRThreshold(25) so that set-up call is not
    // counted.
    t.view.SetText(Field::txtCommand, "01 03 00 00 00 A C5 CD 00 ");
    t.view.SetText(Field::txtState, " 01 03");
    t.view.ShowIndicator(Indicator::Busy);
    t.state.SendText = "01 03 00 00 00 A C5 CD 00 ";
    t.comm.SetRThreshold(25);
    t.comm.calls.clear();

    WriteParameter(t.form, 0);

    // Exactly one prompt is shown, with an empty title and no icon.
    ASSERT_EQ(t.boxes.Prompts(), std::vector<std::string>{c.message});
    EXPECT_EQ(t.boxes.shown[0].title, "");
    EXPECT_EQ(t.boxes.shown[0].icon, MessageIcon::None);
    EXPECT_TRUE(t.comm.calls.empty());
    EXPECT_TRUE(t.comm.sent.empty());
    EXPECT_EQ(t.comm.RThreshold(), 25);
    EXPECT_EQ(t.view.Text(Field::txtCommand), "01 03 00 00 00 A C5 CD 00 ");
    EXPECT_EQ(t.view.Text(Field::txtState), " 01 03");
    EXPECT_EQ(t.view.ShownIndicator(), Indicator::Busy);
    EXPECT_EQ(t.state.SendText, "01 03 00 00 00 A C5 CD 00 ");
    EXPECT_FALSE(t.line.awaited);
    EXPECT_TRUE(t.line.waiting.empty());
}

// "65535.5" rounds to even 65536 and "-32768.6" rounds to -32769, each just outside the range. The
// address cases carry a valid value; "0.6", "1.5" and "250.4" would round into 1 to 250 yet are
// refused for not being whole.
INSTANTIATE_TEST_SUITE_P(
    Refusals, ParameterWriteRefusal,
    ::testing::Values(
        RefusalCase{"abc", "1", kNotNumber}, RefusalCase{"", "1", kNotNumber},
        RefusalCase{"12a", "x", kNotNumber},
        // Rounded, outside -32768..65535: the message names exactly that range. Below -32768
        // the two's complement would wrap (-40000 to 63 C0, -65536 to 00 00).
        RefusalCase{"70000", "1", kValueOutOfRange}, RefusalCase{"65535.5", "1", kValueOutOfRange},
        RefusalCase{"-32768.6", "1", kValueOutOfRange},
        RefusalCase{"-32769", "1", kValueOutOfRange}, RefusalCase{"-40000", "1", kValueOutOfRange},
        RefusalCase{"-65536", "1", kValueOutOfRange}, RefusalCase{"-65537", "1", kValueOutOfRange},
        // Too large for single precision.
        RefusalCase{"1e39", "1", kValueOutOfRange}, RefusalCase{"-1e39", "1", kValueOutOfRange},
        // Addresses that are not a whole number 1 to 250, after the value has passed: the
        // broadcast 0 would make every sensor on the bus carry the write out, and a fraction
        // would write to another device than the poll reads ("1.6": the poll's 1, or 2?).
        RefusalCase{"100", "0.5", kAddressOutOfRange},
        RefusalCase{"100", "0.6", kAddressOutOfRange},
        RefusalCase{"100", "1.6", kAddressOutOfRange},
        RefusalCase{"100", "1.5", kAddressOutOfRange},
        RefusalCase{"100", "250.4", kAddressOutOfRange},
        RefusalCase{"100", "-0.4", kAddressOutOfRange}, RefusalCase{"100", "0", kAddressOutOfRange},
        RefusalCase{"100", "250.6", kAddressOutOfRange},
        RefusalCase{"100", "255.5", kAddressOutOfRange},
        RefusalCase{"100", "-0.6", kAddressOutOfRange},
        RefusalCase{"100", "abc", kAddressOutOfRange}, RefusalCase{"100", "", kAddressOutOfRange}));

TEST_F(ParameterWriteTest, WholeAddressesOfTheBusAreAccepted) {
    t.view.SetText(Field::txtValue2, "1");
    // Whole numbers written as "2.0" or padded with spaces are accepted. FreeLine runs between
    // writes, all four frames reach t.comm.sent, and each frame's first byte is the address.
    for (const char* address : {"1", "250", "2.0", " 9 "}) {
        t.view.SetText(Field::txtStationID, address);
        WriteParameter(t.form, 0);
        t.FreeLine();
    }
    ASSERT_EQ(t.comm.sent.size(), 4U);
    EXPECT_EQ(t.comm.sent[0][0], 1);
    EXPECT_EQ(t.comm.sent[1][0], 250);
    EXPECT_EQ(t.comm.sent[2][0], 2);
    EXPECT_EQ(t.comm.sent[3][0], 9);
    EXPECT_TRUE(t.boxes.shown.empty());
}

TEST_F(ParameterWriteTest, AnIndexWithoutAButtonDoesNothing) {
    // Valid indices run 0 to 7 (the frame cases use both ends); -1, 8 and 100 make no port call
    // and show no box.
    for (int index : {-1, 8, 100})
        WriteParameter(t.form, index);
    EXPECT_TRUE(t.comm.calls.empty());
    EXPECT_TRUE(t.boxes.shown.empty());
}

} // namespace
