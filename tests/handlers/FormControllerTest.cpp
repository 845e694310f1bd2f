// Event routing of the window: what the controller adds on top of the handlers.

#include "control/FormController.h"
#include "FakeComm.h"
#include "FakeView.h"
#include "exchange/LineSession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct ControllerTest : ::testing::Test {
    FakeView view;
    FakeComm comm;
    FakeBoxes boxes;
    FakeTimer timer;
    FakeLineTimer lineTimer;
    FormController controller{view, comm, boxes, timer, lineTimer};
};

// A modal box lets the event loop run, so the timer can tick again while a tick's own message
// is still open. That tick must not stack a second box on the first.
TEST_F(ControllerTest, TickDoesNotOpenASecondBoxWhileOneIsOpen) {
    controller.Context().state.PollEnabled = true;
    view.SetText(Field::txtDataLength, "11"); // the poll's count check fails at every tick
    int nestedTicks = 0;
    boxes.whileOpen = [&] {
        if (nestedTicks++ < 3)
            controller.Timer2Tick();
    };

    controller.Timer2Tick();
    EXPECT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(nestedTicks, 1);

    // Once the box is closed, the next tick shows it again.
    controller.Timer2Tick();
    EXPECT_EQ(boxes.shown.size(), 2u);
}

// A click that shows a box, and what makes it show one.
struct BoxClick {
    const char* name;
    void (*arrange)(FakeView&, FakeComm&);
    void (*click)(FormController&);
};

void PrintTo(const BoxClick& c, std::ostream* out) { *out << c.name; }

class TickDuringAClicksBox : public ControllerTest,
                             public ::testing::WithParamInterface<BoxClick> {};

