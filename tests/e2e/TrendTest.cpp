// The trend chart and the recorder on the real window against the simulated sensor: points and
// CSV lines per decoded reply, the span and pause choices, files that cannot be written, and the
// context menu and shortcuts that reach both.

#include "EventLoop.h"
#include "SimTestSupport.h"
#include "WindowFixture.h"
#include "form/FieldText.h"
#include "trendwindow/TrendFeature.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QGraphicsItem>
#include <QGraphicsObject>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

const std::string kMark = "\xEF\xBB\xBF";
const std::string kHeader = "时间,地址,光照度,参考电流(mA),寄存器";
const QString kTitle = QStringLiteral("PX95R72-电流型光照度传感器通用工具软件");

// What the window showed after one reply.
struct Shown {
    std::string illuminance;
    std::string current;
    std::vector<std::string> parameters; // txtValue(2) .. txtValue(9)
};

std::string FileText(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The file's lines without their CRLF; the last, unterminated piece is kept when not empty.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(text.substr(at, end - at));
    if (at < text.size())
        lines.push_back(text.substr(at));
    return lines;
}

class TrendTest : public WindowFixture {
protected:
    void Start(std::vector<std::string> args = {}) {
        sim = std::make_unique<RunningSim>(args);
        ASSERT_FALSE(sim->device.empty()) << "the simulator did not start";
        Create(sim->device);
        ASSERT_TRUE(port->PortOpen()) << port->LastError();
        trend = std::make_unique<TrendFeature>(*window);
        // The test's own clock: a second a poll, and minutes when a test jumps.
        trend->SetClock([this] { return now; });
    }

    void TearDown() override {
        trend.reset();
        WindowFixture::TearDown();
        sim.reset(); // kills it by pid
    }

    int Events() const { return std::stoi(window->Caption(Label::lblErrCounter)); }

    // Moves the clock on by a second, presses "单次" and waits for the reply's event.
    bool PollOnce() {
        now += 1000;
        const int before = Events();
        Find<QPushButton>("comDoOnce")->click();
        return WaitFor([&] { return Events() > before; }, std::chrono::seconds(3));
    }

    Shown ShownNow() const {
        Shown shown{Text(Field::txtValue0), Text(Field::txtValue1), {}};
        for (int k = 2; k < kValueFieldCount; ++k)
            shown.parameters.push_back(Text(*txtValue(k)));
        return shown;
    }

    // Polls `count` times and returns what the window showed after each reply.
    std::vector<Shown> Poll(int count) {
        std::vector<Shown> shown;
        for (int i = 0; i < count; ++i) {
            EXPECT_TRUE(PollOnce()) << "poll " << i;
            shown.push_back(ShownNow());
        }
        return shown;
    }

    TrendWindow* OpenTrend() {
        trend->ShowTrend();
        TrendWindow* chart = trend->Trend();
        EXPECT_TRUE(chart != nullptr && chart->isVisible());
        return chart;
    }

    static double Number(const std::string& text) {
        const auto number = TextToNumber(text);
        EXPECT_TRUE(number) << text;
        return number.value_or(-1);
    }

    QString Path(const QString& name) const { return dir.filePath(name); }

    std::int64_t now = 1'800'000'000'000;
    std::unique_ptr<RunningSim> sim;
    std::unique_ptr<TrendFeature> trend;
    QTemporaryDir dir;
};

