// The window's "查找传感器..." and "修改设备地址" against the simulated sensor: the scan of the
// command line on the window's port, a found sensor taken into the window as a user's choice,
// and the hidden 执行 shown for the address change.

#include "window/SensorTools.h"
#include "EventLoop.h"
#include "SimulatorFixture.h"
#include "trendwindow/TrendFeature.h"
#include "window/ScanDialog.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

class SensorToolsTest : public SimulatorTest {
protected:
    void Open(std::vector<std::string> args) {
        Start(std::move(args));
        trend = std::make_unique<TrendFeature>(*window);
        tools = std::make_unique<SensorTools>(*window);
        window->show();
    }
    void TearDown() override {
        tools.reset();
        trend.reset();
        SimulatorTest::TearDown();
    }

    QString ScanState() const {
        return tools->Dialog()->findChild<QLabel*>(QStringLiteral("lblScanState"))->text();
    }
    QTableWidget* Found() const {
        return tools->Dialog()->findChild<QTableWidget*>(QStringLiteral("tblFound"));
    }

    std::unique_ptr<TrendFeature> trend;
    std::unique_ptr<SensorTools> tools;
};

TEST_F(SensorToolsTest, FindSensorsFindsTheSensorAndChoosingItSetsRateAndAddress) {
    // At a rate and an address the window does not start with.
    Open({"--paced", "--baud", "19200", "--address", "17"});
    // The entries join the form's one menu, beside the trend's.
    const auto menus = window->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(menus.size(), 1);
    const QList<QAction*> actions = menus[0]->actions();
    EXPECT_TRUE(actions.contains(trend->TrendAction()));
    EXPECT_TRUE(actions.contains(tools->FindSensorsAction()));
    EXPECT_EQ(tools->FindSensorsAction()->text(), QStringLiteral("查找传感器..."));

    // Cyclic polling is on: the scan pauses it, so no tick meets the port it has closed.
    Type(Field::txtTimerSet, "50");
    Click("cmdOneM");
    tools->FindSensorsAction()->trigger();
    ASSERT_NE(tools->Dialog(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return ScanState().startsWith(QStringLiteral("查找完成")); }, 10s))
        << ScanState().toStdString();

    QTableWidget* found = Found();
    ASSERT_EQ(found->rowCount(), 1);
    EXPECT_EQ(found->item(0, 0)->text(), "19200");
    EXPECT_EQ(found->item(0, 1)->text(), "17");
    EXPECT_EQ(found->item(0, 2)->text(), QStringLiteral("1234.5 lx"));
    // The window's port is open again, at its own rate, and nothing was said.
    EXPECT_TRUE(port->PortOpen());
    EXPECT_EQ(port->Settings(), "9600,N,8,1");
    EXPECT_FALSE(window->Timer2().Enabled());
    EXPECT_TRUE(boxes.shown.empty()) << boxes.Prompts().front();

    tools->Dialog()->Choose(0);
    EXPECT_EQ(Find<QComboBox>("Combo2")->currentText(), "19200");
    EXPECT_EQ(State().CommRate, 19200);
    EXPECT_TRUE(port->PortOpen());
    EXPECT_EQ(port->Settings(), "19200,N,8,1");
    EXPECT_EQ(Text(Field::txtStationID), "17");
    EXPECT_EQ(Text(Field::txtSetID0), "17");
    ASSERT_TRUE(WaitFor([&] { return tools->Dialog() == nullptr; })) << "closed on the choice";

    // 循环 polls again, the sensor chosen.
    EXPECT_TRUE(window->Timer2().Enabled());
    const std::vector<std::string> values{"1234.5", "04.66", "10000", "0",     "20000",
                                          "813",    "4065",  "0",     "30000", "1"};
    EXPECT_TRUE(WaitFor([&] { return Values() == values; }, 5s));
    EXPECT_TRUE(boxes.shown.empty());
}

// 循环 is paused while the scan has the line, and runs again when the dialog closes: the dialog
// says so, and so does the window's title while recording.
TEST_F(SensorToolsTest, ClosingTheScanGivesPollingBackAndTheRecordingSaysItWasPaused) {
    Open({"--paced"});
    const QString file = QString::fromStdString(TempPath("rec.csv"));
    ASSERT_TRUE(trend->StartRecording(file));
    const QString title = window->windowTitle();
    ASSERT_TRUE(title.endsWith(QStringLiteral(" - 记录中：") + QFileInfo(file).fileName()))
        << title.toStdString();
    Type(Field::txtTimerSet, "100");
    Click("cmdOneM");
    const auto Polled = [&] { return std::stoi(window->Caption(Label::lblCounter)); };
    ASSERT_TRUE(WaitFor([&] { return Polled() >= 3; }, 5s));

    tools->FindSensors();
    ScanDialog* dialog = tools->Dialog();
    const auto* paused = dialog->findChild<QLabel*>(QStringLiteral("lblPollPaused"));
    ASSERT_NE(paused, nullptr);
    ASSERT_TRUE(WaitFor([&] { return !paused->isHidden(); })) << "the scan starts once shown";
    EXPECT_EQ(paused->text(), QStringLiteral("循环查询已暂停，关闭本窗口后继续。"));
    EXPECT_EQ(window->windowTitle(),
              QString(title).replace(QStringLiteral("记录中"), QStringLiteral("记录暂停")));
    ASSERT_TRUE(WaitFor([&] { return ScanState().startsWith(QStringLiteral("查找完成")); }, 10s));
    EXPECT_FALSE(window->Timer2().Enabled()) << "paused until the dialog closes";
    const std::size_t recorded = trend->Buffer().Size();

    dialog->findChild<QPushButton*>(QStringLiteral("cmdCloseScan"))->click();
    EXPECT_TRUE(window->Timer2().Enabled());
    EXPECT_EQ(window->windowTitle(), title);
    const int before = Polled();
    EXPECT_TRUE(WaitFor([&] { return Polled() >= before + 3; }, 5s));
    EXPECT_TRUE(WaitFor([&] { return trend->Buffer().Size() >= recorded + 3; }, 5s));
    EXPECT_TRUE(boxes.shown.empty()) << boxes.Prompts().front();

    // A scan started while 循环 is stopped gives nothing back and says nothing of it.
    Click("cmdStopOnce");
    tools->FindSensors();
    ASSERT_TRUE(WaitFor([&] { return ScanState().startsWith(QStringLiteral("查找完成")); }, 10s));
    EXPECT_TRUE(tools->Dialog()->findChild<QLabel*>(QStringLiteral("lblPollPaused"))->isHidden());
    EXPECT_EQ(window->windowTitle(), title);
    tools->Dialog()->reject();
    EXPECT_FALSE(window->Timer2().Enabled());
}

