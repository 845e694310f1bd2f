// The whole tool through a serial device server: COM1 is tcp://127.0.0.1:PORT, the simulator
// listens there as a device server in transparent mode would, and the window works as on a
// serial line.

#include "EventLoop.h"
#include "SimulatorFixture.h"

#include <QPlainTextEdit>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

const std::vector<std::string> kShown{"1234.5", "04.66", "10000", "0",     "20000",
                                      "813",    "4065",  "0",     "30000", "1"};

class DeviceServerTest : public SimulatorTest {
protected:
    void StartServer(std::vector<std::string> args = {}) {
        args.insert(args.begin(), {"--tcp", "0", "--paced"});
        Start(args);
        ASSERT_EQ(sim->device.rfind("tcp://127.0.0.1:", 0), 0u) << sim->device;
    }
};

TEST_F(DeviceServerTest, PollWriteAndAddressReadGoThroughTheConnection) {
    StartServer();
    ASSERT_TRUE(PollOnce());
    EXPECT_EQ(Values(), kShown);

    Type(Field::txtValue8, "25000");
    Click("cmdSet_6");
    ASSERT_TRUE(WaitFor([&] { return Events() == 2; }));
    EXPECT_EQ(Text(Field::txtState), " 01 06 0A 07 61 A8 13 FD");
    ASSERT_TRUE(SensorState());
    EXPECT_EQ(SensorState()->registers.at(8), 25000);

    Type(Field::txtStationID, "7");
    Click("cmdReadAdd");
    ASSERT_TRUE(WaitFor([&] { return Events() == 3; }));
    EXPECT_EQ(Text(Field::txtStationID), "1");
    EXPECT_EQ(window->ShownIndicator(), Indicator::Connected);
}

// The server sends the reply in two TCP segments 30 ms apart: one frame, one event, decoded.
TEST_F(DeviceServerTest, AReplySplitAcrossTwoSendsIsOneFrame) {
    StartServer({"--split", "30"});
    ASSERT_TRUE(PollOnce());
    PumpFor(150ms);
    EXPECT_EQ(Events(), 1);
    EXPECT_EQ(Values(), kShown);
}

// Nothing listens at the address: the port does not open, and 打开串口 says so as for a serial
// port that does not open.
TEST_F(DeviceServerTest, AClosedServerGivesThePortOpenMessage) {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const std::string address = "tcp://127.0.0.1:" + std::to_string(probe.serverPort());
    probe.close();
    Create(address);
    EXPECT_FALSE(port->PortOpen());
    EXPECT_TRUE(boxes.shown.empty()) << "start-up opens COM1 silently";

    Click("cmdCom");
    ASSERT_EQ(boxes.Prompts(), std::vector<std::string>{"串口已打开或被占用！"});
    EXPECT_EQ(boxes.shown[0].title, "出错提示");
    EXPECT_EQ(window->ShownIndicator(), Indicator::NotConnected);
}

// The server drops the connection instead of answering the second poll: one lost-line event,
// the port closed, and the next poll reports it.
TEST_F(DeviceServerTest, AConnectionDroppedMidPollIsOneLostLine) {
    StartServer({"--hangup-after", "1"});
    ASSERT_TRUE(PollOnce());
    Click("comDoOnce");
    ASSERT_TRUE(WaitFor([&] { return !port->PortOpen(); }));
    PumpFor(300ms);
    EXPECT_EQ(Events(), 2) << "one event for the lost connection, no flood";
    EXPECT_TRUE(boxes.shown.empty());

    Click("comDoOnce");
    EXPECT_EQ(boxes.Prompts(), std::vector<std::string>{"打开串口出错，请确定串口是否已被占用"});
}

// The server closes the connection by itself (it restarts): with cyclic polling on, the window
// shows no box, connects again within 5 s of the server's return, the receive log says when the
// line went and when it is back, and polling goes on.
TEST_F(DeviceServerTest, TheWindowConnectsAgainToAServerThatRestarts) {
    StartServer();
    const std::string url = sim->device;
    QStringList logged;
    auto* log = Find<QPlainTextEdit>("txtState");
    QObject::connect(log, &QPlainTextEdit::textChanged, log,
                     [&logged, log] { logged << log->toPlainText(); });
    Type(Field::txtTimerSet, "200");
    Click("cmdOneM");
    ASSERT_TRUE(WaitFor([&] { return Events() >= 3; }));

    sim.reset(); // killed: its connection drops
    ASSERT_TRUE(WaitFor([&] { return !port->PortOpen(); }));
    PumpFor(1s);
    EXPECT_TRUE(logged.join('|').contains(QStringLiteral("设备服务器断开了连接，5 秒后重新连接")))
        << logged.join('|').toStdString();

    RunningSim again({"--tcp", url.substr(url.rfind(':') + 1), "--paced", "--lux", "12345"});
    ASSERT_EQ(again.device, url);
    ASSERT_TRUE(WaitFor([&] { return port->PortOpen(); }, 8s));
    const int back = Events();
    ASSERT_TRUE(WaitFor([&] { return Events() >= back + 3; }, 3s)) << "polling goes on";
    EXPECT_TRUE(logged.join('|').contains(QStringLiteral("已重新连接设备服务器（断开 ")))
        << logged.join('|').toStdString();
    EXPECT_TRUE(boxes.shown.empty()) << boxes.Prompts().front();
    EXPECT_TRUE(State().PollEnabled);
    EXPECT_EQ(Values(), kShown);
}

} // namespace