TEST_F(TrendTest, EveryDecodedReplyIsOnePointWithTheValuesShownKeptWhileTheChartIsClosed) {
    Start(); // the simulator's own slowly changing illuminance
    const std::int64_t start = now;
    EXPECT_TRUE(trend->Buffer().Empty()) << "empty after start-up";

    std::vector<Shown> shown = Poll(2);
    TrendWindow* chart = OpenTrend();
    ASSERT_NE(chart, nullptr);
    chart->close();
    const std::vector<Shown> more = Poll(3);
    shown.insert(shown.end(), more.begin(), more.end());

    ASSERT_EQ(trend->Buffer().Size(), 5u);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const TrendPoint& point = trend->Buffer().At(i);
        EXPECT_EQ(point.time, start + static_cast<std::int64_t>(i + 1) * 1000) << i;
        EXPECT_EQ(point.illuminance, Number(shown[i].illuminance)) << i;
        EXPECT_EQ(point.current, Number(shown[i].current)) << i;
    }

    // Reopened, the chart draws every point, the ones that came while it was closed too.
    chart = OpenTrend();
    ASSERT_NE(chart, nullptr);
    chart->Redraw();
    const QList<QPointF> lux = chart->IlluminancePoints();
    const QList<QPointF> mA = chart->CurrentPoints();
    ASSERT_EQ(lux.size(), 5);
    ASSERT_EQ(mA.size(), 5);
    for (qsizetype i = 0; i < lux.size(); ++i) {
        const auto k = static_cast<std::size_t>(i);
        EXPECT_EQ(lux[i], QPointF(static_cast<qreal>(start + (i + 1) * 1000),
                                  Number(shown[k].illuminance)));
        EXPECT_EQ(mA[i].y(), Number(shown[k].current));
    }
    const QString stats = chart->findChild<QLabel*>(QStringLiteral("lblIlluminanceStats"))->text();
    EXPECT_TRUE(stats.contains(
        QStringLiteral("最新 %1").arg(QString::fromStdString(shown.back().illuminance))))
        << stats.toStdString();
}

TEST_F(TrendTest, TheSpanChoiceLimitsThePointsShownAndPauseHoldsTheChart) {
    Start({"--lux", "12345"});
    Poll(3); // the first too shows 1234.5: its own decimal point scales it
    now += 3 * 60'000;
    Poll(2);

    TrendWindow* chart = OpenTrend();
    ASSERT_NE(chart, nullptr);
    auto* span = chart->findChild<QComboBox*>(QStringLiteral("cboSpan"));
    ASSERT_NE(span, nullptr);
    QStringList choices;
    for (int i = 0; i < span->count(); ++i)
        choices << span->itemText(i);
    EXPECT_EQ(choices, (QStringList{"1分钟", "5分钟", "15分钟", "60分钟"}));
    const auto* stats = chart->findChild<QLabel*>(QStringLiteral("lblIlluminanceStats"));

    span->setCurrentIndex(0); // 1 minute: the last two polls only
    EXPECT_EQ(chart->SpanMinutes(), 1);
    EXPECT_EQ(chart->IlluminancePoints().size(), 2);
    EXPECT_EQ(chart->CurrentPoints().size(), 2);
    EXPECT_EQ(stats->text(),
              QStringLiteral("光照度：最新 1234.5　最小 1234.5　最大 1234.5　平均 1234.5"));

    span->setCurrentIndex(1); // 5 minutes: all five, and the first is no larger than the rest
    EXPECT_EQ(chart->IlluminancePoints().size(), 5);
    EXPECT_EQ(stats->text(),
              QStringLiteral("光照度：最新 1234.5　最小 1234.5　最大 1234.5　平均 1234.5"));

    // Paused, the chart stays as it is while polling goes on; resumed, it catches up.
    auto* pause = chart->findChild<QPushButton*>(QStringLiteral("cmdPause"));
    ASSERT_NE(pause, nullptr);
    EXPECT_EQ(pause->text(), QStringLiteral("暂停"));
    pause->click();
    EXPECT_EQ(pause->text(), QStringLiteral("继续"));
    Poll(1);
    chart->Redraw();
    EXPECT_EQ(chart->IlluminancePoints().size(), 5);
    EXPECT_EQ(trend->Buffer().Size(), 6u);
    pause->click();
    EXPECT_EQ(pause->text(), QStringLiteral("暂停"));
    EXPECT_EQ(chart->IlluminancePoints().size(), 6);

    // The chart redraws on its own while shown.
    Poll(1);
    EXPECT_TRUE(WaitFor([&] { return chart->IlluminancePoints().size() == 7; }));

    const QString image = Path(QStringLiteral("trend.png"));
    ASSERT_EQ(chart->SaveImage(image), QString());
    EXPECT_EQ(FileText(image).substr(1, 3), "PNG");
    // A picture that does not fit gives the system's reason.
    EXPECT_EQ(chart->SaveImage(QStringLiteral("/dev/full")).toStdString(), std::strerror(ENOSPC));
}

