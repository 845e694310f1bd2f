// The window's side of the line: a reply's values reach the fields as decoded with what the line
// knows of the sensor, and a request that was not sent is noted below the reply on view.

#include "HexBytes.h"
#include "ReadReply.h"
#include "TestForm.h"
#include "control/ParameterWrite.h"
#include "control/SinglePoll.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Registers = std::vector<std::uint16_t>;

// The fields as start-up leaves them, with the port open and its events reaching the line.
class WindowLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        t.view.SetText(Field::txtStationID, "1");
        t.view.SetText(Field::txtDataLength, "10");
        t.comm.SetOnComm([this] { t.session.OnComm(); });
        t.comm.SetPortOpen(true);
    }

    // 单次 with `count` registers from `first`, answered with `registers`.
    void Poll(int first, int count, const Registers& registers) {
        t.FreeLine();
        t.view.SetText(Field::txtStartID, std::to_string(first));
        t.view.SetText(Field::txtDataLength, std::to_string(count));
        SinglePoll(t.form);
        ASSERT_TRUE(t.line.awaited);
        t.comm.Deliver(ReadReply(1, registers));
    }
    std::string Shown(int index) const { return t.view.Text(*txtValue(index)); }

    TestForm t;
};

// With the display span 0 to 0 (display-max's factory default) no current can be computed:
// 电流值 shows register 1 as the sensor sent it.
TEST_F(WindowLineTest, RegisterOneIsShownWhenTheSpanIsZero) {
    Poll(0, 10, {12345, 405, 10000, 0, 0, 800, 4000, 0, 0, 1});
    EXPECT_EQ(Shown(0), "1234.5");
    EXPECT_EQ(Shown(1), "405");
}

// A poll of register 0 alone after a full one: the current follows the illuminance, from the span
// last read from the sensor, and no field keeps a value that no longer matches another.
TEST_F(WindowLineTest, APollOfTheIlluminanceAloneRecomputesTheCurrent) {
    Poll(0, 10, {12345, 1234, 10000, 0, 0, 800, 4000, 0, 30000, 1});
    EXPECT_EQ(Shown(0), "1234.5");
    EXPECT_EQ(Shown(1), "04.66");

    const struct {
        std::uint16_t raw;
        const char* illuminance;
        const char* current;
    } polls[] = {{30000, "3000", "05.60"}, {0, "0", "04.00"}, {15000, "1500", "04.80"}};
    for (const auto& p : polls) {
        SCOPED_TRACE(p.raw);
        Poll(0, 1, {p.raw});
        EXPECT_EQ(Shown(0), p.illuminance);
        EXPECT_EQ(Shown(1), p.current);
        EXPECT_EQ(Shown(8), "30000"); // nothing else changes
    }
}

// A sensor never read in full is scaled by what 小数点 shows, the window's own decimal point;
// once its register 9 has been read, by that.
TEST_F(WindowLineTest, ASensorNeverReadInFullIsScaledByTheShownDecimalPoint) {
    t.view.SetText(Field::txtValue9, "2");
    Poll(0, 1, {12345});
    EXPECT_EQ(Shown(0), "123.45");

    Poll(9, 1, {3});
    EXPECT_EQ(Shown(9), "3");
    t.view.SetText(Field::txtValue9, "1"); // typed, not written: the sensor still holds 3
    Poll(0, 1, {12345});
    EXPECT_EQ(Shown(0), "12.345");
}

// Requests that waited when the port closed are noted below the reply on view, each in the form
// the send log shows it: the poll in single digits, the write in pairs.
TEST_F(WindowLineTest, TheNoteOfARequestNotSentGoesBelowTheReplyOnView) {
    Poll(0, 10, {12345, 1234, 10000, 0, 0, 800, 4000, 0, 30000, 1});
    const std::string reply = t.view.Text(Field::txtState);
    const std::string pollSent = t.view.Text(Field::txtCommand);
    ASSERT_FALSE(reply.empty());
    ASSERT_FALSE(pollSent.empty());
    t.view.SetText(Field::txtValue2, "10000");
    WriteParameter(t.form, 0); // waits for the frame gap after the reply
    SinglePoll(t.form);
    ASSERT_EQ(t.session.WritesWaiting(), 1u);
    ASSERT_TRUE(t.session.PollWaiting());

    t.session.EndAll("串口已关闭");

    EXPECT_EQ(t.view.Text(Field::txtState), reply +
                                                "\n未发送（串口已关闭）：01 06 0A 01 27 10 C1 EE " +
                                                "\n未发送（串口已关闭）：" + pollSent);
}

} // namespace
