/*
 * Exercises the window's parts one at a time without a real line: the main window on a recording
 * port double and a recording message-box double, then the poll timer, the Qt message boxes and
 * the lamp artwork on their own. The window tests drive the lists, the lamp indicator and the link
 * with QTest key and mouse events, then read back the calls the port double recorded. The order of
 * those port property writes is therefore part of what is checked. The message-box test reads a
 * modal box from a timer that runs inside the box's own event loop, because Show returns only
 * after the box is closed.
 */
#include "FakeComm.h"
#include "FakeView.h"
#include "window/Artwork.h"
#include "window/LampPicture.h"
#include "window/QtMessageBoxes.h"
#include "window/QtPollTimer.h"
#include "window/frmMain.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Counts exact matches only, so a call recorded twice fails a test that expects it once.
int Count(const std::vector<std::string>& calls, const std::string& call) {
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

// The window on a recording serial port double: what the window does with the port is exact.
struct FakeWindow : ::testing::Test {
    FakeComm comm;
    FakeBoxes boxes;
    // Members are built in declaration order and destroyed in reverse, so comm and boxes exist
    // before frmMain takes them and outlive it.
    frmMain window{comm, &boxes};
};

} // namespace

TEST_F(FakeWindow, ListChoicesRaiseTheClickOnceFromCodeAndFromTheUser) {
    auto* ports = window.ListBox(List::Combo1);
    // Construction already opened COM1 on the double; clearing leaves only the calls the choice
    // itself makes.
    comm.calls.clear();

    // Index 24 is the 25th entry, COM25, so the port number written is the index plus one.
    window.SetListIndex(List::Combo1, 24);
    EXPECT_EQ(Count(comm.calls, "CommPort=25"), 1);
    EXPECT_EQ(comm.calls.front(), "PortOpen=0"); // the open COM1 closed first
    EXPECT_EQ(window.ListText(List::Combo1), "COM25");
    EXPECT_EQ(window.ListIndex(List::Combo1), 24);

    comm.calls.clear();
    // Only a user's activation counts as a choice: a bare index change must record no port calls.
    ports->setCurrentIndex(3); // moving the selection from code alone is no choice
    EXPECT_TRUE(comm.calls.empty());
    // From index 3 (COM4) the up arrow activates index 2, COM3. The full reopen follows: close,
    // port number, settings, open, then receive threshold and input mode.
    QTest::keyClick(ports, Qt::Key_Up); // a user's choice: COM3
    EXPECT_EQ(comm.calls,
              (std::vector<std::string>{"PortOpen=0", "CommPort=3", "Settings=9600,N,8,1",
                                        "PortOpen=1", "RThreshold=1", "InputMode=1"}));
}

