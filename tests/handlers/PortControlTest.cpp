/*
 * Checks the serial port handlers PortChoice, RateChoice, OpenOnComm, OpenPort and ClosePort
 * against a TestForm whose port records each property write in order and can be told to fail
 * opening or closing. Choosing list position n selects COM n + 1 and closes any open port first.
 * It then applies the stored rate's settings, opens, sets the receive threshold and input mode,
 * and enables polling. OpenPort and rate changes close and reopen an open port. OpenPort reports a
 * failed opening with a message box; the choice handlers show none for a failed port. OpenCom1
 * wipes the records and polling flag so later checks see only the handler under test.
 */
#include "control/PortControl.h"
#include "TestForm.h"
#include "serial/LineSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// A window after start-up would have filled the rate list; the handlers are called directly,
// as the lists' Click events would.
class PortControl : public ::testing::Test {
protected:
    // Fills Combo2 with four rates at positions 0 to 3, so ChooseRate(3) means 19200 and
    // ChooseRate(0) means 2400. CommRate starts at 9600, the rate of every settings text here
    // until another is chosen.
    PortControl() {
        const char* rates[] = {"2400", "4800", "9600", "19200"};
        for (int i = 0; i < 4; ++i)
            t.view.AddListItem(List::Combo2, i, rates[i]);
        t.state.CommRate = 9600;
    }

    // Selects a position and calls the handler as a Click would. Position n stands for COM n + 1:
    // 0 is COM1, 24 is COM25.
    void ChoosePort(int position) {
        t.view.SetListIndex(List::Combo1, position);
        PortChoice(t.form);
    }
    void ChooseRate(int position) {
        t.view.SetListIndex(List::Combo2, position);
        RateChoice(t.form);
    }
    // COM1 open at 9600,N,8,1, with the record of how it got there wiped.
    void OpenCom1() {
        ChoosePort(0);
        ASSERT_TRUE(t.comm.PortOpen());
        t.comm.calls.clear();
        t.view.indicatorHistory.clear();
        // Polling is switched off so a test can tell whether its handler turns it on again.
        t.state.PollEnabled = false;
    }

    TestForm t;
};

// For any rate the text is the rate followed by the fixed framing N,8,1.
TEST(LineSettingsText, RateThenFixedFraming) {
    EXPECT_EQ(LineSettingsText(9600), "9600,N,8,1");
    EXPECT_EQ(LineSettingsText(19200), "19200,N,8,1");
    EXPECT_EQ(LineSettingsText(2400), "2400,N,8,1");
}

TEST_F(PortControl, ChoosingCom25OpensPort25) {
    ChoosePort(24);
    // The port number precedes the settings and the opening, and threshold 1 and input mode 1
    // follow. A successful choice shows no indicator.
    EXPECT_EQ(t.comm.calls, (Calls{"CommPort=25", "Settings=9600,N,8,1", "PortOpen=1",
                                   "RThreshold=1", "InputMode=1"}));
    EXPECT_EQ(t.comm.CommPort(), 25);
    EXPECT_EQ(t.state.CommNum, 25);
    EXPECT_TRUE(t.comm.PortOpen());
    EXPECT_TRUE(t.state.PollEnabled);
    EXPECT_TRUE(t.view.indicatorHistory.empty());
    EXPECT_TRUE(t.boxes.shown.empty());
}

TEST_F(PortControl, ChoosingAnotherPortClosesTheOpenOneFirst) {
    OpenCom1();
    ChoosePort(2);
    // The open COM1 is closed before COM3 is selected, so the port has been opened twice in all.
    EXPECT_EQ(t.comm.calls, (Calls{"PortOpen=0", "CommPort=3", "Settings=9600,N,8,1", "PortOpen=1",
                                   "RThreshold=1", "InputMode=1"}));
    EXPECT_EQ(t.state.CommNum, 3);
    EXPECT_TRUE(t.comm.PortOpen());
    EXPECT_EQ(t.comm.OpenCount(), 2);
    EXPECT_TRUE(t.state.PollEnabled);
}

