/*
 * Tests the two handlers of a sensor's MODBUS address on a TestForm whose fake port records every
 * call and sent frame. ReadAddress sends one fixed frame whatever the fields hold, logs it as hex,
 * clears txtState and awaits a 7-byte StationReply; that reply writes the sensor's address into
 * txtSetID0 and txtStationID, so later polls go to it. ChangeAddress checks the old and new
 * address text in a fixed order, rounds both down, and shows only the first failing message; an
 * accepted change awaits an 8-byte ChangeIdReply echo. On a closed port neither handler sends, yet
 * both log the frame and show NotConnected.
 */
#include "control/AddressChange.h"

#include "control/SinglePoll.h"

#include "TestForm.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Every ReadAddress sends exactly these bytes, so tests compare frames against this constant.
const Bytes kReadFrame{0xFA, 0x03, 0x00, 0x00, 0x00, 0x01, 0x91, 0x81};
const char* const kOldNotNumber = "你输入的原设备地址格式有误!";
const char* const kNewNotNumber = "你输入的目标设备地址格式有误!";
// kZero and kRange differ only in the closing exclamation mark, and kOldRange alone names 255 as
// the upper bound.
const char* const kZero = "请指定正确的设备地址，正确值范围为1-250";
const char* const kRange = "请指定正确的设备地址，正确值范围为1-250!";
const char* const kOldRange = "请指定正确的原设备地址，正确值范围为1-255!";

class AddressChangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The call log is cleared after the port is opened, so each test's log begins with the
        // handler's own calls rather than "PortOpen=1".
        t.comm.SetPortOpen(true);
        t.comm.calls.clear();
    }

    TestForm t;
};

// The read never looks at the MODBUS fields.
TEST_F(AddressChangeTest, ReadSendsTheFixedRequestWhateverTheAddressField) {
    // The station texts include an empty, a non-numeric and an out-of-range one. FreeLine after
    // each read lets the next read go out, which is why four frames are sent.
    for (const char* station : {"1", "abc", "", "300"}) {
        t.view.SetText(Field::txtStationID, station);
        ReadAddress(t.form);
        t.FreeLine();
    }

    ASSERT_EQ(t.comm.sent.size(), 4U);
    for (const Bytes& frame : t.comm.sent)
        EXPECT_EQ(frame, kReadFrame);
    EXPECT_EQ(t.view.Text(Field::txtCommand), "FA 03 00 00 00 01 91 81 ");
    EXPECT_TRUE(t.boxes.shown.empty());
}

TEST_F(AddressChangeTest, ReadPutsKindThresholdAndLogInPlaceBeforeSending) {
    t.view.SetText(Field::txtState, " 01 03");
    t.view.ShowIndicator(Indicator::Busy);
    bool checked = false;
    // onOutput runs at the moment of Output, so these checks see the form as it stands just before
    // sending.
    t.comm.onOutput = [&] {
        checked = true;
        EXPECT_EQ(t.comm.RThreshold(), 7);
        EXPECT_EQ(t.view.Text(Field::txtCommand), "FA 03 00 00 00 01 91 81 ");
        EXPECT_EQ(t.view.Text(Field::txtState), "");
        EXPECT_EQ(t.view.ShownIndicator(), Indicator::Connected);
    };

    ReadAddress(t.form);

    EXPECT_TRUE(checked);
    // The input buffer is emptied and the threshold is reset to 0 before it is set to 7. The 7
    // equals the awaited replyLength.
    EXPECT_EQ(t.comm.calls, (std::vector<std::string>{"InBufferCount=0", "InputLen=0",
                                                      "InputMode=1", "RThreshold=0", "RThreshold=7",
                                                      "Output=FA 03 00 00 00 01 91 81 "}));
    ASSERT_TRUE(t.line.awaited);
    EXPECT_EQ(t.line.awaited->kind, ReplyKind::StationReply);
    EXPECT_EQ(t.line.awaited->replyLength, 7);
}

TEST_F(AddressChangeTest, ReadOnAClosedPortShowsNotConnectedAndLogsTheFrame) {
    // The port is closed after SetUp opened it, so the handler finds it closed.
    t.comm.SetPortOpen(false);
    t.view.SetText(Field::txtState, " 01");

    ReadAddress(t.form);

    EXPECT_TRUE(t.comm.sent.empty());
    EXPECT_TRUE(t.boxes.shown.empty());
    EXPECT_EQ(t.view.ShownIndicator(), Indicator::NotConnected);
    EXPECT_EQ(t.view.Text(Field::txtCommand), "FA 03 00 00 00 01 91 81 ");
    EXPECT_EQ(t.view.Text(Field::txtState), "");
}

