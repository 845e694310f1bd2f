/*
 * Tests StartUp, which puts the default field texts, counters and rate list in place and then
 * raises list Clicks that the window routes to the rate and port choices, so that COM1 ends up
 * open at 9600. The fixture first gives the serial component port 5 and 2400 baud, so each check
 * shows values that start-up set itself. The tests cover the end state, the exact order of serial
 * calls, what each Click handler sees when it runs, a failed open, start-up with no Click routing,
 * the path through FormController::Load, and the web-page opener.
 */
#include "control/StartUp.h"
#include "TestForm.h"
#include "control/FormController.h"
#include "control/MakerLink.h"
#include "control/PortControl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// The window's list Clicks routed to the port and rate choices, as the real window routes them.
class StartUpTest : public ::testing::Test {
protected:
    StartUpTest() {
        // Each Click is recorded, so tests can check their order; Combo1 goes to PortChoice and
        // every other list goes to RateChoice.
        t.view.onListClick = [this](List list) {
            clicks.push_back(list);
            if (list == List::Combo1)
                PortChoice(t.form);
            else
                RateChoice(t.form);
        };
        // A component that remembers another configuration: start-up must set its own.
        t.comm.SetCommPort(5);
        t.comm.SetSettings("2400,N,8,1");
        // Clearing here keeps the fixture's own two setter calls out of the call list that
        // SerialConfigurationInOrder compares.
        t.comm.calls.clear();
    }

    TestForm t;
    std::vector<List> clicks;
};

TEST_F(StartUpTest, EndState) {
    StartUp(t.form);

    EXPECT_EQ(t.view.Text(Field::txtStationID), "1");
    EXPECT_EQ(t.view.Text(Field::txtFunID), "3");
    EXPECT_EQ(t.view.Text(Field::txtStartID), "0");
    EXPECT_EQ(t.view.Text(Field::txtDataLength), "10");
    EXPECT_EQ(t.view.Text(Field::txtTimerSet), "1000");
    EXPECT_EQ(t.view.Text(Field::txtCommand), "");
    EXPECT_EQ(t.view.Text(Field::txtState), "");
    EXPECT_EQ(t.view.Caption(Label::lblErrCounter), "0");
    EXPECT_EQ(t.view.Caption(Label::lblCounter), "0");

    ASSERT_EQ(t.view.ListCount(List::Combo2), 4);
    const char* rates[] = {"2400", "4800", "9600", "19200"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(t.view.ListItem(List::Combo2, i), rates[i]);
    // Index 2 of the four rates is "9600", the rate that CommRate and Settings report below.
    EXPECT_EQ(t.view.ListIndex(List::Combo2), 2);
    EXPECT_EQ(t.view.ListText(List::Combo2), "9600");
    EXPECT_EQ(t.view.ListIndex(List::Combo1), 0);
    EXPECT_EQ(t.view.ListText(List::Combo1), "COM1");

    EXPECT_EQ(t.state.CommRate, 9600);
    EXPECT_EQ(t.state.CommNum, 1);
    EXPECT_TRUE(t.state.PollEnabled);
    EXPECT_EQ(t.comm.CommPort(), 1);
    EXPECT_EQ(t.comm.Settings(), "9600,N,8,1");
    EXPECT_TRUE(t.comm.PortOpen());
    // The last RThreshold call recorded is the port choice's "RThreshold=1", so the final
    // threshold is 1.
    EXPECT_EQ(t.comm.RThreshold(), 1);
    EXPECT_EQ(t.comm.inputMode, 1);
    EXPECT_EQ(t.comm.inputLen, 0);
    for (int b = 0; b < kSetButtonCount; ++b)
        EXPECT_TRUE(t.view.ButtonEnabled(*cmdSet(b))) << b;

    EXPECT_EQ(t.view.ShownIndicator(), Indicator::Connected);
    EXPECT_TRUE(t.view.indicatorHistory.empty());
    EXPECT_TRUE(t.boxes.shown.empty());
    EXPECT_TRUE(t.comm.sent.empty());
    // Interval 0 means start-up does not start timed polling, even though PollEnabled ends true.
    EXPECT_EQ(t.timer.Interval(), 0);
}

TEST_F(StartUpTest, SerialConfigurationInOrder) {
    StartUp(t.form);
    // The rate Click comes before the port Click. Settings is written three times, and the port is
    // opened only once, by the port choice.
    EXPECT_EQ(
        t.comm.calls,
        (Calls{// The rate choice, port still closed: settings only.
               "Settings=9600,N,8,1",
               // The configuration of the closed component.
               "CommPort=1", "InputMode=1", "InputLen=0", "InBufferCount=0", "OutBufferCount=0",
               "SThreshold=0", "RThreshold=1", "InputMode=1", "Settings=9600,N,8,1",
               // The port choice of COM1 opens it.
               "CommPort=1", "Settings=9600,N,8,1", "PortOpen=1", "RThreshold=1", "InputMode=1"}));
}

TEST_F(StartUpTest, RateThenPortChosenWithDefaultsInPlaceAndButtonsDisabled) {
    struct Seen {
        std::string listText;
        std::string dataLength;
        std::string stationID;
        bool anyButtonEnabled;
        bool portOpen;
        std::int16_t commRate;
    };
    std::vector<Seen> seen;
    // The fixture's routing is kept so that this wrapper can take a snapshot first and then route
    // the Click as usual.
    const auto route = t.view.onListClick;
    t.view.onListClick = [&](List list) {
        bool any = false;
        for (int b = 0; b < kSetButtonCount; ++b)
            any = any || t.view.ButtonEnabled(*cmdSet(b));
        seen.push_back({t.view.ListText(list), t.view.Text(Field::txtDataLength),
                        t.view.Text(Field::txtStationID), any, t.comm.PortOpen(),
                        t.state.CommRate});
        route(list);
    };
    StartUp(t.form);

    EXPECT_EQ(clicks, (std::vector<List>{List::Combo2, List::Combo1}));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].listText, "9600");
    EXPECT_EQ(seen[1].listText, "COM1");
    for (const Seen& s : seen) {
        EXPECT_EQ(s.dataLength, "10");
        EXPECT_EQ(s.stationID, "1");
        // During both Clicks the buttons are still disabled and the port is closed. EndState shows
        // the buttons enabled after StartUp returns, so enabling them comes after the Clicks.
        EXPECT_FALSE(s.anyButtonEnabled);
        EXPECT_FALSE(s.portOpen);
        EXPECT_EQ(s.commRate, 9600);
    }
}