// The chart's axes of class `className`, found through its scene: the chart is a graphics object
// of it and owns them. The test does not link the chart library.
std::vector<QObject*> Axes(QWidget& chart, const char* className) {
    std::vector<QObject*> axes;
    auto* view = chart.findChild<QGraphicsView*>();
    if (view == nullptr || view->scene() == nullptr)
        return axes;
    for (QGraphicsItem* item : view->scene()->items())
        if (QGraphicsObject* object = item->toGraphicsObject())
            for (QObject* child : object->findChildren<QObject*>())
                if (QByteArray(child->metaObject()->className()) == className &&
                    std::find(axes.begin(), axes.end(), child) == axes.end())
                    axes.push_back(child);
    return axes;
}

// The chart lays itself out again whenever an axis changes. The value axes change only when the
// readings need another tidy range, and the time axis moves on in steps of a sixth of the span,
// so a redraw for points that fit the scales on show changes no axis.
TEST_F(TrendTest, ARedrawChangesNoAxisWhileThePointsFitTheScalesShown) {
    Start({"--lux", "12345"});
    Poll(3);
    TrendWindow* chart = OpenTrend();
    ASSERT_NE(chart, nullptr);
    // Wide enough for seven times of day: the offscreen screen is too small to give it that room
    // beside the main window.
    chart->resize(820, 520);
    QApplication::processEvents();
    chart->Redraw();
    const std::vector<QObject*> values = Axes(*chart, "QValueAxis");
    ASSERT_EQ(values.size(), 2u); // illuminance and current
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (QObject* axis : values)
        for (const char* signal :
             {SIGNAL(rangeChanged(qreal, qreal)), SIGNAL(tickCountChanged(int)),
              SIGNAL(labelFormatChanged(QString))})
            spies.push_back(std::make_unique<QSignalSpy>(axis, signal));
    const std::vector<QObject*> times = Axes(*chart, "QDateTimeAxis");
    ASSERT_EQ(times.size(), 1u);
    QSignalSpy timeMoved(times[0], SIGNAL(rangeChanged(QDateTime, QDateTime)));

    const std::int64_t step = chart->SpanMinutes() * 60'000 / 6;
    ASSERT_EQ(now % step, 3000); // three polls into a step
    Poll(2);
    chart->Redraw();
    chart->Redraw();
    EXPECT_EQ(chart->IlluminancePoints().size(), 5);
    for (const auto& spy : spies)
        EXPECT_EQ(spy->count(), 0) << spy->signal().toStdString();
    EXPECT_EQ(timeMoved.count(), 0);

    // Into the next step: the time scale moves once, and ends past the newest point.
    now += step;
    Poll(1);
    chart->Redraw();
    ASSERT_EQ(timeMoved.count(), 1);
    const auto shownFrom = timeMoved[0][0].toDateTime().toMSecsSinceEpoch();
    const auto shownTo = timeMoved[0][1].toDateTime().toMSecsSinceEpoch();
    EXPECT_EQ(shownTo - shownFrom, chart->SpanMinutes() * 60'000);
    EXPECT_GE(shownTo, now);
    EXPECT_LT(shownTo - now, step);
}

// Readings of 循环 join into a line while they come within three poll periods; a pause of more
// (the sensor silent, polling stopped) breaks it, and a single poll's reading stands alone as a
// dot. The clock is the test's: 循环 runs at 60 s, so its own ticks never come, and 单次 polls
// between them at the test's times.
TEST_F(TrendTest, TheLineBreaksWhereNoReadingCameForThreePollPeriods) {
    Start({"--lux", "12345"});
    window->SetText(Field::txtTimerSet, "60000");
    Find<QPushButton>("cmdOneM")->click();
    ASSERT_EQ(window->Controller().PollPeriod(), std::chrono::milliseconds(60000));
    Poll(3);
    now += 3 * 60'000; // three periods and the second a poll adds: more than three periods
    Poll(2);
    Find<QPushButton>("cmdStopOnce")->click();
    EXPECT_EQ(window->Controller().PollPeriod(), std::chrono::milliseconds(0));
    Poll(1);

    TrendWindow* chart = OpenTrend();
    ASSERT_NE(chart, nullptr);
    auto* span = chart->findChild<QComboBox*>(QStringLiteral("cboSpan"));
    span->setCurrentIndex(2); // 15 minutes: every reading
    const QList<QList<QPointF>> lines = chart->IlluminanceLines();
    std::vector<qsizetype> sizes;
    for (const QList<QPointF>& line : lines)
        sizes.push_back(line.size());
    EXPECT_EQ(sizes, (std::vector<qsizetype>{3, 2, 1}));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[1].front().x() - lines[0].back().x(), 3 * 60'000 + 1000);
    EXPECT_EQ(chart->CurrentLines().size(), 3);
    EXPECT_EQ(chart->IlluminancePoints().size(), 6);
    // The statistics take every reading, whatever the lines.
    EXPECT_EQ(chart->findChild<QLabel*>(QStringLiteral("lblIlluminanceStats"))->text(),
              QStringLiteral("光照度：最新 1234.5　最小 1234.5　最大 1234.5　平均 1234.5"));
    // The saved picture is the chart as drawn.
    const QString image = Path(QStringLiteral("gaps.png"));
    ASSERT_EQ(chart->SaveImage(image), QString());
    EXPECT_EQ(QImage(image).size(), chart->findChild<QGraphicsView*>()->size());
}

// The chart opens beside the main window, which moves toward an edge where the screen needs it:
// on every screen of 1024 x 768 or more, wherever the main window is, no control of the form is
// covered; on a smaller screen, none of the controls that must stay in reach.
TEST_F(TrendTest, TheChartNeverCoversTheFormsControls) {
    Start();
    const QSize chart(820, 520);
    const QSize frame = window->frameGeometry().size();
    std::vector<QWidget*> controls;
    for (QWidget* child : window->findChildren<QWidget*>())
        if (!child->isHidden() && child->window() == window.get()) // not a list's popup
            controls.push_back(child);
    ASSERT_GT(controls.size(), 50u);
    const std::vector<const char*> inReach{"Frame5", "Frame10", "comDoOnce", "cmdOneM",
                                           "cmdStopOnce"};
    const struct {
        QRect screen;
        bool roomy;
    } screens[] = {{{0, 0, 1024, 768}, true},  {{0, 0, 1280, 800}, true},
                   {{0, 0, 1366, 768}, true},  {{0, 27, 1280, 773}, true},
                   {{0, 0, 1920, 1080}, true}, {{0, 0, 800, 600}, false}};
    for (const auto& [screen, roomy] : screens) {
        const int freeX = std::max(screen.width() - frame.width(), 0);
        const int freeY = std::max(screen.height() - frame.height(), 0);
        for (const QPoint& at :
             {QPoint(0, 0), QPoint(freeX / 2, freeY / 2), QPoint(freeX, freeY)}) {
            window->move(screen.topLeft() + at);
            const TrendArrangement place = trend->Arrange(chart, screen);
            SCOPED_TRACE(testing::Message() << screen.width() << "x" << screen.height() << " at "
                                            << at.x() << "," << at.y());
            EXPECT_TRUE(screen.contains(place.trend));
            // Where each control is once the main window has moved.
            const QPoint moved = place.main - window->frameGeometry().topLeft();
            const auto onScreen = [&](const QWidget* control) {
                return QRect(window->geometry().topLeft() +
                                 control->mapTo(window.get(), QPoint(0, 0)) + moved,
                             control->size());
            };
            if (roomy) {
                for (const QWidget* control : controls)
                    EXPECT_FALSE(place.trend.intersects(onScreen(control)))
                        << control->objectName().toStdString();
            } else {
                for (const char* name : inReach)
                    EXPECT_FALSE(place.trend.intersects(onScreen(Find(name)))) << name;
            }
        }
    }
}

TEST_F(TrendTest, RecordingWritesOneLinePerDecodedReplyWithTheValuesShownAndTheHeaderOnce) {
    Start();
    const QString path = Path(QStringLiteral("调试记录.csv"));
    ASSERT_TRUE(trend->StartRecording(path));
    EXPECT_EQ(window->windowTitle(), kTitle + QStringLiteral(" - 记录中：调试记录.csv"));
    const qint64 firstPoll = QDateTime::currentMSecsSinceEpoch();
    std::vector<Shown> shown = Poll(3);
    trend->StopRecording();
    EXPECT_EQ(window->windowTitle(), kTitle);
    Poll(1); // not recorded

    // Appending to the file now there: no second header.
    ASSERT_TRUE(trend->StartRecording(path));
    const std::vector<Shown> more = Poll(2);
    trend->StopRecording();
    const qint64 lastReply = QDateTime::currentMSecsSinceEpoch();
    shown.insert(shown.end(), more.begin(), more.end());

    const std::string text = FileText(path);
    ASSERT_EQ(text.substr(0, kMark.size()), kMark);
    const std::vector<std::string> lines = Lines(text.substr(kMark.size()));
    ASSERT_EQ(lines.size(), 6u) << text;
    EXPECT_EQ(lines[0], kHeader);
    const std::regex form(
        R"((\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d),1,([^,]+),([^,]+),(\d+)((?: \d+){9}))");
    for (std::size_t i = 0; i < shown.size(); ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(lines[i + 1], match, form)) << lines[i + 1];
        // The time the reply came in, not some other clock's.
        const qint64 time =
            QDateTime::fromString(QString::fromStdString(match[1]), Qt::ISODateWithMs)
                .toMSecsSinceEpoch();
        EXPECT_GE(time, firstPoll) << lines[i + 1];
        EXPECT_LE(time, lastReply) << lines[i + 1];
        EXPECT_EQ(match[2], shown[i].illuminance) << i;
        EXPECT_EQ(match[3], shown[i].current) << i;
        std::string parameters;
        for (std::size_t k = 0; k < shown[i].parameters.size(); ++k)
            parameters += " " + shown[i].parameters[k];
        // Registers 2 to 9 are shown as they are; register 0 is the illuminance unscaled.
        const std::string registers = match[5];
        EXPECT_EQ(registers.substr(registers.find(' ', 1)), parameters) << i;
    }
    EXPECT_TRUE(boxes.shown.empty());
}

