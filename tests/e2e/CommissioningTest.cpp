// The window's commissioning entries against the simulated sensor: a profile saved from the
// rows and loaded into them, "全部设置" writing and reading back what a profile names with one
// message at the end, and "调试报告..." writing the sensor's report.

#include "EventLoop.h"
#include "FullDisk.h"
#include "SimulatorFixture.h"
#include "window/CommissioningTools.h"
#include "window/SensorTools.h"

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>

namespace {

using namespace std::chrono_literals;

class CommissioningTest : public SimulatorTest {
protected:
    void Open(std::vector<std::string> args = {"--paced"}) {
        Start(std::move(args));
        Type(Field::txtStationID, "1");
        tools = std::make_unique<CommissioningTools>(*window);
        tools->SetAskFile([this](CommissioningTools::FileQuestion) { return answer; });
        window->show();
    }
    void TearDown() override {
        tools.reset();
        for (const std::string& file : m_files)
            std::remove(file.c_str());
        SimulatorTest::TearDown();
    }

    // A file the test removes; with `text` in it when given.
    QString File(const std::string& suffix, const std::string& text = {}) {
        const std::string path = TempPath("commissioning") + suffix;
        m_files.push_back(path);
        if (!text.empty())
            WriteFileWhole(path, text);
        return QString::fromStdString(path);
    }

    std::string Row(int number) const { return Text(*txtValue(number)); }

    bool MessageShown(std::chrono::milliseconds wait = 10s) {
        return WaitFor([&] { return !boxes.shown.empty(); }, wait);
    }

    std::unique_ptr<CommissioningTools> tools;
    QString answer; // what the file dialog answers

private:
    std::vector<std::string> m_files;
};

TEST_F(CommissioningTest, TheEntriesJoinTheFormsMenuAndNothingOfTheWindowMoves) {
    Start({"--paced"});
    window->show();
    // Every control of the form by its design name, where it is before the entries come.
    const auto places = [&] {
        std::map<QString, QRect> at;
        for (QWidget* child : window->findChildren<QWidget*>())
            if (!child->objectName().isEmpty() && !child->objectName().startsWith("qt_"))
                at[child->objectName()] = child->geometry();
        return at;
    };
    const std::map<QString, QRect> before = places();
    ASSERT_GT(before.size(), 40u);
    const QSize size = window->size();
    const auto sensorTools = std::make_unique<SensorTools>(*window);
    tools = std::make_unique<CommissioningTools>(*window);
    PumpFor(50ms);

    const auto menus = window->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(menus.size(), 1);
    QStringList texts;
    for (QAction* action : menus[0]->actions())
        if (!action->isSeparator())
            texts << action->text();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("查找传感器..."), QStringLiteral("修改设备地址"),
                                  QStringLiteral("保存参数..."), QStringLiteral("载入参数..."),
                                  QStringLiteral("全部设置"), QStringLiteral("调试报告...")}));
    EXPECT_FALSE(tools->WriteProfileAction()->isEnabled()) << "no profile loaded yet";

    EXPECT_EQ(window->size(), size);
    // The menu itself is new (mnuForm, made by the first entries); nothing that was there moved.
    const std::map<QString, QRect> after = places();
    for (const auto& [name, place] : before) {
        ASSERT_EQ(after.count(name), 1u) << name.toStdString();
        EXPECT_EQ(after.at(name), place) << name.toStdString();
    }
}

// "全部设置" reads the sensor, then writes each enabled row the loaded profile names that differs
// and reads it back; the sensor refuses one (an exception reply in place of its echo) and the one
// message at the end says what was set, what it held already, which failed and why, and which
// row was not enabled.
TEST_F(CommissioningTest, WriteAllSetsWhatDiffersAndNamesTheOneRefused) {
    // The replies are counted: 1 the read of the eight parameters, 2 the echo of display-max, 3
    // its read-back, 4 the echo of decimal-point, which comes as exception 04.
    Open({"--paced", "--exception", "4", "--exception-every", "4"});
    const auto sensorBefore = SensorState();
    Type(Field::txtValue2, "10000");
    answer = File(".txt", "# four rows\ndisplay-max = 25000   # 显示最大值\ndecimal-point = 2\n"
                          "offset = 0\nunused = 300\n");
    tools->LoadProfileAction()->trigger();
    EXPECT_TRUE(boxes.shown.empty()) << boxes.Prompts().front();
    EXPECT_EQ(Row(8), "25000");
    EXPECT_EQ(Row(9), "2");
    EXPECT_EQ(Row(2), "10000") << "a row the profile does not name keeps its text";
    PumpFor(100ms);
    EXPECT_EQ(SensorState()->registers, sensorBefore->registers) << "loading sends nothing";
    ASSERT_TRUE(tools->WriteProfileAction()->isEnabled());

    tools->WriteProfileAction()->trigger();
    EXPECT_TRUE(tools->Writing());
    ASSERT_TRUE(MessageShown());
    EXPECT_FALSE(tools->Writing());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].prompt, "全部设置（设备地址 1）未全部成功。\n"
                                     "已设置并读回：显示最大值 25000\n"
                                     "传感器已是该值，未写入：偏移量 0\n"
                                     "失败：小数点 2：传感器拒绝了请求（异常 04，从站设备故障）\n"
                                     "未启用的行，未写入：未使用 300");
    EXPECT_EQ(SensorState()->registers[8], 25000);
    EXPECT_EQ(SensorState()->registers[4], 20000) << "the greyed row is never written";
    // The send log shows the last request as 设置 shows its own: the write of decimal-point.
    EXPECT_EQ(Text(Field::txtCommand).rfind("01 06 0A 08 00 02", 0), 0u) << Text(Field::txtCommand);
    EXPECT_EQ(window->ShownIndicator(), Indicator::NotConnected) << "the refusal's red lamp";
}

