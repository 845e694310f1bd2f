// The whole tool through a MODBUS TCP gateway: COM1 is modbus-tcp://127.0.0.1:PORT, the simulator
// stands behind it as the sensor on the gateway's line, and the window's 单次, 循环 and 设置 work
// as on a serial line; the address read gets the gateway's 0B, and a gateway that restarts is
// connected to again.

#include "EventLoop.h"
#include "SimulatorFixture.h"

#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

const std::vector<std::string> kShown{"1234.5", "04.66", "10000", "0",     "20000",
                                      "813",    "4065",  "0",     "30000", "1"};

class GatewayTest : public SimulatorTest {
protected:
    void StartGateway(std::vector<std::string> args = {}) {
        args.insert(args.begin(), {"--modbus-tcp", "0", "--paced"});
        Start(args);
        ASSERT_EQ(sim->device.rfind("modbus-tcp://127.0.0.1:", 0), 0u) << sim->device;
    }
};

TEST_F(GatewayTest, PollCyclicPollingAndWriteGoThroughTheGateway) {
    StartGateway();
    ASSERT_TRUE(PollOnce());
    EXPECT_EQ(Values(), kShown);
    EXPECT_EQ(window->ShownIndicator(), Indicator::Connected);

    Type(Field::txtValue8, "25000");
    Click("cmdSet_6");
    ASSERT_TRUE(WaitFor([&] { return Events() == 2; }));
    // The echo as the sensor sent it on the gateway's line.
    EXPECT_EQ(Text(Field::txtState), " 01 06 0A 07 61 A8 13 FD");
    ASSERT_TRUE(SensorState());
    EXPECT_EQ(SensorState()->registers.at(8), 25000);

    Type(Field::txtTimerSet, "100");
    Click("cmdOneM");
    ASSERT_TRUE(WaitFor([&] { return Events() >= 7; }, 10s));
    Click("cmdStopOnce");
    EXPECT_EQ(Values()[8], "25000");
    EXPECT_TRUE(boxes.shown.empty()) << boxes.Prompts().front();
}

// The address read goes to unit 250, which the gateway cannot reach: its 0B refuses the request,
// and 设备地址 keeps what it held.
TEST_F(GatewayTest, TheAddressReadGetsTheGatewaysRefusal) {
    StartGateway({"--gateway-timeout", "20"});
    Type(Field::txtStationID, "7");
    Click("cmdReadAdd");
    ASSERT_TRUE(WaitFor([&] { return Events() == 1; }, 5s));
    EXPECT_EQ(Text(Field::txtState), " FA 83 0B 71 06");
    EXPECT_EQ(Text(Field::txtStationID), "7");
}

// The gateway closes the connection (it restarts): the window connects again by itself, as to a
// device server, and polling goes on.
TEST_F(GatewayTest, TheWindowConnectsAgainToAGatewayThatRestarts) {
    StartGateway();
    const std::string url = sim->device;
    Type(Field::txtTimerSet, "200");
    Click("cmdOneM");
    ASSERT_TRUE(WaitFor([&] { return Events() >= 3; }));

    sim.reset(); // killed: its connection drops
    ASSERT_TRUE(WaitFor([&] { return !port->PortOpen(); }));
    RunningSim again({"--modbus-tcp", url.substr(url.rfind(':') + 1), "--paced", "--lux", "12345"});
    ASSERT_EQ(again.device, url);
    ASSERT_TRUE(WaitFor([&] { return port->PortOpen(); }, 8s));
    const int back = Events();
    ASSERT_TRUE(WaitFor([&] { return Events() >= back + 3; }, 3s)) << "polling goes on";
    EXPECT_TRUE(boxes.shown.empty()) << boxes.Prompts().front();
    EXPECT_EQ(Values(), kShown);
}

} // namespace