// The simulator spoils the CRC of every third reply; only replies that pass their checks are
// decoded, and only those become points and lines.
TEST_F(TrendTest, ARejectedReplyAddsNoPointAndNoLine) {
    Start({"--lux", "12345", "--corrupt-crc", "3"});
    const QString path = Path(QStringLiteral("log.csv"));
    ASSERT_TRUE(trend->StartRecording(path));
    Poll(7); // replies 3 and 6 are spoilt
    trend->StopRecording();
    EXPECT_EQ(trend->Buffer().Size(), 5u);
    EXPECT_EQ(Lines(FileText(path)).size(), 1u + 5u);
}

// Root writes wherever permissions would stop others: these paths fail for anyone.
TEST_F(TrendTest, AFileThatCannotBeOpenedGivesOneMessageAndNoRecording) {
    Start({"--lux", "12345"});
    for (const QString& path : {Path(QStringLiteral("no-such-folder/log.csv")), dir.path(),
                                QStringLiteral("/dev/full")}) {
        SCOPED_TRACE(path.toStdString());
        boxes.shown.clear();
        // Through the menu's own way: "开始记录..." asks for the file.
        trend->SetPathPrompt([path] { return path; });
        trend->RecordAction()->trigger();
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].prompt.rfind("无法打开记录文件“", 0), 0u) << boxes.shown[0].prompt;
        EXPECT_NE(boxes.shown[0].prompt.find("未开始记录"), std::string::npos);
        EXPECT_EQ(boxes.shown[0].icon, MessageIcon::Exclamation);
        EXPECT_FALSE(trend->Recording());
        EXPECT_EQ(trend->RecordAction()->text(), QStringLiteral("开始记录..."));
        EXPECT_EQ(window->windowTitle(), kTitle);

        // Polling and the trend go on as before.
        const std::size_t points = trend->Buffer().Size();
        ASSERT_TRUE(PollOnce());
        EXPECT_EQ(trend->Buffer().Size(), points + 1);
        EXPECT_EQ(boxes.shown.size(), 1u);
    }
    EXPECT_FALSE(QDir(dir.path()).exists(QStringLiteral("no-such-folder")));
}