// The technician leaves the port while 全部设置 waits for an echo: closing it, choosing another
// port or another rate. Nothing more reaches either port, and the message says what came of each
// row.
struct Leave {
    const char* name;
    const char* why;
};

class LeavingThePort : public CommissioningTest, public ::testing::WithParamInterface<Leave> {};

TEST_P(LeavingThePort, StopsWriteAllThere) {
    const Leave& leave = GetParam();
    const std::string secondState = TempPath("state2");
    RunningSim second({"--paced", "--state-file", secondState});
    ASSERT_FALSE(second.device.empty());
    MapPort(2, second.device);
    // The echo comes late enough for the technician to act while it is due; the window waits
    // for it as long as for any reply of this sensor's.
    Open({"--paced", "--turnaround", "300"});
    window->Controller().SetReplyTimeout(1000ms);
    answer = File(".txt", "display-max = 25000\ndecimal-point = 2\noffset = 7\n");
    tools->LoadProfileAction()->trigger();
    ASSERT_TRUE(boxes.shown.empty());
    tools->WriteProfileAction()->trigger();
    // The sensor's parameters are read first; the port is left once offset's write is out.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Text(Field::txtCommand).rfind("01 06 0A 02 00 07", 0) == 0; }, 5000));
    PumpFor(30ms);
    if (std::string(leave.name) == "Close")
        Click("Command1");
    else if (std::string(leave.name) == "Port")
        window->SetListIndex(List::Combo1, 1); // COM2
    else
        window->SetListIndex(List::Combo2, 3); // 19200
    ASSERT_TRUE(MessageShown());
    PumpFor(800ms); // anything still sent would have arrived and been taken by now

    // The rows go in register order: offset first, whose echo was due when the port was left.
    const std::string message = boxes.shown.at(0).prompt;
    EXPECT_NE(message.find("偏移量 7：" + std::string(leave.why) + "，可能已写入，请读回核对"),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("未发送（" + std::string(leave.why) + "）：显示最大值 25000、小数点 2"),
              std::string::npos)
        << message;
    EXPECT_EQ(SensorState()->registers.at(8), 30000) << "display-max never sent";
    EXPECT_EQ(SensorState()->registers.at(9), 1) << "decimal-point never sent";
    const auto other = ReadStateFile(secondState);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->registers.at(8), 30000) << "nothing reached the port chosen after";
    EXPECT_FALSE(tools->Writing());
    std::remove(secondState.c_str());
}

