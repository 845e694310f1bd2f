/*
 * Checks the whole main window through WindowFixture: what start-up leaves in every field, list,
 * lamp and the timer, where each control sits once twips are turned into pixels, the colours and
 * fonts, the tab order, and buttons pressed from the keyboard. Each test calls Create first. It
 * passes kMissingDevice where COM1 must stay closed, so no line traffic interferes. Tests that
 * depend on painting, focus or events show the window and wait until it is exposed or active
 * before acting. The visible lamp is read through LampPicture at the indicator's middle, and
 * colours are read from freshly grabbed images.
 */
#include "WindowFixture.h"
#include "window/BlankSpacedLabel.h"
#include "window/LampPicture.h"
#include "window/LineShape.h"

#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace {

// grab renders the widget and its children into a new pixmap on each call, so the colour reflects
// the latest state.
QColor PixelAt(QWidget* widget, QPoint at) { return widget->grab().toImage().pixelColor(at); }

// Which lamp the user sees: the front-most at the middle of the indicator.
QString SeenLamp(QWidget* picture2) {
    // Anything other than a LampPicture gives a null string, so a comparison fails rather than
    // crashing.
    const auto* lamps = qobject_cast<LampPicture*>(picture2);
    // (31, 8) lies inside the lamps' rectangle checked in ControlsSitAtTheirLayoutPlaces: x from
    // 24 to 40, y from 0 to 16.
    return lamps ? lamps->LampAt(QPoint(31, 8)) : QString();
}

} // namespace

TEST_F(WindowFixture, StartUpLeavesTheWindowReadyWithCom1Open) {
    Create();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    EXPECT_EQ(window->windowTitle(), QStringLiteral("PX95R72-电流型光照度传感器通用工具软件"));
    // txtCommand and txtState start empty because no frame has been sent or received yet.
    const std::pair<Field, const char*> texts[] = {
        {Field::txtStationID, "1"},   {Field::txtFunID, "3"},       {Field::txtStartID, "0"},
        {Field::txtDataLength, "10"}, {Field::txtTimerSet, "1000"}, {Field::txtCommand, ""},
        {Field::txtState, ""},        {Field::txtSetID0, "1"},      {Field::txtSetID1, "1"},
    };
    for (const auto& [field, text] : texts)
        EXPECT_EQ(Text(field), text) << static_cast<int>(field);
    for (int k = 0; k < kValueFieldCount; ++k)
        EXPECT_EQ(Text(*txtValue(k)), "0") << k;
    EXPECT_EQ(Find<QLabel>("lblErrCounter")->text(), "0");
    EXPECT_EQ(Find<QLabel>("lblCounter")->text(), "0");

    auto* rates = Find<QComboBox>("Combo2");
    ASSERT_EQ(rates->count(), 4);
    EXPECT_EQ(rates->itemText(0), "2400");
    EXPECT_EQ(rates->itemText(3), "19200");
    // Index 2 is selected, so the rate list reads 9600, which matches CommRate below.
    EXPECT_EQ(rates->currentIndex(), 2);
    EXPECT_EQ(rates->currentText(), "9600");
    auto* ports = Find<QComboBox>("Combo1");
    // The port list has 25 entries, COM1 to COM25, with COM1 selected.
    EXPECT_EQ(ports->count(), 25);
    EXPECT_EQ(ports->itemText(24), "COM25");
    EXPECT_EQ(ports->currentText(), "COM1");
    EXPECT_EQ(Find<QComboBox>("Combo3")->currentText(), QStringLiteral("无校验"));
    EXPECT_EQ(Find<QComboBox>("Combo4")->currentText(), "8");
    EXPECT_EQ(Find<QComboBox>("Combo5")->currentText(), "1");

    EXPECT_EQ(State().CommRate, 9600);
    EXPECT_EQ(State().CommNum, 1);
    EXPECT_TRUE(State().PollEnabled);
    EXPECT_TRUE(port->PortOpen());
    EXPECT_EQ(port->Settings(), "9600,N,8,1");
    EXPECT_EQ(port->RThreshold(), 1);

    for (int index = 0; index < kSetButtonCount; ++index)
        EXPECT_TRUE(
            Find<QPushButton>(QStringLiteral("cmdSet_%1").arg(index).toLatin1())->isEnabled())
            << index;
    // These start disabled or hidden; the tab order test therefore skips txtValue_4.
    EXPECT_FALSE(Find<QLineEdit>("txtValue_4")->isEnabled());
    EXPECT_FALSE(Find<QLabel>("Label2_0")->isVisible());
    EXPECT_FALSE(Find<QPushButton>("cmdChangeID")->isVisible());
    EXPECT_TRUE(Find<QLabel>("Label2_1")->isVisible());

    EXPECT_EQ(window->ShownIndicator(), Indicator::Connected);
    EXPECT_EQ(SeenLamp(Find("Picture2")), "imgConnected");
    EXPECT_TRUE(boxes.shown.empty());
    auto* timer = Find<QtPollTimer>("Timer2");
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->Enabled());
    // Enabled but with interval 0, so it does not tick until cyclic polling sets an interval.
    EXPECT_EQ(timer->Interval(), 0);
    EXPECT_FALSE(timer->Ticking());

    // The port is open before any request: a byte from the line already raises an event.
    com1.Write({0x5A});
    // A lone byte with no request pending raises the error counter to 1 and shows in txtState
    // after a leading space.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Find<QLabel>("lblErrCounter")->text() == "1"; }));
    EXPECT_EQ(Text(Field::txtState), " 5A");
}

