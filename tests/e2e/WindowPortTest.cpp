#include "WindowFixture.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <termios.h>

namespace {

// A user's choice with the mouse: open the list and click the entry.
void ChooseWithMouse(QComboBox* box, int index) {
    box->showPopup();
    QAbstractItemView* view = box->view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
    const QRect entry = view->visualRect(view->model()->index(index, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, entry.center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isVisible(); }));
}

speed_t LineSpeed(const Pty& pty) {
    termios tio{};
    tcgetattr(pty.MasterFd(), &tio); // a pty master reports its slave's settings
    return cfgetospeed(&tio);
}

using Bytes = std::vector<std::uint8_t>;

} // namespace

// The tool's own start: the window's first frame is painted before COM1 is looked for and opened,
// and it already shows what the start-up sets; COM1 opens right after it.
TEST_F(WindowFixture, StartUpCanOpenCom1AfterTheFirstFrame) {
    Create({}, frmMain::PortAtStart::AfterFirstFrame);
    EXPECT_FALSE(port->PortOpen());
    EXPECT_EQ(Find<QComboBox>("Combo1")->currentText(), "COM1");
    EXPECT_EQ(Find<QComboBox>("Combo2")->currentText(), "9600");
    EXPECT_TRUE(Find<QPushButton>("cmdSet_0")->isEnabled());
    EXPECT_EQ(window->ShownIndicator(), Indicator::Connected);

    window->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return port->PortOpen(); }));
    EXPECT_EQ(port->CommPort(), 1);
    QTest::mouseClick(Find<QPushButton>("comDoOnce"), Qt::LeftButton);
    EXPECT_EQ(ReadLine(com1, 9).size(), 9u);
    EXPECT_TRUE(boxes.shown.empty());
}

// Whatever could send a request before that frame opens COM1 first, so nothing finds it closed;
// a port the user chose or closed meanwhile is not overruled afterwards.
TEST_F(WindowFixture, AHeldStartUpPortOpensBeforeAnyRequest) {
    Create({}, frmMain::PortAtStart::AfterFirstFrame);
    window->Controller().comDoOnceClick();
    EXPECT_TRUE(port->PortOpen());
    EXPECT_EQ(ReadLine(com1, 9).size(), 9u);

    window.reset();
    port.reset();
    Create({}, frmMain::PortAtStart::AfterFirstFrame);
    window->Controller().Command1Click(); // 关闭串口
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QTest::qWait(50);
    EXPECT_FALSE(port->PortOpen());
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(WindowFixture, ChoosingPortsInTheListOpensThemSilently) {
    Pty com2;
    MapPort(2, com2.SlavePath());
    MapPort(3, kMissingDevice);
    Create();
    auto* ports = Find<QComboBox>("Combo1");

    ChooseWithMouse(ports, 1); // COM2
    EXPECT_EQ(ports->currentText(), "COM2");
    EXPECT_EQ(port->CommPort(), 2);
    EXPECT_EQ(State().CommNum, 2);
    EXPECT_TRUE(port->PortOpen());
    // The port in use is COM2's line now: a poll goes out there.
    QTest::mouseClick(Find<QPushButton>("comDoOnce"), Qt::LeftButton);
    EXPECT_EQ(ReadLine(com2, 9).size(), 9u);

    // The arrow key is a choice as well; COM3 does not exist.
    State().PollEnabled = false;
    QTest::keyClick(ports, Qt::Key_Down);
    EXPECT_EQ(ports->currentText(), "COM3");
    EXPECT_EQ(port->CommPort(), 3);
    EXPECT_FALSE(port->PortOpen());
    EXPECT_TRUE(State().PollEnabled);
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(window->ShownIndicator(), Indicator::Busy); // left as the poll set it
}

TEST_F(WindowFixture, ChoosingARateReopensTheOpenPortAtIt) {
    Create();
    ASSERT_TRUE(port->PortOpen());
    EXPECT_EQ(LineSpeed(com1), B9600);

    auto* rates = Find<QComboBox>("Combo2");
    QTest::keyClick(rates, Qt::Key_Down); // 9600 -> 19200
    EXPECT_EQ(rates->currentText(), "19200");
    EXPECT_EQ(State().CommRate, 19200);
    EXPECT_EQ(port->Settings(), "19200,N,8,1");
    EXPECT_TRUE(port->PortOpen());
    EXPECT_EQ(LineSpeed(com1), B19200);

    ChooseWithMouse(rates, 0);
    EXPECT_EQ(port->Settings(), "2400,N,8,1");
    EXPECT_EQ(LineSpeed(com1), B2400);
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(WindowFixture, CloseAndOpenButtonsMoveThePortAndTheLamp) {
    Create();
    auto* open = Find<QPushButton>("cmdCom");
    auto* close = Find<QPushButton>("Command1");

    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(port->PortOpen());
    EXPECT_EQ(window->ShownIndicator(), Indicator::NotConnected);

    QTest::mouseClick(open, Qt::LeftButton);
    EXPECT_TRUE(port->PortOpen());
    EXPECT_EQ(port->Settings(), "9600,N,8,1");
    EXPECT_EQ(window->ShownIndicator(), Indicator::Connected);

    // Pressed on the open port: closed and reopened, no message.
    QTest::mouseClick(open, Qt::LeftButton);
    EXPECT_TRUE(port->PortOpen());
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(WindowFixture, OpeningAMissingPortReportsItOnce) {
    Create(kMissingDevice);
    QTest::mouseClick(Find<QPushButton>("cmdCom"), Qt::LeftButton);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].prompt, "串口已打开或被占用！");
    EXPECT_EQ(boxes.shown[0].icon, MessageIcon::Exclamation);
    EXPECT_EQ(boxes.shown[0].title, "出错提示");
    EXPECT_FALSE(port->PortOpen());
    EXPECT_EQ(window->ShownIndicator(), Indicator::NotConnected);
}

// The worked example: the start-up fields poll device 1 for ten registers, the sensor's
// 25-byte answer fills the value rows.
TEST_F(WindowFixture, PollButtonSendsTheRequestAndTheReplyFillsTheRows) {
    Create();
    QTest::mouseClick(Find<QPushButton>("comDoOnce"), Qt::LeftButton);
    EXPECT_EQ(ReadLine(com1, 9), (Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD, 0x00}));
    EXPECT_EQ(Text(Field::txtCommand), "01 03 00 00 00 A C5 CD 00 ");
    EXPECT_EQ(window->ShownIndicator(), Indicator::Busy);

    com1.Write({0x01, 0x03, 0x14, 0x30, 0x39, 0x04, 0xD2, 0x27, 0x10, 0x00, 0x00, 0x00, 0x00,
                0x03, 0x20, 0x0F, 0xA0, 0x00, 0x00, 0x75, 0x30, 0x00, 0x01, 0xD2, 0x03});
    ASSERT_TRUE(QTest::qWaitFor([&] { return Text(Field::txtValue1) == "04.66"; }));
    const char* rows[] = {"1234.5", "04.66", "10000", "0", "0", "800", "4000", "0", "30000", "1"};
    for (int k = 0; k < kValueFieldCount; ++k)
        EXPECT_EQ(Text(*txtValue(k)), rows[k]) << k;
    EXPECT_EQ(Text(Field::txtState),
              " 01 03 14 30 39 04 D2 27 10 00 00 00 00 03 20 0F A0 00 00 75 30 00 01 D2 03");
    EXPECT_EQ(Find<QLabel>("lblErrCounter")->text(), "1");
    EXPECT_EQ(Find<QLabel>("lblCounter")->text(), "1");
    EXPECT_EQ(window->ShownIndicator(), Indicator::Connected);
}

