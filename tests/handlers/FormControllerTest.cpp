// Event routing of the window: what the controller adds on top of the handlers.

#include "control/FormController.h"
#include "FakeComm.h"
#include "FakeView.h"

#include <gtest/gtest.h>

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

TEST_F(ControllerTest, SerialEventsReachTheReplyHandler) {
    comm.SetPortOpen(true);
    comm.SetRThreshold(1);
    comm.Deliver({0x05});
    EXPECT_EQ(view.Caption(Label::lblErrCounter), "1");
    EXPECT_EQ(view.Text(Field::txtState), " 05");
}

} // namespace