TEST_F(PortControl, MissingPortStaysClosedSilently) {
    // A failed opening is silent: CommNum still takes 7, no box appears and the indicator is not
    // touched.
    t.comm.openFails = true;
    ChoosePort(6);
    EXPECT_FALSE(t.comm.PortOpen());
    EXPECT_EQ(t.state.CommNum, 7);
    EXPECT_TRUE(t.boxes.shown.empty());
    EXPECT_TRUE(t.view.indicatorHistory.empty());
    EXPECT_EQ(t.view.ShownIndicator(), Indicator::Connected);
    // The later steps still run: threshold and input mode are set, polling is enabled.
    EXPECT_EQ(t.comm.RThreshold(), 1);
    EXPECT_EQ(t.comm.inputMode, 1);
    EXPECT_TRUE(t.state.PollEnabled);
}

TEST_F(PortControl, RefusedPortNumberKeepsThePreviousPort) {
    ChoosePort(1); // COM2
    // With maxPort 4 the number 25 is refused, so COM2 stays selected and is opened again.
    t.comm.maxPort = 4;
    ChoosePort(24); // COM25 refused: COM2 stays in force and is reopened
    EXPECT_EQ(t.comm.CommPort(), 2);
    EXPECT_EQ(t.state.CommNum, 2);
    EXPECT_TRUE(t.comm.PortOpen());
}

TEST_F(PortControl, NoSelectionAsksForAPortAfterClosing) {
    OpenCom1();
    // Typed text selects no list item. After closing the open port the handler asks for a port
    // with a plain box, opens nothing and leaves polling off.
    t.view.TypeListText(List::Combo1, "COM3");
    PortChoice(t.form);
    ASSERT_EQ(t.boxes.shown.size(), 1u);
    EXPECT_EQ(t.boxes.shown[0].prompt, "请选择端口");
    EXPECT_EQ(t.boxes.shown[0].icon, MessageIcon::None);
    EXPECT_EQ(t.boxes.shown[0].title, "");
    EXPECT_EQ(t.comm.calls, (Calls{"PortOpen=0"}));
    EXPECT_FALSE(t.comm.PortOpen());
    EXPECT_FALSE(t.state.PollEnabled);
}

TEST_F(PortControl, PortThatWillNotCloseIsLeftAsItIs) {
    OpenCom1();
    // When closing fails the handler stops there: COM1 stays open and selected, is not reopened,
    // and polling is not enabled.
    t.comm.closeFails = true;
    ChoosePort(2);
    EXPECT_TRUE(t.comm.PortOpen());
    EXPECT_EQ(t.comm.CommPort(), 1);
    EXPECT_EQ(t.state.CommNum, 1);
    EXPECT_EQ(t.comm.OpenCount(), 1);
    EXPECT_FALSE(t.state.PollEnabled);
    EXPECT_TRUE(t.boxes.shown.empty());
}

TEST_F(PortControl, OpenOnCommSetsThresholdThenByteArrays) {
    OpenOnComm(t.form);
    EXPECT_EQ(t.comm.calls, (Calls{"RThreshold=1", "InputMode=1"}));
}

// ---- Open ("打开串口") ----------------------------------------------------------------------

TEST_F(PortControl, OpenOnClosedPortWritesSettingsAndShowsConnected) {
    t.view.ShowIndicator(Indicator::NotConnected);
    t.view.indicatorHistory.clear();
    t.state.CommRate = 4800;
    // On a closed port the stored rate 4800 is written as settings before opening, and polling is
    // left off.
    OpenPort(t.form);
    EXPECT_EQ(t.comm.calls, (Calls{"Settings=4800,N,8,1", "PortOpen=1"}));
    EXPECT_EQ(t.view.indicatorHistory, (std::vector<Indicator>{Indicator::Connected}));
    EXPECT_TRUE(t.comm.PortOpen());
    EXPECT_TRUE(t.boxes.shown.empty());
    EXPECT_FALSE(t.state.PollEnabled);
}