TEST_F(WindowFixture, WriteAndAddressButtonsSendTheirFrames) {
    Create();
    Find<QLineEdit>("txtValue_2")->setText("10000");
    QTest::mouseClick(Find<QPushButton>("cmdSet_0"), Qt::LeftButton);
    EXPECT_EQ(ReadLine(com1, 8), (Bytes{0x01, 0x06, 0x0A, 0x01, 0x27, 0x10, 0xC1, 0xEE}));
    EXPECT_EQ(Text(Field::txtCommand), "01 06 0A 01 27 10 C1 EE ");
    com1.Write({0x01, 0x06, 0x0A, 0x01, 0x27, 0x10, 0xC1, 0xEE}); // the echo
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->ShownIndicator() == Indicator::Connected; }));

    QTest::mouseClick(Find<QPushButton>("cmdReadAdd"), Qt::LeftButton);
    EXPECT_EQ(ReadLine(com1, 8), (Bytes{0xFA, 0x03, 0x00, 0x00, 0x00, 0x01, 0x91, 0x81}));
    // The sensor at address 7 answers; its address lands in both address fields.
    com1.Write({0x07, 0x03, 0x02, 0x00, 0x07, 0x71, 0x86});
    EXPECT_TRUE(QTest::qWaitFor([&] { return Text(Field::txtSetID0) == "7"; }));
    EXPECT_EQ(Text(Field::txtStationID), "7");
}

TEST_F(WindowFixture, CyclicPollingTicksPollTheLine) {
    Create();
    Find<QLineEdit>("txtTimerSet")->setText("50");
    QTest::mouseClick(Find<QPushButton>("cmdOneM"), Qt::LeftButton);
    EXPECT_EQ(window->Timer2().Interval(), 50);
    // Two ticks, two polls, with no answers in between.
    const Bytes line = ReadLine(com1, 18);
    ASSERT_EQ(line.size(), 18u);
    EXPECT_EQ(Bytes(line.begin() + 9, line.end()),
              (Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD, 0x00}));

    QTest::mouseClick(Find<QPushButton>("cmdStopOnce"), Qt::LeftButton);
    EXPECT_FALSE(window->Timer2().Ticking());
}

// 循环, 关闭串口, 单次: the poll's box says the port is closed. The timer keeps ticking while the
// box is open; none of those ticks shows a second box or counts an attempt.
TEST_F(WindowFixture, TicksWhileAClicksBoxIsOpenShowNothing) {
    Create();
    Find<QLineEdit>("txtTimerSet")->setText("50");
    QTest::mouseClick(Find<QPushButton>("cmdOneM"), Qt::LeftButton);
    QTest::mouseClick(Find<QPushButton>("Command1"), Qt::LeftButton);
    ASSERT_FALSE(port->PortOpen());

    int ticks = 0;
    QObject counter;
    QObject::connect(&window->Timer2(), &QtPollTimer::Tick, &counter, [&] { ++ticks; });
    QString attemptsWhileOpen;
    boxes.whileOpen = [&] {
        // A modal box runs the event loop: the timer's ticks arrive while it is open.
        EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 3; }));
        attemptsWhileOpen = Find<QLabel>("lblCounter")->text();
    };
    QTest::mouseClick(Find<QPushButton>("comDoOnce"), Qt::LeftButton);

    ASSERT_EQ(boxes.Prompts(), std::vector<std::string>{"打开串口出错，请确定串口是否已被占用"});
    EXPECT_EQ(attemptsWhileOpen, "2"); // 循环 restarted it at 1, 单次 counted one
    EXPECT_TRUE(window->Timer2().Ticking());
}