INSTANTIATE_TEST_SUITE_P(Leaves, LeavingThePort,
                         ::testing::Values(Leave{"Close", "串口已关闭"},
                                           Leave{"Port", "串口已更改"},
                                           Leave{"Rate", "波特率已更改"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A profile with a name twice, a name with a terminal's escape sequence in it, or a device that
// never ends is refused with one message; the rows keep their texts and nothing is sent.
TEST_F(CommissioningTest, ABadProfileIsRefusedWithItsLine) {
    Open();
    Type(Field::txtValue2, "10000");
    Type(Field::txtValue3, "");
    const std::pair<QString, std::string> cases[] = {
        {File(".txt", "range = 12000\noffset = 5\nrange = 13000\n"),
         "参数文件第 3 行：range 重复（第 1 行已有）；参数未载入"},
        {File(".txt", "range = 12000\n\x1b[31moffset = 5\n"),
         R"(参数文件第 2 行：没有名为“\x1b[31moffset”的参数；参数未载入)"},
        {"/dev/zero", "参数未载入：/dev/zero：文件大于 64 KiB（65536 字节），不是参数文件"},
    };
    for (const auto& [file, message] : cases) {
        answer = file;
        boxes.shown.clear();
        tools->LoadProfileAction()->trigger();
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].prompt, message);
    }
    EXPECT_EQ(Row(2), "10000");
    EXPECT_EQ(Row(3), "");
    EXPECT_FALSE(tools->WriteProfileAction()->isEnabled());
}

// The rows as the sensor filled them (单次) saved as a profile, and the sensor's report as HTML:
// a well-formed page with the values the window shows in its table.
TEST_F(CommissioningTest, SavesTheRowsAndWritesTheSensorsReport) {
    Open();
    // Rows that are not all numbers in range are not saved.
    Type(Field::txtValue2, "");
    answer = File(".txt");
    tools->SaveProfileAction()->trigger();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].prompt, "量程系数的值“”应为 2000-60000 的整数，参数未保存");
    EXPECT_FALSE(QFile::exists(answer));
    boxes.shown.clear();

    ASSERT_TRUE(PollOnce());
    tools->SaveProfileAction()->trigger();
    EXPECT_TRUE(boxes.shown.empty()) << boxes.Prompts().front();
    QFile saved(answer);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray text = saved.readAll();
    const ProfileRead read = ParseProfile(std::string_view(text.constData(), text.size()));
    ASSERT_TRUE(read.profile) << text.toStdString();
    ASSERT_EQ(read.profile->entries.size(), 8u);
    for (const ProfileEntry& entry : read.profile->entries)
        EXPECT_EQ(entry.value, SensorState()->registers[entry.parameter->number])
            << entry.parameter->name;

    answer = File(".html");
    tools->ReportAction()->trigger();
    ASSERT_TRUE(MessageShown());
    EXPECT_EQ(boxes.shown[0].prompt, "调试报告已保存：" + answer.toStdString());
    QFile page(answer);
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&page);
    QStringList cells;
    QStringList headings;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("td"))
            cells << xml.readElementText();
        if (xml.isStartElement() && xml.name() == QLatin1String("th"))
            headings << xml.readElementText(QXmlStreamReader::IncludeChildElements);
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    ASSERT_EQ(cells.size(), 13);
    EXPECT_EQ(cells.mid(0, 11), (QStringList{"1", "1234.5", "04.66", "10000", "0", "20000", "813",
                                             "4065", "0", "30000", "1"}));
    // In the window's language: its headings, the rows' captions, the status word.
    EXPECT_EQ(cells[12], QStringLiteral("正常"));
    ASSERT_EQ(headings.size(), 13);
    EXPECT_EQ(headings.front(), QStringLiteral("地址"));
    EXPECT_EQ(headings[3], QStringLiteral("量程系数range"));
    EXPECT_EQ(headings.mid(11), (QStringList{QStringLiteral("时间"), QStringLiteral("状态")}));
}

// A file that cannot be written (a full disk): one message with the system's reason, never
// "已保存", and the file of that name as it was, or none.
TEST_F(CommissioningTest, AFileThatCannotBeWrittenIsSaidAndLeftAsItWas) {
    if (!FullDisk::Possible())
        GTEST_SKIP() << "mounting the full disk (a tmpfs) needs root";
    FullDisk disk;
    ASSERT_TRUE(disk.Mounted()) << disk.Why();
    const std::string before = "range = 10000\n";
    WriteFileWhole(disk.Path("hall.txt"), before);
    ASSERT_TRUE(disk.Fill());
    Open();
    ASSERT_TRUE(PollOnce()); // every row holds a value to save
    const struct {
        QAction* action;
        std::string path;
        std::string message;
        std::optional<std::string> text; // what the file holds before and after; none: no file
    } cases[] = {
        {tools->SaveProfileAction(), disk.Path("hall.txt"), "参数未保存：", before},
        {tools->ReportAction(), disk.Path("report.html"), "调试报告未保存：", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        boxes.shown.clear();
        answer = QString::fromStdString(c.path);
        c.action->trigger();
        ASSERT_TRUE(MessageShown());
        PumpFor(50ms);
        EXPECT_EQ(boxes.Prompts(),
                  (std::vector<std::string>{c.message + c.path + "：" + std::strerror(ENOSPC)}));
        QFile file(answer);
        EXPECT_EQ(file.open(QIODevice::ReadOnly), c.text.has_value());
        if (c.text) {
            EXPECT_EQ(file.readAll().toStdString(), *c.text);
        }
    }
}

} // namespace