TEST_F(FakeWindow, ListsBehaveAsTheHandlersExpect) {
    auto* rates = window.ListBox(List::Combo2);
    // Indexes past either end give an empty string instead of failing.
    EXPECT_EQ(window.ListItem(List::Combo2, 3), "19200");
    EXPECT_EQ(window.ListItem(List::Combo2, 4), ""); // past the end
    EXPECT_EQ(window.ListItem(List::Combo2, -1), "");
    EXPECT_EQ(window.ListCount(List::Combo2), 4);

    // Clearing takes the entries, not the text; adding selects nothing.
    window.ClearList(List::Combo2);
    // Clearing drops the entries but leaves the edit text, so the index is -1 while the text still
    // reads 9600.
    EXPECT_EQ(window.ListCount(List::Combo2), 0);
    EXPECT_EQ(window.ListIndex(List::Combo2), -1);
    EXPECT_EQ(window.ListText(List::Combo2), "9600");
    // Each entry added with 0 goes in front, so 2400, added last, ends at index 0.
    window.AddListItem(List::Combo2, 0, "4800");
    window.AddListItem(List::Combo2, 0, "2400");
    EXPECT_EQ(window.ListIndex(List::Combo2), -1);
    EXPECT_EQ(window.ListText(List::Combo2), "9600");
    EXPECT_EQ(window.ListItem(List::Combo2, 0), "2400");

    // Typed text is the list's text but never becomes an entry.
    rates->setFocus();
    // Selecting all first makes the typed digits replace 9600 instead of appending to it.
    rates->lineEdit()->selectAll();
    QTest::keyClicks(rates->lineEdit(), "1234");
    QTest::keyClick(rates->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(window.ListText(List::Combo2), "1234");
    // Still the two added entries: Return does not insert the typed text.
    EXPECT_EQ(window.ListCount(List::Combo2), 2);
}

TEST_F(FakeWindow, TypingIntoTheFramingListsChangesNothing) {
    comm.calls.clear();
    // Each framing list gets both typed text and an arrow-key change, and neither may reach the
    // port.
    for (const char* name : {"Combo3", "Combo4", "Combo5"}) {
        auto* box = window.findChild<QComboBox*>(name);
        ASSERT_NE(box, nullptr) << name;
        box->lineEdit()->selectAll();
        QTest::keyClicks(box->lineEdit(), "7");
        QTest::keyClick(box->lineEdit(), Qt::Key_Return);
        QTest::keyClick(box, Qt::Key_Down);
    }
    EXPECT_TRUE(comm.calls.empty());
    // The port's settings stay at the start-up framing.
    EXPECT_EQ(comm.Settings(), "9600,N,8,1");
}

TEST_F(FakeWindow, IndicatorBringsItsLampToTheFront) {
    const LampPicture* picture = window.Picture2();
    // NotConnected comes back after Connected, so the lamp must return to the front on a repeat,
    // not only when first shown.
    const std::pair<Indicator, QString> lamps[] = {{Indicator::Busy, "ImgYellow"},
                                                   {Indicator::NotConnected, "imgNotConnected"},
                                                   {Indicator::Connected, "imgConnected"},
                                                   {Indicator::NotConnected, "imgNotConnected"}};
    for (const auto& [state, name] : lamps) {
        window.ShowIndicator(state);
        EXPECT_EQ(window.ShownIndicator(), state);
        // This point lies inside the lamps' shared rectangle, so LampAt reports whichever lamp is
        // front-most.
        EXPECT_EQ(picture->LampAt(QPoint(31, 8)), name);
    }
    // x = 8 is left of the lamps, where LampAt returns a null string.
    EXPECT_EQ(picture->LampAt(QPoint(8, 8)), QString()) << "beside the lamps";
}

// Records what the desktop was asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Every URL the handler received, in order.
    QList<QUrl> opened;
public slots:
    void Open(const QUrl& url) { opened.push_back(url); }
};

TEST_F(FakeWindow, OnlyTheLinkOpensTheMakersPage) {
    UrlRecorder recorder;
    // Routes https opens to the recorder's Open slot, so no browser starts.
    QDesktopServices::setUrlHandler("https", &recorder, "Open");
    auto* link = window.findChild<QLabel*>("lblurl");
    auto* caption = window.findChild<QLabel*>("Label1_2");
    ASSERT_TRUE(link && caption);

    // The caption beside the link must not open anything.
    QTest::mouseClick(caption, Qt::LeftButton);
    EXPECT_TRUE(recorder.opened.isEmpty());

    QTest::mouseClick(link, Qt::LeftButton);
    ASSERT_EQ(recorder.opened.size(), 1);
    // The opened URL has no closing slash, although the label's text ends with one.
    EXPECT_EQ(recorder.opened[0], QUrl("https://px95r72.example.com")); // no closing slash

    // A press that leaves the link before the release is no click.
    QTest::mousePress(link, Qt::LeftButton);
    // The release at (-5, -5) is outside the label, so it must not open.
    QTest::mouseRelease(link, Qt::LeftButton, {}, QPoint(-5, -5));
    EXPECT_EQ(recorder.opened.size(), 1);

    // Space on the focused link opens it as well, making a second entry.
    QTest::keyClick(link, Qt::Key_Space);
    EXPECT_EQ(recorder.opened.size(), 2);
    // Removing the handler stops later opens from reaching a destroyed recorder.
    QDesktopServices::unsetUrlHandler("https");
}

TEST_F(FakeWindow, TheWindowStopsTalkingToThePortWhenItGoes) {
    {
        FakeComm port;
        { frmMain short_lived(port, &boxes); }
        // The port outlives the window; bytes delivered afterwards are still buffered rather than
        // passed on.
        port.Deliver({0x01, 0x02}); // no controller left to call: must not crash
        EXPECT_EQ(port.Buffered().size(), 2u);
    }
}

