// What each poll's writes cost the window: a write that changes nothing repaints nothing, and the
// logs take a new text cheaply while they look and behave as the plain text fields they were.

#include "EventLoop.h"
#include "FakeComm.h"
#include "FakeView.h"
#include "ReadReply.h"
#include "window/Artwork.h"
#include "window/LampPicture.h"
#include "window/frmMain.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace {

// Counts the paint events of one widget.
class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget* widget) { widget->installEventFilter(this); }
    int painted = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++painted;
        return false;
    }
};

// The window on a recording port double, shown.
struct PaintedWindow : ::testing::Test {
    void SetUp() override {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Writes a new text into txtTimerSet and waits until the window has painted it. Every
    // control of the window repaints in the same pass, so a repaint that `write` asked for has
    // been done by then too.
    bool Settle() {
        PaintCount timerSet(window.FieldEdit(Field::txtTimerSet));
        window.SetText(Field::txtTimerSet, std::to_string(++m_settled));
        return WaitFor([&] { return timerSet.painted > 0; });
    }

    FakeComm comm;
    FakeBoxes boxes;
    frmMain window{comm, &boxes};

private:
    int m_settled = 0;
};

// Runs the event loop until the repaints asked for have been done: they are posted events.
void Repaint() {
    for (int turn = 0; turn < 5; ++turn)
        QApplication::processEvents();
}

TEST_F(PaintedWindow, AWriteThatChangesNothingRepaintsNothingAndAChangeRepaints) {
    auto* picture2 = window.findChild<QWidget*>(QStringLiteral("Picture2"));
    ASSERT_NE(picture2, nullptr);
    const auto text = [this](Field field) {
        return [this, field](const std::string& t) { window.SetText(field, t); };
    };
    const struct {
        const char* name;
        QWidget* painted;
        std::function<void(const std::string&)> write;
        std::string shown; // what the window shows after start-up
        std::string changed;
    } cases[] = {
        {"a value field", window.FieldEdit(Field::txtValue3), text(Field::txtValue3), "0", "42"},
        {"the send log", window.LogEdit(Field::txtCommand)->viewport(), text(Field::txtCommand), "",
         "01 03 00 00 00 A C5 CD 00 "},
        {"the receive log", window.LogEdit(Field::txtState)->viewport(), text(Field::txtState), "",
         " 01 03 14 30 39 01 D2 27 10 00 00 4E 20 03 2D 0F E1 00 00 75 30 00 01 88 72"},
        {"a counter", window.CounterLabel(Label::lblCounter),
         [this](const std::string& t) { window.SetCaption(Label::lblCounter, t); }, "0", "7"},
        {"the lamp", picture2,
         [this](const std::string& t) {
             window.ShowIndicator(t == "busy" ? Indicator::Busy : Indicator::Connected);
         },
         "connected", "busy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.painted, nullptr);
        ASSERT_TRUE(Settle());
        PaintCount count(c.painted);
        c.write(c.shown);
        ASSERT_TRUE(Settle());
        EXPECT_EQ(count.painted, 0);

        c.write(c.changed);
        EXPECT_TRUE(WaitFor([&] { return count.painted > 0; }));
    }
    EXPECT_EQ(window.Text(Field::txtValue3), "42");
    EXPECT_EQ(window.Caption(Label::lblCounter), "7");
    EXPECT_EQ(window.ShownIndicator(), Indicator::Busy);
}

// Each log beside a QPlainTextEdit made as the logs were and written with setPlainText, after the
// user has typed into both: the same picture, text, caret, undo history and scroll position.
TEST_F(PaintedWindow, ALogShowsANewTextAsSetPlainTextWould) {
    const QString reply = QStringLiteral(
        " 01 03 14 30 39 01 D2 27 10 00 00 4E 20 03 2D 0F E1 00 00 75 30 00 01 88 72");
    const QString notSent = QStringLiteral("未发送（串口已关闭）：01 03 00 00 00 0A C5 CD 00 \n"
                                           "未发送（串口已关闭）：01 06 0A 01 27 10 C1 EE ");
    QString tall;
    for (int line = 0; line < 12; ++line)
        tall += reply + QLatin1Char('\n');
    for (Field field : {Field::txtCommand, Field::txtState}) {
        QPlainTextEdit* log = window.LogEdit(field);
        ASSERT_NE(log, nullptr);
        SCOPED_TRACE(log->objectName().toStdString());
        QPlainTextEdit reference(log->parentWidget());
        reference.setGeometry(log->geometry());
        reference.setLineWrapMode(QPlainTextEdit::WidgetWidth);
        reference.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        reference.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        reference.setTabChangesFocus(true);
        reference.show();
        reference.lower();

        for (const QString& text : {reply, notSent, tall, QString(), reply}) {
            for (QPlainTextEdit* edit : {log, &reference}) {
                QTest::keyClicks(edit, QStringLiteral("typed"));
                QTest::keyClick(edit, Qt::Key_PageDown);
            }
            window.SetText(field, text.toStdString());
            reference.setPlainText(text);

            EXPECT_EQ(log->toPlainText(), text);
            EXPECT_EQ(log->grab().toImage(), reference.grab().toImage()) << text.toStdString();
            EXPECT_EQ(log->textCursor().position(), reference.textCursor().position());
            EXPECT_FALSE(log->textCursor().hasSelection());
            EXPECT_EQ(log->document()->isUndoAvailable(), reference.document()->isUndoAvailable());
            EXPECT_EQ(log->document()->isModified(), reference.document()->isModified());
            EXPECT_EQ(log->verticalScrollBar()->value(), reference.verticalScrollBar()->value());
        }
    }
}

// The user may still select, copy and edit the logs' text, and Tab moves on from them.
TEST_F(PaintedWindow, TheLogsStayEditableTextFields) {
    for (Field field : {Field::txtCommand, Field::txtState}) {
        QPlainTextEdit* log = window.LogEdit(field);
        ASSERT_NE(log, nullptr);
        SCOPED_TRACE(log->objectName().toStdString());
        EXPECT_FALSE(log->isReadOnly());
        EXPECT_TRUE(log->tabChangesFocus());
        EXPECT_EQ(log->lineWrapMode(), QPlainTextEdit::WidgetWidth);

        window.SetText(field, "01 03 00 00 00 A C5 CD 00 ");
        log->selectAll();
        log->copy();
        EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("01 03 00 00 00 A C5 CD 00 "));

        QTest::keyClick(log, Qt::Key_End);
        QTest::keyClicks(log, QStringLiteral("FF"));
        EXPECT_EQ(window.Text(field), "01 03 00 00 00 A C5 CD 00 FF");
        log->undo();
        EXPECT_EQ(window.Text(field), "01 03 00 00 00 A C5 CD 00 ");
    }
}

// The lamp is one widget that paints its three stacked images: after any order of changes it
// shows, pixel for pixel, what three image labels stacked in the same order showed, rims and all.
TEST_F(PaintedWindow, TheLampShowsWhatItsThreeStackedImagesShowed) {
    LampPicture* lamps = window.Picture2();
    QWidget reference(lamps->parentWidget());
    reference.setGeometry(lamps->geometry());
    reference.setAutoFillBackground(true);
    reference.lower();
    reference.show();
    std::map<Indicator, QLabel*> images;
    const std::pair<Indicator, LampColour> colours[] = {{Indicator::NotConnected, LampColour::Red},
                                                        {Indicator::Busy, LampColour::Yellow},
                                                        {Indicator::Connected, LampColour::Green}};
    for (const auto& [state, colour] : colours) {
        auto* image = new QLabel(&reference);
        image->setGeometry(lamps->LampRect(state));
        image->setPixmap(LampPixmap(colour, qApp->devicePixelRatio()));
        image->setScaledContents(true);
        image->show();
        images[state] = image;
    }
    EXPECT_EQ(lamps->grab().toImage(), reference.grab().toImage()) << "at start";
    for (Indicator state : {Indicator::Busy, Indicator::Connected, Indicator::NotConnected,
                            Indicator::Busy, Indicator::NotConnected, Indicator::Connected}) {
        window.ShowIndicator(state);
        images[state]->raise();
        EXPECT_EQ(lamps->grab().toImage(), reference.grab().toImage())
            << "after " << static_cast<int>(state);
    }
}

// A poll that reads what the window already shows repaints the lamp twice (yellow while it
// waits, green on the reply), the counters and the logs at most: no more than six paint events.
TEST_F(PaintedWindow, APollCostsAtMostSixPaintEvents) {
    const Bytes reply = ReadReply(1, {12345, 466, 10000, 0, 20000, 813, 4065, 0, 30000, 1});
    const auto poll = [&] {
        comm.sent.clear();
        // As 循环's tick sends it: a click would repaint the button as well.
        window.Controller().comDoOnceClick();
        // Sent at once, or once the line has rested after the reply before.
        ASSERT_TRUE(WaitFor([&] { return comm.sent.size() == 1; }));
        Repaint();
        comm.Deliver(reply);
        Repaint();
    };
    poll(); // the first shows the values
    std::map<QWidget*, std::unique_ptr<PaintCount>> counts;
    for (QWidget* widget : window.findChildren<QWidget*>())
        counts[widget] = std::make_unique<PaintCount>(widget);
    poll();
    int painted = 0;
    QStringList which;
    for (const auto& [widget, count] : counts)
        if (count->painted > 0) {
            painted += count->painted;
            which << QStringLiteral("%1 %2").arg(widget->objectName()).arg(count->painted);
        }
    EXPECT_LE(painted, 6) << which.join(QStringLiteral(", ")).toStdString();
    EXPECT_LE(counts[window.Picture2()]->painted, 2);
    EXPECT_EQ(window.ShownIndicator(), Indicator::Connected);
    EXPECT_EQ(window.Text(Field::txtValue0), "1234.5");
}

} // namespace
