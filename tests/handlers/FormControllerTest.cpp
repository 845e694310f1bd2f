// Event routing of the window: what the controller adds on top of the handlers.

#include "control/FormController.h"
#include "FakeComm.h"
#include "FakeView.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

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

} // namespace