// A disk that fills while recording: the file size limit makes the next line fail as a full
// disk would. One message, recording stopped, polling and the trend untouched.
TEST_F(TrendTest, AWriteFailureWhileRecordingGivesOneMessageAndStopsOnlyTheRecording) {
    Start({"--lux", "12345"});
    const QString path = Path(QStringLiteral("log.csv"));
    ASSERT_TRUE(trend->StartRecording(path));
    Poll(1);
    const std::string recorded = FileText(path);
    ASSERT_EQ(Lines(recorded).size(), 2u);

    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit full = saved;
    full.rlim_cur = static_cast<rlim_t>(recorded.size());
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    Poll(2);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    ASSERT_TRUE(WaitFor([&] { return !boxes.shown.empty(); }));
    PumpFor(std::chrono::milliseconds(100));
    ASSERT_EQ(boxes.shown.size(), 1u) << "one message, not one per reply";
    EXPECT_EQ(boxes.shown[0].prompt.rfind("写入记录文件“", 0), 0u) << boxes.shown[0].prompt;
    EXPECT_NE(boxes.shown[0].prompt.find("记录已停止"), std::string::npos);
    EXPECT_FALSE(trend->Recording());
    EXPECT_EQ(window->windowTitle(), kTitle);
    EXPECT_EQ(FileText(path), recorded);

    EXPECT_EQ(trend->Buffer().Size(), 3u);
    ASSERT_TRUE(PollOnce());
    EXPECT_EQ(trend->Buffer().Size(), 4u);
    EXPECT_EQ(FileText(path), recorded);
}