// The sensor answers from its own address 5: the next poll goes there.
TEST_F(AddressChangeTest, ReadReplyMovesTheNextPollToTheSensorsAddress) {
    // Routing comm events to the session lets Deliver reach the handler of the awaited reply.
    t.comm.SetOnComm([this] { t.session.OnComm(); });
    t.view.SetText(Field::txtDataLength, "10");
    ReadAddress(t.form);

    // The seven delivered bytes meet threshold 7, and the reply comes from address 5.
    t.comm.Deliver({0x05, 0x03, 0x02, 0x00, 0x05, 0x89, 0x87});

    EXPECT_EQ(t.view.Text(Field::txtSetID0), "5");
    EXPECT_EQ(t.view.Text(Field::txtStationID), "5");
    EXPECT_EQ(t.view.ShownIndicator(), Indicator::Connected);

    t.FreeLine();
    SinglePoll(t.form);
    ASSERT_EQ(t.comm.sent.size(), 2U);
    // The poll now begins with 0x05, the address read back. It carries the length 10 from
    // txtDataLength as 0x00 0x0A.
    EXPECT_EQ(t.comm.sent[1], (Bytes{0x05, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC4, 0x49, 0x00}));
}

TEST_F(AddressChangeTest, ChangeFromOneToTwo) {
    t.view.SetText(Field::txtSetID0, "1");
    t.view.SetText(Field::txtSetID1, "2");
    t.view.SetText(Field::txtState, " 01");
    bool checked = false;
    t.comm.onOutput = [&] {
        checked = true;
        // The threshold is 8 because the awaited echo is as long as the 8-byte request.
        EXPECT_EQ(t.comm.RThreshold(), 8);
        EXPECT_EQ(t.view.Text(Field::txtCommand), "01 06 0B 00 00 02 0A 2F ");
        // Busy until the echo says whether the sensor took it.
        EXPECT_EQ(t.view.ShownIndicator(), Indicator::Busy);
    };

    ChangeAddress(t.form);

    EXPECT_TRUE(checked);
    EXPECT_EQ(t.comm.calls, (std::vector<std::string>{"InBufferCount=0", "InputLen=0",
                                                      "InputMode=1", "RThreshold=0", "RThreshold=8",
                                                      "Output=01 06 0B 00 00 02 0A 2F "}));
    ASSERT_TRUE(t.line.awaited);
    EXPECT_EQ(t.line.awaited->kind, ReplyKind::ChangeIdReply);
    EXPECT_EQ(t.line.awaited->replyLength, 8);
    EXPECT_EQ(t.view.Text(Field::txtState), "");
    EXPECT_TRUE(t.boxes.shown.empty());
}

struct ChangeCase {
    std::string oldText, newText;
    const char* message; // nullptr: sent
    Bytes frame;         // when sent, from a reference MODBUS implementation
};

class AddressChangeCheck : public AddressChangeTest,
                           public ::testing::WithParamInterface<ChangeCase> {};

// Checks in order, the first failing one alone reports; addresses are rounded down. A refused
// change leaves everything but the emptied SendText as it was.
TEST_P(AddressChangeCheck, ChecksInOrderAndFloorsTheAddresses) {
    const ChangeCase& c = GetParam();
    t.view.SetText(Field::txtSetID0, c.oldText);
    t.view.SetText(Field::txtSetID1, c.newText);
    // The command log, state text and threshold are preset, and the call log is cleared, so a
    // refused change can be shown to leave all of them alone.
    t.view.SetText(Field::txtCommand, "FA 03 00 00 00 01 91 81 ");
    t.view.SetText(Field::txtState, " 05");
    t.comm.SetRThreshold(6);
    t.comm.calls.clear();

    ChangeAddress(t.form);

    if (c.message) {
        EXPECT_EQ(t.boxes.Prompts(), std::vector<std::string>{c.message});
        EXPECT_EQ(t.boxes.shown[0].title, "");
        EXPECT_EQ(t.boxes.shown[0].icon, MessageIcon::None);
        EXPECT_TRUE(t.comm.calls.empty());
        EXPECT_EQ(t.view.Text(Field::txtCommand), "FA 03 00 00 00 01 91 81 ");
        EXPECT_EQ(t.view.Text(Field::txtState), " 05");
        EXPECT_EQ(t.comm.RThreshold(), 6);
        EXPECT_FALSE(t.line.awaited);
        EXPECT_TRUE(t.line.waiting.empty());
    } else {
        EXPECT_TRUE(t.boxes.shown.empty());
        ASSERT_EQ(t.comm.sent.size(), 1U);
        EXPECT_EQ(t.comm.sent[0], c.frame);
        ASSERT_TRUE(t.line.awaited);
        EXPECT_EQ(t.line.awaited->kind, ReplyKind::ChangeIdReply);
    }
}