TEST_F(PortControl, OpenOnOpenPortClosesAndReopensTheSamePort) {
    OpenCom1();
    // On an open port only close and open are called. The stored 19200 is not written, so the
    // settings stay 9600.
    t.state.CommRate = 19200; // not taken: the settings in force stay
    OpenPort(t.form);
    EXPECT_EQ(t.comm.calls, (Calls{"PortOpen=0", "PortOpen=1"}));
    EXPECT_EQ(t.view.indicatorHistory, (std::vector<Indicator>{Indicator::Connected}));
    EXPECT_TRUE(t.comm.PortOpen());
    EXPECT_EQ(t.comm.OpenCount(), 2);
    EXPECT_EQ(t.comm.Settings(), "9600,N,8,1");
    EXPECT_FALSE(t.state.PollEnabled);
}

struct OpenFailure {
    const char* name;
    bool startOpen;
    bool closeFails;
    bool portOpenAfter;
};

class OpenFailures : public PortControl, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(OpenFailures, ReportOnceWithExclamationAndShowNotConnected) {
    // Each failure shows the same exclamation box once, and the indicator goes Connected then
    // NotConnected. The receive threshold keeps its value from before the call.
    const OpenFailure& c = GetParam();
    if (c.startOpen)
        OpenCom1();
    t.comm.openFails = true;
    t.comm.closeFails = c.closeFails;
    const int threshold = t.comm.RThreshold();
    OpenPort(t.form);
    ASSERT_EQ(t.boxes.shown.size(), 1u);
    EXPECT_EQ(t.boxes.shown[0].prompt, "串口已打开或被占用！");
    EXPECT_EQ(t.boxes.shown[0].icon, MessageIcon::Exclamation);
    EXPECT_EQ(t.boxes.shown[0].title, "出错提示");
    EXPECT_EQ(t.view.indicatorHistory,
              (std::vector<Indicator>{Indicator::Connected, Indicator::NotConnected}));
    EXPECT_EQ(t.comm.PortOpen(), c.portOpenAfter);
    EXPECT_EQ(t.comm.RThreshold(), threshold);
    EXPECT_FALSE(t.state.PollEnabled);
}