TEST_F(WindowFixture, StartUpWithoutCom1IsSilentAndTheFirstPollReportsIt) {
    Create(kMissingDevice);
    // A missing COM1 shows no box at start, and the lamp still reads Connected.
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_FALSE(port->PortOpen());
    EXPECT_TRUE(State().PollEnabled);
    EXPECT_EQ(window->ShownIndicator(), Indicator::Connected);
    EXPECT_EQ(SeenLamp(Find("Picture2")), "imgConnected");

    QTest::mouseClick(Find<QPushButton>("comDoOnce"), Qt::LeftButton);
    // Only the first poll reports the closed port: one box with an empty title, then the red lamp
    // and PollEnabled turned off.
    ASSERT_EQ(boxes.Prompts(), std::vector<std::string>{"打开串口出错，请确定串口是否已被占用"});
    EXPECT_EQ(boxes.shown[0].title, "");
    EXPECT_EQ(SeenLamp(Find("Picture2")), "imgNotConnected");
    EXPECT_FALSE(State().PollEnabled);
}

TEST_F(WindowFixture, ControlsSitAtTheirLayoutPlaces) {
    Create(kMissingDevice);
    struct Place {
        const char* name;
        const char* parent;
        // Positions are given in twips and converted to pixels below.
        int left, top, width, height; // twips
    };
    const Place places[] = {
        {"Frame5", "frmMain", 120, 120, 2415, 7335},
        {"Frame10", "frmMain", 2640, 120, 6375, 735},
        {"Frame12", "frmMain", 2640, 960, 6375, 1215},
        {"Frame3", "frmMain", 2640, 2280, 6375, 5175},
        {"Combo1", "Frame5", 1080, 240, 855, 300},
        {"Combo5", "Frame5", 1080, 1680, 855, 300},
        {"Picture2", "Frame5", 600, 2160, 900, 255},
        {"Command1", "Frame5", 1320, 2520, 975, 375},
        {"txtState", "Frame5", 120, 3960, 2175, 1815},
        {"lblCounter", "Frame5", 1320, 6240, 975, 255},
        {"txtStationID", "Frame10", 840, 360, 495, 270},
        {"Label8_2", "Frame10", 4320, 360, 735, 255},
        {"Label2_7", "Frame12", 240, 630, 1815, 255},
        {"txtSetID_1", "Frame12", 1920, 600, 555, 270},
        {"cmdReadAdd", "Frame12", 4560, 600, 1215, 375},
        {"txtValue_0", "Frame3", 1560, 360, 1000, 270},
        {"lblDanWei_5", "Frame3", 240, 1440, 1155, 300},
        {"txtValue_9", "Frame3", 1560, 3600, 645, 270},
        {"cmdSet_7", "Frame3", 2280, 3600, 855, 275},
        {"Label2_8", "Frame3", 3240, 3600, 2775, 255},
        {"lblDanWei_0", "Frame3", 2640, 360, 3255, 255},
        {"cmdStopOnce", "Frame3", 4920, 4440, 855, 375},
        {"Label1_2", "frmMain", 120, 7560, 5295, 255},
    };
    // Fifteen twips to the pixel, rounded. For example, Frame3's 2640, 2280, 6375, 5175 become
    // 176, 152, 425, 345, the rectangle checked again after the resize.
    const auto px = [](int twips) { return static_cast<int>(std::lround(twips / 15.0)); };
    for (const Place& p : places) {
        SCOPED_TRACE(p.name);
        QWidget* widget = Find(p.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->parentWidget()->objectName(), p.parent);
        EXPECT_EQ(widget->geometry(), QRect(px(p.left), px(p.top), px(p.width), px(p.height)));
    }
    // The window has a fixed 651 by 524 client size.
    EXPECT_EQ(window->size(), QSize(651, 524));
    // The lamps inside Picture2, the red one a pixel narrower.
    auto* lamps = Find<LampPicture>("Picture2");
    // 360 twips is 24 px and 240 twips is 16 px; the red lamp's 225 twips round to 15 px, one
    // pixel narrower.
    EXPECT_EQ(lamps->LampRect(Indicator::Connected), QRect(px(360), 0, px(240), px(240)));
    EXPECT_EQ(lamps->LampRect(Indicator::Busy), QRect(px(360), 0, px(240), px(240)));
    EXPECT_EQ(lamps->LampRect(Indicator::NotConnected), QRect(px(360), 0, px(225), px(240)));

    // The link keeps its place and takes the width of its text.
    auto* link = Find<QLabel>("lblurl");
    EXPECT_EQ(link->pos(), QPoint(352, 504));
    // The width follows the text's size hint rather than a fixed width.
    EXPECT_EQ(link->width(), link->sizeHint().width());

    auto* slash = Find<LineShape>("Line1_0");
    // Line1_0 runs from (80, 416) to (72, 432).
    EXPECT_EQ(slash->From(), QPoint(80, 416));
    EXPECT_EQ(slash->To(), QPoint(72, 432));

    // Resizing moves nothing.
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const QRect before = Find("cmdStopOnce")->geometry();
    window->resize(900, 700);
    // A zero wait processes the pending resize events before the geometry is read.
    QTest::qWait(0);
    EXPECT_EQ(Find("cmdStopOnce")->geometry(), before);
    // Frame3 keeps its converted rectangle, so the children's geometry does not follow the window
    // size.
    EXPECT_EQ(Find("Frame3")->geometry(), QRect(176, 152, 425, 345));
}