TEST_F(TrendTest, TheContextMenuAndTheShortcutsReachTheTrendAndTheRecorder) {
    Start({"--lux", "12345"});
    const QString path = Path(QStringLiteral("log.csv"));
    trend->SetPathPrompt([path] { return path; });
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    // The right button on a caption of the form, which has no menu of its own.
    auto* menu = window->findChild<QMenu*>(QStringLiteral("mnuForm"));
    ASSERT_NE(menu, nullptr);
    auto openMenu = [&] {
        QWidget* label = Find<QWidget>("Label3");
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(3, 3),
                                label->mapToGlobal(QPoint(3, 3)));
        QApplication::sendEvent(label, &event);
        return WaitFor([&] { return menu->isVisible(); });
    };
    ASSERT_TRUE(openMenu());
    QStringList items;
    for (QAction* action : menu->actions())
        items << action->text() + QLatin1Char('\t') + action->shortcut().toString();
    EXPECT_EQ(items, (QStringList{"趋势图\tCtrl+T", "开始记录...\tCtrl+R"}));
    QTest::mouseClick(menu, Qt::LeftButton, {},
                      menu->actionGeometry(trend->TrendAction()).center());
    ASSERT_TRUE(WaitFor([&] { return trend->Trend() != nullptr && trend->Trend()->isVisible(); }));
    trend->Trend()->close();

    ASSERT_TRUE(openMenu());
    QTest::mouseClick(menu, Qt::LeftButton, {},
                      menu->actionGeometry(trend->RecordAction()).center());
    ASSERT_TRUE(WaitFor([&] { return trend->Recording(); }));
    EXPECT_EQ(trend->RecordAction()->text(), QStringLiteral("停止记录"));
    ASSERT_TRUE(openMenu());
    QTest::mouseClick(menu, Qt::LeftButton, {},
                      menu->actionGeometry(trend->RecordAction()).center());
    ASSERT_TRUE(WaitFor([&] { return !trend->Recording(); }));

    // The shortcuts, with a text field of the window holding the focus.
    QLineEdit* field = window->FieldEdit(Field::txtTimerSet);
    ASSERT_NE(field, nullptr);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_T, Qt::ControlModifier);
    ASSERT_TRUE(WaitFor([&] { return trend->Trend()->isVisible(); }));
    trend->Trend()->close();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    field->setFocus();

    QTest::keyClick(field, Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(trend->Recording());
    Poll(1);
    QTest::keyClick(field, Qt::Key_R, Qt::ControlModifier);
    EXPECT_FALSE(trend->Recording());
    EXPECT_EQ(Lines(FileText(path)).size(), 1u + 1u);
    EXPECT_EQ(Text(Field::txtTimerSet), "1000") << "the keys typed nothing into the field";
}

} // namespace