// The name field becomes each case's test-name suffix. In CloseRefused the port stays open because
// closing failed before any reopening.
INSTANTIATE_TEST_SUITE_P(Open, OpenFailures,
                         ::testing::Values(OpenFailure{"HeldPort", false, false, false},
                                           OpenFailure{"ReopenFails", true, false, false},
                                           OpenFailure{"CloseRefused", true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Rate choice -----------------------------------------------------------------------------

TEST_F(PortControl, RateChoiceOnOpenPortReopensAtTheNewRate) {
    OpenCom1();
    // Rate 19200 on open COM1 gives close, new settings, open. No indicator is shown and polling
    // stays off.
    ChooseRate(3);
    EXPECT_EQ(t.comm.calls, (Calls{"PortOpen=0", "Settings=19200,N,8,1", "PortOpen=1"}));
    EXPECT_EQ(t.state.CommRate, 19200);
    EXPECT_EQ(t.comm.Settings(), "19200,N,8,1");
    EXPECT_TRUE(t.comm.PortOpen());
    EXPECT_EQ(t.comm.CommPort(), 1);
    EXPECT_TRUE(t.view.indicatorHistory.empty());
    EXPECT_FALSE(t.state.PollEnabled);
}

TEST_F(PortControl, RateChoiceOnClosedPortOnlyStoresSettings) {
    // On a closed port only the settings are written, and the port stays closed.
    ChooseRate(3);
    EXPECT_EQ(t.comm.calls, (Calls{"Settings=19200,N,8,1"}));
    EXPECT_EQ(t.state.CommRate, 19200);
    EXPECT_FALSE(t.comm.PortOpen());
    EXPECT_EQ(t.comm.OpenCount(), 0);
    EXPECT_TRUE(t.view.indicatorHistory.empty());
}

TEST_F(PortControl, RateTextThatIsNoRateChangesNothing) {
    OpenCom1();
    // Texts that match no listed rate, such as 38400 or a rate with trailing letters, leave
    // CommRate at 9600 and make no port call.
    for (const char* text : {"abc", "", "38400", "0", "-9600", "9600baud"}) {
        t.view.TypeListText(List::Combo2, text);
        RateChoice(t.form);
        EXPECT_EQ(t.state.CommRate, 9600) << text;
    }
    EXPECT_TRUE(t.comm.calls.empty());
    EXPECT_TRUE(t.comm.PortOpen());
    EXPECT_TRUE(t.boxes.shown.empty());
}

TEST_F(PortControl, RefusedCloseOnRateChoiceShowsNotConnected) {
    OpenCom1();
    t.comm.closeFails = true;
    // Closing fails, so the old settings stay in force and NotConnected is shown. The chosen 2400
    // is still stored and is written by the later OpenPort.
    ChooseRate(0);
    EXPECT_EQ(t.view.indicatorHistory, (std::vector<Indicator>{Indicator::NotConnected}));
    EXPECT_TRUE(t.comm.PortOpen());
    EXPECT_EQ(t.comm.Settings(), "9600,N,8,1");
    EXPECT_TRUE(t.boxes.shown.empty());
    // The chosen rate is taken at the next opening.
    t.comm.closeFails = false;
    ClosePort(t.form);
    OpenPort(t.form);
    EXPECT_EQ(t.comm.Settings(), "2400,N,8,1");
    EXPECT_TRUE(t.comm.PortOpen());
}

TEST_F(PortControl, RefusedReopenOnRateChoiceShowsNotConnected) {
    OpenCom1();
    t.comm.openFails = true;
    // Settings are written between close and open, so a failed reopen leaves 4800 in the settings
    // and the port closed.
    ChooseRate(1);
    EXPECT_EQ(t.view.indicatorHistory, (std::vector<Indicator>{Indicator::NotConnected}));
    EXPECT_FALSE(t.comm.PortOpen());
    EXPECT_EQ(t.comm.Settings(), "4800,N,8,1");
    EXPECT_TRUE(t.boxes.shown.empty());
}

// ---- Close ("关闭串口") ---------------------------------------------------------------------

TEST_F(PortControl, CloseOnClosedPortOnlyShowsNotConnected) {
    // Closing a closed port makes no port call but still shows NotConnected.
    ClosePort(t.form);
    EXPECT_TRUE(t.comm.calls.empty());
    EXPECT_EQ(t.view.indicatorHistory, (std::vector<Indicator>{Indicator::NotConnected}));
    EXPECT_TRUE(t.boxes.shown.empty());
}

TEST_F(PortControl, CloseOnOpenPortClosesAndLeavesPollingAlone) {
    OpenCom1();
    // Polling is set on first to show that ClosePort leaves it as it is.
    t.state.PollEnabled = true;
    ClosePort(t.form);
    EXPECT_EQ(t.comm.calls, (Calls{"PortOpen=0"}));
    EXPECT_FALSE(t.comm.PortOpen());
    EXPECT_EQ(t.view.indicatorHistory, (std::vector<Indicator>{Indicator::NotConnected}));
    EXPECT_TRUE(t.state.PollEnabled);
}

TEST_F(PortControl, RefusedCloseShowsNotConnectedAndCarriesOn) {
    OpenCom1();
    // The refused close leaves the port open, yet NotConnected is shown and no box appears.
    t.comm.closeFails = true;
    ClosePort(t.form);
    EXPECT_TRUE(t.comm.PortOpen());
    EXPECT_EQ(t.view.ShownIndicator(), Indicator::NotConnected);
    EXPECT_TRUE(t.boxes.shown.empty());
}

} // namespace