TEST_F(WindowFixture, LooksAsLaidOut) {
    Create(kMissingDevice);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    const Qt::WindowFlags flags = window->windowFlags();
    // A minimise button but no maximise button, in keeping with the fixed layout.
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(window->windowIcon().isNull());

    // Window and frames in light grey; the frame's inside, clear of border and caption.
    const QColor grey(224, 224, 224);
    // (3, 3) sits near the window's corner, clear of any control.
    EXPECT_EQ(PixelAt(window.get(), QPoint(3, 3)), grey);
    // (200, 330) is inside Frame3's 425 by 345 area, below its caption and away from its border.
    EXPECT_EQ(PixelAt(Find("Frame3"), QPoint(200, 330)), grey);
    EXPECT_EQ(Find<QGroupBox>("Frame12")->title(), QStringLiteral("设备地址修改操作"));

    // Range hints red, the link dark grey, 12 pt and underlined, with a pointing hand.
    EXPECT_EQ(Find("Label2_4")->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_EQ(Find("lblDanWei_3")->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_EQ(Find("lblDanWei_2")->palette().color(QPalette::WindowText), QColor(0, 0, 0));
    auto* link = Find<QLabel>("lblurl");
    EXPECT_EQ(link->text(), "https://px95r72.example.com/");
    EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(64, 64, 64));
    EXPECT_TRUE(link->font().underline());
    EXPECT_EQ(link->font().pointSizeF(), 12.0);
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(Find("Label1_2")->font().pointSizeF(), 12.0);
    EXPECT_EQ(Find("lblDanWei_0")->font().pointSizeF(), 10.5);
    EXPECT_EQ(Find<QLineEdit>("txtStationID")->alignment() & Qt::AlignHorizontal_Mask,
              Qt::AlignHCenter);
    EXPECT_EQ(Find<QLabel>("lblErrCounter")->alignment() & Qt::AlignHorizontal_Mask,
              Qt::AlignHCenter);

    // The lamps carry the tooltip and differ in colour at their centres.
    auto* picture2 = Find<LampPicture>("Picture2");
    EXPECT_EQ(picture2->toolTip(), QStringLiteral("数据采集通讯状态指示"));
    window->ShowIndicator(Indicator::Connected);
    // (32, 10) lies inside the lamp rectangle, so the pixel belongs to whichever lamp is in front.
    const QColor green = PixelAt(picture2, QPoint(32, 10));
    window->ShowIndicator(Indicator::NotConnected);
    const QColor red = PixelAt(picture2, QPoint(32, 10));
    // The Connected lamp is shown again so the window is left as it was.
    window->ShowIndicator(Indicator::Connected);
    EXPECT_GT(green.green(), green.red());
    EXPECT_GT(red.red(), red.green());

    // Chinese captions: the window's fonts fall back to a family this machine can draw
    // Simplified Chinese with.
    const QStringList chinese = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    for (const char* name : {"Label3", "Label1_2", "lblDanWei_3"}) {
        const QStringList families = Find(name)->font().families();
        EXPECT_TRUE(std::any_of(families.begin(), families.end(),
                                [&](const QString& f) { return chinese.contains(f); }))
            << name << ": " << families.join(',').toStdString();
    }

    // The address row reads "将地址 [old] 修改为 [new]": the field in front of the caption's
    // blanks hides none of its characters.
    auto* around = Find<BlankSpacedLabel>("Label2_7");
    ASSERT_NE(around, nullptr);
    // Both fields are moved into the label's coordinates, so their rectangles and CharacterX share
    // one origin.
    const QRect oldField = Find("txtSetID_0")->geometry().translated(-around->pos());
    const QRect newField = Find("txtSetID_1")->geometry().translated(-around->pos());
    const QFontMetricsF metrics(around->font());
    const auto xOf = [&](int index) { return around->CharacterX(index); };
    // Index 3 follows the three leading characters; the old field may not begin before it.
    EXPECT_LE(xOf(3), oldField.left());  // after 将地址
    EXPECT_GE(xOf(9), oldField.right()); // 修 starts after the field
    // The three characters from index 9 must end before the new field begins.
    EXPECT_LE(xOf(9) + metrics.horizontalAdvance(QStringLiteral("修改为")), newField.left());
}

TEST_F(WindowFixture, TabWalksTheControlsInWorkingOrder) {
    Create(kMissingDevice);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    Find("Combo1")->setFocus();

    // Focus inside a combo box's line edit is reported as the combo box, since the expected list
    // names lists, not their edits.
    const auto focused = [] {
        QWidget* widget = QApplication::focusWidget();
        // A list's text part has the focus for the list.
        if (widget && qobject_cast<QComboBox*>(widget->parentWidget()))
            widget = widget->parentWidget();
        return widget ? widget->objectName().toStdString() : std::string("(none)");
    };
    // The last entry is Combo1 again, so Tab wraps from the link back to the first control. The
    // disabled txtValue_4 is skipped.
    const std::vector<std::string> expected{
        "Combo1",        "Combo2",     "Combo3",     "Combo4",       "Combo5",     "cmdCom",
        "Command1",      "txtCommand", "txtState",   "txtStationID", "txtFunID",   "txtStartID",
        "txtDataLength", "txtSetID_0", "txtSetID_1", "cmdReadAdd",   "txtValue_0", "txtValue_1",
        "txtValue_2",    "cmdSet_0",   "txtValue_3", "cmdSet_1",     "cmdSet_2",   "txtValue_5",
        "cmdSet_3",      "txtValue_6", "cmdSet_4",   "txtValue_7",   "cmdSet_5",   "txtValue_8",
        "cmdSet_6",      "txtValue_9", "cmdSet_7",   "txtTimerSet",  "comDoOnce",  "cmdOneM",
        "cmdStopOnce",   "lblurl",     "Combo1"};
    std::vector<std::string> walked{focused()};
    for (std::size_t i = 1; i < expected.size(); ++i) {
        // The key goes to whatever widget has focus, which may be a combo box's inner edit.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked.push_back(focused());
    }
    EXPECT_EQ(walked, expected);
}

TEST_F(WindowFixture, EnterAndSpaceClickTheFocusedButton) {
    Create(kMissingDevice);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    auto* start = Find<QPushButton>("cmdOneM");
    start->setFocus();
    // Return on the focused button starts cyclic polling at txtTimerSet's start-up 1000 ms and
    // counts one attempt.
    QTest::keyClick(start, Qt::Key_Return);
    EXPECT_TRUE(window->Timer2().Ticking());
    EXPECT_EQ(window->Timer2().Interval(), 1000);
    EXPECT_EQ(Find<QLabel>("lblCounter")->text(), "1");

    auto* stop = Find<QPushButton>("cmdStopOnce");
    stop->setFocus();
    // Space on the focused stop button disables the timer, so it stops ticking.
    QTest::keyClick(stop, Qt::Key_Space);
    EXPECT_FALSE(window->Timer2().Enabled());
    EXPECT_FALSE(window->Timer2().Ticking());
}