TEST(QtPollTimerTest, TicksOnlyWhileEnabledWithAnInterval) {
    QtPollTimer timer;
    int ticks = 0;
    QObject context;
    // With context as the receiver, the lambda is disconnected when context is destroyed, before
    // ticks goes out of scope.
    QObject::connect(&timer, &QtPollTimer::Tick, &context, [&] { ++ticks; });

    EXPECT_TRUE(timer.Enabled());
    EXPECT_EQ(timer.Interval(), 0);
    // With interval 0 the timer never starts, so the 30 ms wait must see no ticks.
    QTest::qWait(30); // interval 0: a QTimer would fire at every turn of the loop
    EXPECT_EQ(ticks, 0);
    EXPECT_FALSE(timer.Ticking());

    timer.SetInterval(10);
    // qWaitFor returns true once two ticks of the 10 ms interval have arrived.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 2; }));

    timer.SetEnabled(false);
    EXPECT_FALSE(timer.Ticking());
    // Ticking needs both enabled and a non-zero interval; changing the interval alone leaves it
    // stopped.
    timer.SetInterval(20); // a new interval does not enable it
    EXPECT_FALSE(timer.Ticking());
    timer.SetEnabled(true);
    EXPECT_TRUE(timer.Ticking());
    // Interval 0 stops the ticks but leaves the enabled flag set.
    timer.SetInterval(0);
    EXPECT_FALSE(timer.Ticking());
    EXPECT_TRUE(timer.Enabled());
}

namespace {

// The box's state, copied out while it is still open.
struct BoxSeen {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    bool modal = false;
};

// Shows a box through QtMessageBoxes and reads it from inside its own event loop.
BoxSeen ShowAndRead(const std::string& prompt, MessageIcon icon, const std::string& title) {
    BoxSeen seen;
    QWidget owner;
    QtMessageBoxes boxes(&owner);
    QTimer poll;
    // The owner is the context, so the connection dies with the owner at the end of the function.
    QObject::connect(&poll, &QTimer::timeout, &owner, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Stopped before reading, so the box is read and closed only once.
        poll.stop();
        seen = {box->windowTitle(), box->text(), box->icon(),
                static_cast<int>(box->buttons().size()), box->isModal()};
        // Clicking Ok closes the box and ends the loop inside Show.
        box->button(QMessageBox::Ok)->click();
    });
    poll.start(5);
    // The 5 ms poll runs inside the box's own loop while this call blocks.
    boxes.Show(prompt, icon, title); // returns once the box is closed
    return seen;
}

} // namespace

TEST(QtMessageBoxesTest, ShowsAModalBoxWithOneOkButton) {
    // An empty title falls back to kApplicationTitle.
    const BoxSeen plain = ShowAndRead("请选择端口", MessageIcon::None, "");
    EXPECT_EQ(plain.title, QString::fromUtf8(kApplicationTitle));
    EXPECT_EQ(plain.text, QStringLiteral("请选择端口"));
    EXPECT_EQ(plain.icon, QMessageBox::NoIcon);
    EXPECT_EQ(plain.buttons, 1);
    EXPECT_TRUE(plain.modal);

    // Exclamation maps to the Warning icon.
    const BoxSeen warning =
        ShowAndRead("串口已打开或被占用！", MessageIcon::Exclamation, "出错提示");
    EXPECT_EQ(warning.title, QStringLiteral("出错提示"));
    EXPECT_EQ(warning.icon, QMessageBox::Warning);
}

TEST(ArtworkTest, LampsAreRoundAndColoured) {
    struct Case {
        LampColour colour;
        QColor expected;
    };
    for (const Case& c : {Case{LampColour::Green, Qt::green}, Case{LampColour::Yellow, Qt::yellow},
                          Case{LampColour::Red, Qt::red}}) {
        const QPixmap lamp = LampPixmap(c.colour);
        // At the default scale the lamp is 16 by 16 pixels.
        ASSERT_EQ(lamp.size(), QSize(16, 16));
        const QImage image = lamp.toImage();
        // Both corners fully transparent show that the drawing is round.
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0); // round: the corners are clear
        EXPECT_EQ(image.pixelColor(15, 15).alpha(), 0);
        const QColor centre = image.pixelColor(9, 10);
        EXPECT_EQ(centre.alpha(), 255);
        // The centre pixel must be opaque, with a hue within 0.06 of the matching Qt colour.
        EXPECT_NEAR(centre.hueF(), c.expected.hueF(), 0.06) << static_cast<int>(c.colour);
    }
    // Drawn sharp for a high-DPI screen: twice the pixels, the same logical size.
    const QPixmap sharp = LampPixmap(LampColour::Green, 2.0);
    EXPECT_EQ(sharp.size(), QSize(32, 32));
    EXPECT_EQ(sharp.deviceIndependentSize(), QSizeF(16, 16));

    const QIcon icon = WindowIcon();
    EXPECT_TRUE(icon.availableSizes().contains(QSize(32, 32)));
    const QImage big = WindowIconPixmap().toImage();
    EXPECT_EQ(big.size(), QSize(32, 32));
    // The centre of the 32 by 32 icon pixmap is drawn, not transparent.
    EXPECT_GT(big.pixelColor(16, 16).alpha(), 0);
}

#include "WindowPartsTest.moc"