// Worked cases: "255.9" rounds down to 255, which still passes the old address's range. "2.9"
// rounds down to 2 and gives the same frame as ChangeFromOneToTwo. For "256" and "251", kRange is
// reported, because the new address's upper bound is checked first.
INSTANTIATE_TEST_SUITE_P(
    Checks, AddressChangeCheck,
    ::testing::Values(
        ChangeCase{"abc", "abc", kOldNotNumber, {}}, ChangeCase{"", "2", kOldNotNumber, {}},
        ChangeCase{"1", "x2", kNewNotNumber, {}},
        // Zero after rounding down: the message without the exclamation mark.
        ChangeCase{"0.5", "2", kZero, {}}, ChangeCase{"1", "0", kZero, {}},
        ChangeCase{"0", "300", kZero, {}},
        // Only the new address has an upper bound.
        ChangeCase{"1", "251", kRange, {}},
        ChangeCase{"1", "250", nullptr, {0x01, 0x06, 0x0B, 0x00, 0x00, 0xFA, 0x0B, 0xAD}},
        ChangeCase{"255.9", "250", nullptr, {0xFF, 0x06, 0x0B, 0x00, 0x00, 0xFA, 0x1E, 0x73}},
        ChangeCase{"1", "2.9", nullptr, {0x01, 0x06, 0x0B, 0x00, 0x00, 0x02, 0x0A, 0x2F}},
        // Past the checks but no byte: refused before anything changes, each with the range
        // its check really has. The old address takes 1 to 255, the new 1 to 250.
        ChangeCase{"256", "2", kOldRange, {}}, ChangeCase{"-0.5", "2", kOldRange, {}},
        ChangeCase{"1e999", "2", kOldRange, {}}, ChangeCase{"256", "-1", kOldRange, {}},
        ChangeCase{"1", "-1", kRange, {}},
        // The new address's upper bound is checked before the old address's byte.
        ChangeCase{"256", "251", kRange, {}}));

TEST_F(AddressChangeTest, RefusedChangeEmptiesOnlyTheSendText) {
    // SendText is form state, not a view field, so it is set and read through t.state.
    t.state.SendText = "FA 03 00 00 00 01 91 81 ";
    t.view.SetText(Field::txtSetID1, "0");

    ChangeAddress(t.form);
    EXPECT_EQ(t.state.SendText, "");

    // Not-a-number checks come before the emptying.
    t.state.SendText = "FA 03 00 00 00 01 91 81 ";
    // "x" fails the not-a-number check, which returns before SendText is emptied. "0" passes that
    // check and fails later, after the emptying.
    t.view.SetText(Field::txtSetID1, "x");
    ChangeAddress(t.form);
    EXPECT_EQ(t.state.SendText, "FA 03 00 00 00 01 91 81 ");
}

TEST_F(AddressChangeTest, ChangeOnAClosedPortShowsNotConnected) {
    t.comm.SetPortOpen(false);
    t.view.SetText(Field::txtSetID1, "2");

    ChangeAddress(t.form);

    EXPECT_TRUE(t.comm.sent.empty());
    EXPECT_TRUE(t.boxes.shown.empty());
    EXPECT_EQ(t.view.ShownIndicator(), Indicator::NotConnected);
    // Even with the port closed, the change frame for new address 2 is logged.
    EXPECT_EQ(t.view.Text(Field::txtCommand), "01 06 0B 00 00 02 0A 2F ");
}

// The sensor echoes the change; the new address is the value written, byte 5 (byte 3 is 0).
TEST_F(AddressChangeTest, ChangeEchoTakesTheNewAddressFromByteFive) {
    t.comm.SetOnComm([this] { t.session.OnComm(); });
    t.view.SetText(Field::txtSetID1, "7");
    ChangeAddress(t.form);

    // Six bytes fall short of the 8 awaited, so ReplyCount stays 0. The two CRC bytes complete the
    // echo, and only then are the address fields updated.
    t.comm.Deliver({0x01, 0x06, 0x0B, 0x00, 0x00, 0x07});
    EXPECT_EQ(t.state.ReplyCount, 0); // the whole echo is awaited, CRC and all
    t.comm.Deliver({0xCA, 0x2C});

    EXPECT_EQ(t.view.Text(Field::txtSetID0), "7");
    EXPECT_EQ(t.view.Text(Field::txtStationID), "7");
}

} // namespace