// A right click on a text field, a one-line field or a log alike, shows its edit menu with the
// form's entries at its end, so that they are found wherever the user clicks.
TEST_F(SensorToolsTest, EveryTextFieldsEditMenuEndsWithTheFormsEntries) {
    Open({});
    for (const char* name : {"txtStationID", "txtValue_2", "txtState"}) {
        SCOPED_TRACE(name);
        QWidget* field = Find<QWidget>(name);
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(4, 4),
                                field->mapToGlobal(QPoint(4, 4)));
        QWidget* receiver = field;
        if (auto* area = qobject_cast<QAbstractScrollArea*>(field))
            receiver = area->viewport();
        QApplication::sendEvent(receiver, &event);
        QMenu* menu = nullptr;
        ASSERT_TRUE(WaitFor([&] {
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu != nullptr && menu->isVisible();
        }));
        QStringList texts;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                texts << action->text().section(QLatin1Char('\t'), 0, 0);
        ASSERT_GE(texts.size(), 6) << texts.join('|').toStdString();
        EXPECT_TRUE(texts.contains(QStringLiteral("&Copy")) ||
                    texts.contains(QStringLiteral("复制(&C)")))
            << "the field's own edit menu: " << texts.join('|').toStdString();
        EXPECT_EQ(texts.mid(texts.size() - 4),
                  (QStringList{"趋势图", "开始记录...", "查找传感器...", "修改设备地址"}));
        menu->close();
        ASSERT_TRUE(WaitFor([] { return QApplication::activePopupWidget() == nullptr; }));
    }
}

TEST_F(SensorToolsTest, CancelStopsTheScanAndGivesThePortBack) {
    Open({"--paced"});
    tools->FindSensors();
    ScanDialog* dialog = tools->Dialog();
    ASSERT_TRUE(WaitFor([&] { return ScanState().startsWith(QStringLiteral("查找完成")); }, 10s));
    EXPECT_EQ(Found()->rowCount(), 1);

    // Every address at every rate: far from done when 取消 is clicked a few probes in.
    dialog->findChild<QCheckBox*>(QStringLiteral("chkEveryAddress"))->setChecked(true);
    dialog->findChild<QPushButton*>(QStringLiteral("cmdStartScan"))->click();
    auto* progress = dialog->findChild<QProgressBar*>(QStringLiteral("prgScan"));
    ASSERT_TRUE(WaitFor([&] { return progress->value() >= 3; }, 5s));
    EXPECT_EQ(progress->maximum(), 4 * 250);
    EXPECT_FALSE(port->PortOpen()) << "the scan has the line";
    dialog->findChild<QPushButton*>(QStringLiteral("cmdCancelScan"))->click();
    ASSERT_TRUE(WaitFor([&] { return !dialog->Scanning(); }, 2s));
    EXPECT_TRUE(ScanState().startsWith(QStringLiteral("已取消"))) << ScanState().toStdString();
    EXPECT_LT(progress->value(), 10);
    EXPECT_TRUE(port->PortOpen());
    ASSERT_TRUE(PollOnce());
    EXPECT_EQ(Text(Field::txtValue0), "1234.5");
}

TEST_F(SensorToolsTest, ChangeAddressShowsExecuteAndTheChangeReachesTheSensor) {
    Open({"--paced"});
    QPushButton* execute = Find<QPushButton>("cmdChangeID");
    QAction* change = tools->ChangeAddressAction();
    EXPECT_EQ(change->text(), QStringLiteral("修改设备地址"));
    ASSERT_TRUE(change->isCheckable());
    EXPECT_FALSE(change->isChecked());
    EXPECT_FALSE(execute->isVisible());
    const QRect place = execute->geometry();

    change->trigger();
    EXPECT_TRUE(execute->isVisible());
    EXPECT_EQ(execute->geometry(), place) << "at its own place";
    Type(Field::txtSetID0, "1");
    Type(Field::txtSetID1, "17");
    Click("cmdChangeID");
    ASSERT_TRUE(WaitFor([&] {
        auto s = SensorState();
        return s && s->address == 17;
    }));
    ASSERT_TRUE(WaitFor([&] { return Text(Field::txtStationID) == "17"; })) << "the echo";

    change->trigger();
    EXPECT_FALSE(execute->isVisible());
}

} // namespace