TEST_F(StartUpTest, FailedOpeningIsSilent) {
    // If opening the port fails, start-up shows no box, leaves the indicator and buttons as on
    // success, and still enables polling.
    t.comm.openFails = true;
    StartUp(t.form);
    EXPECT_FALSE(t.comm.PortOpen());
    EXPECT_TRUE(t.boxes.shown.empty());
    EXPECT_EQ(t.view.ShownIndicator(), Indicator::Connected);
    EXPECT_TRUE(t.view.indicatorHistory.empty());
    EXPECT_TRUE(t.state.PollEnabled);
    EXPECT_EQ(t.state.CommNum, 1);
    for (int b = 0; b < kSetButtonCount; ++b)
        EXPECT_TRUE(t.view.ButtonEnabled(*cmdSet(b))) << b;
}

TEST_F(StartUpTest, PollEnabledEvenWithoutAListClick) {
    // Without a Click the port stays closed, yet the last step still enables polling.
    t.view.onListClick = nullptr;
    StartUp(t.form);
    EXPECT_FALSE(t.comm.PortOpen());
    EXPECT_TRUE(t.state.PollEnabled);
    EXPECT_EQ(t.view.ListIndex(List::Combo1), 0);
}

// FormController builds its own form from the fakes, and Load reaches the port choice only through
// the view's Click hook, which calls ListClick.
TEST(StartUpThroughController, LoadOpensCom1) {
    FakeView view;
    FakeComm comm;
    FakeBoxes boxes;
    FakeTimer timer;
    FakeLineTimer lineTimer;
    FormController controller(view, comm, boxes, timer, lineTimer);
    view.onListClick = [&](List list) { controller.ListClick(list); };
    controller.Load();
    EXPECT_TRUE(comm.PortOpen());
    EXPECT_EQ(comm.Settings(), "9600,N,8,1");
    EXPECT_EQ(controller.State().CommNum, 1);
    EXPECT_EQ(controller.State().CommRate, 9600);
    EXPECT_TRUE(controller.State().PollEnabled);
    EXPECT_TRUE(boxes.shown.empty());
}

TEST(OpenWebPage, OpensTheShownAddressWithoutItsClosingSlash) {
    FakeView view;
    OpenWebPage(view);
    ASSERT_EQ(view.openedAddresses.size(), 1u);
    const std::string& opened = view.openedAddresses[0];
    // The address as shown must end in '/'; the page opened is that address minus its last
    // character.
    const std::string shown = kMakerAddress;
    ASSERT_EQ(shown.back(), '/');
    EXPECT_EQ(opened, shown.substr(0, shown.size() - 1));
    EXPECT_NE(opened.back(), '/');
}

} // namespace