// While any box of the window is open, a tick does nothing: no attempt counted, no request, no
// second box. Once the box is closed, ticks poll again.
TEST_P(TickDuringAClicksBox, DoesNothing) {
    const BoxClick& c = GetParam();
    comm.SetPortOpen(true);
    c.arrange(view, comm);
    comm.sent.clear();
    controller.Context().state.PollEnabled = true;
    bool ticked = false;
    boxes.whileOpen = [&] {
        controller.Context().state.PollEnabled = true; // a tick would poll now
        const std::string attempts = view.Caption(Label::lblCounter);
        const std::string length = view.Text(Field::txtDataLength);
        controller.Timer2Tick();
        EXPECT_EQ(view.Caption(Label::lblCounter), attempts);
        EXPECT_EQ(view.Text(Field::txtDataLength), length);
        ticked = true;
    };

    c.click(controller);

    ASSERT_TRUE(ticked);
    EXPECT_EQ(boxes.shown.size(), 1u);
    EXPECT_TRUE(comm.sent.empty());

    boxes.whileOpen = nullptr;
    controller.Context().state.PollEnabled = true;
    const auto attempts = std::stoi(view.Caption(Label::lblCounter));
    controller.Timer2Tick();
    EXPECT_EQ(std::stoi(view.Caption(Label::lblCounter)), attempts + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Clicks, TickDuringAClicksBox,
    ::testing::Values(
        BoxClick{"PollOnAClosedPort", [](FakeView&, FakeComm& comm) { comm.SetPortOpen(false); },
                 [](FormController& c) { c.comDoOnceClick(); }},
        BoxClick{"OpenThatFails",
                 [](FakeView&, FakeComm& comm) {
                     comm.SetPortOpen(false);
                     comm.openFails = true;
                 },
                 [](FormController& c) { c.cmdComClick(); }},
        BoxClick{"PortChoiceWithNothingChosen",
                 [](FakeView& view, FakeComm&) { view.TypeListText(List::Combo1, "COM2"); },
                 [](FormController& c) { c.ListClick(List::Combo1); }},
        BoxClick{"WriteOfANonNumber",
                 [](FakeView& view, FakeComm&) { view.SetText(Field::txtValue2, "abc"); },
                 [](FormController& c) { c.cmdSetClick(0); }},
        BoxClick{"StartWithABadInterval",
                 [](FakeView& view, FakeComm&) { view.SetText(Field::txtTimerSet, "abc"); },
                 [](FormController& c) { c.cmdOneMClick(); }},
        BoxClick{"AddressChangeOfANonNumber",
                 [](FakeView& view, FakeComm&) { view.SetText(Field::txtSetID0, "abc"); },
                 [](FormController& c) { c.cmdChangeIDClick(); }}));

TEST_F(ControllerTest, SerialEventsReachTheReplyHandler) {
    comm.SetPortOpen(true);
    comm.SetRThreshold(1);
    comm.Deliver({0x05});
    EXPECT_EQ(view.Caption(Label::lblErrCounter), "1");
    EXPECT_EQ(view.Text(Field::txtState), " 05");
}

// One request on the line at a time. The clock is the test's: a reply is due for its bytes'
// time on the line plus the turnaround allowance, and the line must then be silent for a frame
// gap (3.65 ms at 9600 baud).
class LineTurnTest : public ControllerTest {
protected:
    using Bytes = std::vector<std::uint8_t>;
    static constexpr auto kGap = std::chrono::microseconds(3646);
    // A poll and its 25-byte reply on the line at 9600 baud, and the allowance.
    static constexpr auto kReplyDue = std::chrono::microseconds(35417) + kTurnaroundAllowance;
    // The reply to the poll of ten registers from device 1.
    const Bytes kReply{0x01, 0x03, 0x14, 0x30, 0x39, 0x04, 0xD2, 0x27, 0x10, 0x00, 0x00, 0x00, 0x00,
                       0x03, 0x20, 0x0F, 0xA0, 0x00, 0x00, 0x75, 0x30, 0x00, 0x01, 0xD2, 0x03};

    void SetUp() override {
        view.SetText(Field::txtStationID, "1");
        view.SetText(Field::txtDataLength, "10");
        comm.SetPortOpen(true);
        controller.Context().state.CommRate = 9600;
        controller.Context().state.PollEnabled = true;
    }

    // The line timer's wake-up, when it is due by the test's clock.
    void Wake(std::chrono::microseconds after) {
        lineTimer.Advance(after);
        if (lineTimer.wake && *lineTimer.wake <= lineTimer.now)
            controller.LineFree();
    }

    std::size_t Sent() const { return comm.sent.size(); }
};

TEST_F(LineTurnTest, ATickWhileTheReplyIsDueWaitsForItAndTheFrameGap) {
    controller.comDoOnceClick();
    ASSERT_EQ(Sent(), 1u);

    controller.Timer2Tick(); // the reply is still coming
    EXPECT_EQ(Sent(), 1u);
    EXPECT_EQ(view.Caption(Label::lblCounter), "2"); // counted when it comes, sent when it may

    lineTimer.Advance(std::chrono::milliseconds(40));
    comm.Deliver(kReply);
    EXPECT_EQ(view.Text(Field::txtValue8), "30000");
    EXPECT_EQ(Sent(), 1u); // the line must fall silent first
    ASSERT_TRUE(lineTimer.wake);
    EXPECT_EQ(*lineTimer.wake, lineTimer.now + kGap);

    Wake(kGap);
    EXPECT_EQ(Sent(), 2u);
    EXPECT_EQ(view.Caption(Label::lblCounter), "2");
}

// The window's way: a tick that comes while the reply is awaited is taken once the reply has
// come, or once it is due, so that its count shows with the reply rather than in a repaint of
// its own. Its poll goes out when the line lets it, as above.
TEST_F(LineTurnTest, ATickWhileTheReplyIsDueIsTakenOnceItHasComeOrIsDue) {
    FakeLineTimer due;
    controller.SetDueTickTimer(&due);
    const auto advance = [&](std::chrono::microseconds by) {
        lineTimer.Advance(by);
        due.now = lineTimer.now;
    };
    due.now = lineTimer.now;
    controller.comDoOnceClick();
    ASSERT_EQ(Sent(), 1u);
    controller.Timer2Tick(); // the reply is still coming
    controller.Timer2Tick(); // a second adds nothing
    EXPECT_EQ(view.Caption(Label::lblCounter), "1");
    ASSERT_TRUE(due.wake);
    EXPECT_EQ(*due.wake, lineTimer.now + kReplyDue);

    advance(std::chrono::milliseconds(40));
    comm.Deliver(kReply);
    EXPECT_EQ(view.Caption(Label::lblCounter), "2") << "counted with the reply";
    EXPECT_FALSE(due.wake);
    EXPECT_EQ(Sent(), 1u); // the line must fall silent first
    advance(kGap);
    controller.LineFree();
    EXPECT_EQ(Sent(), 2u);

    // No reply: the tick is taken when the reply is due; its poll then waits as any request
    // does for a reply that could still come late.
    controller.Timer2Tick();
    EXPECT_EQ(view.Caption(Label::lblCounter), "2");
    advance(kReplyDue - std::chrono::microseconds(1));
    controller.TakeDueTick(); // too early
    EXPECT_EQ(view.Caption(Label::lblCounter), "2");
    advance(std::chrono::microseconds(1));
    controller.TakeDueTick();
    EXPECT_EQ(view.Caption(Label::lblCounter), "3");
    Wake(kLongestAllowance);
    EXPECT_EQ(Sent(), 3u);

    // 停止 drops a tick that waits for its turn.
    controller.Timer2Tick();
    controller.cmdStopOnceClick();
    EXPECT_FALSE(due.wake);
    advance(kReplyDue);
    controller.TakeDueTick();
    EXPECT_EQ(view.Caption(Label::lblCounter), "3");
}

// A reply that never comes holds the line until it is overdue, and for the next poll of the
// same sensor until it could have come within the longest allowance.
TEST_F(LineTurnTest, AReplyThatNeverComesHoldsTheLineUntilItIsOverdue) {
    controller.comDoOnceClick();
    controller.Timer2Tick();
    ASSERT_TRUE(lineTimer.wake);
    EXPECT_EQ(*lineTimer.wake, lineTimer.now + kReplyDue);

    controller.LineFree(); // too early: nothing goes
    EXPECT_EQ(Sent(), 1u);
    Wake(kReplyDue - std::chrono::microseconds(1));
    EXPECT_EQ(Sent(), 1u);
    Wake(std::chrono::microseconds(1));
    EXPECT_EQ(Sent(), 1u);
    const auto lateDue = kReplyDue - kTurnaroundAllowance + kLongestAllowance;
    Wake(lateDue - kReplyDue - std::chrono::microseconds(1));
    EXPECT_EQ(Sent(), 1u);
    Wake(std::chrono::microseconds(1));
    EXPECT_EQ(Sent(), 2u);
}

// Bytes that answer nothing (noise, a frame with a bad CRC) do not end the wait for the reply.
// Noise is not a reply either: the reply may still come late, so the next poll of that sensor
// waits for it as after silence.
TEST_F(LineTurnTest, BytesThatAnswerNothingLeaveTheReplyDue) {
    controller.comDoOnceClick();
    controller.Timer2Tick();
    comm.Deliver({0x01, 0x03, 0x02, 0x00, 0x07, 0xF9, 0x87}); // a reply with a bad CRC
    Wake(kGap);
    EXPECT_EQ(Sent(), 1u);
    Wake(kReplyDue);
    EXPECT_EQ(Sent(), 2u);

    controller.Timer2Tick();
    comm.Deliver({0x44, 0x01});
    comm.EndFrame();
    Wake(kReplyDue);
    EXPECT_EQ(Sent(), 2u);
    Wake(kLongestAllowance - kTurnaroundAllowance);
    EXPECT_EQ(Sent(), 3u);
}

// A sensor slower than the interval is polled as fast as it answers: ticks that come while one
// waits add nothing.
TEST_F(LineTurnTest, TicksWaitingForTheLineCoalesce) {
    controller.comDoOnceClick();
    for (int k = 0; k < 5; ++k)
        controller.Timer2Tick();
    comm.Deliver(kReply);
    Wake(kGap);
    EXPECT_EQ(Sent(), 2u);
    comm.Deliver(kReply);
    Wake(kGap);
    EXPECT_EQ(Sent(), 2u);
}

// Each click is the user's: two clicks while the line is busy poll twice, in turn.
TEST_F(LineTurnTest, ClicksWaitInTurn) {
    controller.comDoOnceClick();
    controller.comDoOnceClick();
    controller.cmdReadAddClick();
    EXPECT_EQ(Sent(), 1u);
    comm.Deliver(kReply);
    Wake(kGap);
    EXPECT_EQ(Sent(), 2u);
    comm.Deliver(kReply);
    Wake(kGap);
    ASSERT_EQ(Sent(), 3u);
    EXPECT_EQ(comm.sent[2], (Bytes{0xFA, 0x03, 0x00, 0x00, 0x00, 0x01, 0x91, 0x81}));
}

TEST_F(LineTurnTest, AStopDropsATickThatWaitsForTheLine) {
    controller.comDoOnceClick();
    controller.Timer2Tick();
    controller.cmdStopOnceClick();
    comm.Deliver(kReply);
    Wake(kGap);
    EXPECT_EQ(Sent(), 1u);
}

// A sensor's refusal ends the wait as a reply does, and shows that the poll failed.
TEST_F(LineTurnTest, AnExceptionReplyFreesTheLine) {
    controller.comDoOnceClick();
    controller.Timer2Tick();
    comm.Deliver({0x01, 0x83, 0x02, 0xC0, 0xF1});
    comm.EndFrame();
    EXPECT_EQ(view.ShownIndicator(), Indicator::NotConnected) << "the poll was refused";
    Wake(kGap);
    EXPECT_EQ(Sent(), 2u);
}

// A frame is coming in when the reply is overdue (a slow sensor, or the tool itself held up): the
// request waits for the frame's end rather than talk over it.
TEST_F(LineTurnTest, AnOverdueRequestWaitsForAFrameComingIn) {
    controller.comDoOnceClick();
    controller.Timer2Tick();
    comm.Deliver({0x01, 0x03, 0x14});
    Wake(kReplyDue);
    EXPECT_EQ(Sent(), 1u);
    Wake(kFrameEndWait - std::chrono::microseconds(1));
    EXPECT_EQ(Sent(), 1u);
    Wake(std::chrono::microseconds(1)); // the rest never came: the cut frame is given up
    EXPECT_EQ(Sent(), 2u);
}

// A line that never falls silent holds a request up no longer than the wait for a frame's end.
TEST_F(LineTurnTest, ALineThatNeverFallsSilentHoldsARequestUpOnlySoLong) {
    controller.comDoOnceClick();
    controller.Timer2Tick();
    comm.Deliver({0x44});
    Wake(kReplyDue);
    EXPECT_EQ(Sent(), 1u);
    Wake(kFrameEndWait - std::chrono::microseconds(1));
    EXPECT_EQ(Sent(), 1u);
    Wake(std::chrono::microseconds(1));
    EXPECT_EQ(Sent(), 2u);
}

} // namespace
