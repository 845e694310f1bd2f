// The window against MODBUS slaves that are not ours (libmodbus's and pymodbus's, behind a paced
// line): with --standard-poll every poll, cyclic or not, and every write is answered, as on a bus
// shared with devices that frame a request by its length.

#include "EventLoop.h"
#include "PeerLine.h"
#include "WindowFixture.h"
#include "exchange/MeasurementSink.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

const char* const kPoll = "01 03 00 00 00 0A C5 CD"; // the standard read of ten registers

// Keeps every decoded measurement in arrival order; the tests wait on the size of `seen` to know
// that the k-th reply has been decoded, and the fixture hands the controller a pointer to this
// member, so it must outlive the window's use of it.
struct Measurements : MeasurementSink {
    std::vector<Measurement> seen;
    void MeasurementDecoded(const Measurement& m) override { seen.push_back(m); }
};

class WindowAgainstPeer : public WindowFixture, public ::testing::WithParamInterface<PeerKind> {
protected:
    // Each parameter starts its own peer. An ASSERT failing here ends the test before any click.
    // Standard poll is set so that every poll goes out as the length-framed frame kPoll.
    void SetUp() override {
        peer = std::make_unique<PeerLine>(GetParam());
        ASSERT_TRUE(peer->Ready()) << peer->LogText();
        Create(peer->Device());
        ASSERT_TRUE(port->PortOpen()) << port->LastError();
        window->Controller().SetStandardPoll(true);
        window->Controller().SetMeasurementSink(&measurements);
    }
    // The window is torn down first and the peer only after it, so the window's port is closed
    // while the peer's device still exists.
    void TearDown() override {
        WindowFixture::TearDown();
        peer.reset();
    }

    void Click(const char* name) { Find<QPushButton>(name)->click(); }

    std::unique_ptr<PeerLine> peer;
    Measurements measurements;
};

// Each click must raise the decoded count to exactly k, so a lost or doubled reply fails at that
// poll. With the peer's default raw illuminance 12345 and one decimal place, the expected value is
// 1234.5.
TEST_P(WindowAgainstPeer, EverySinglePollIsDecoded) {
    for (std::size_t k = 1; k <= 5; ++k) {
        Click("comDoOnce");
        ASSERT_TRUE(WaitFor([&] { return measurements.seen.size() == k; }, 3s))
            << "poll " << k << "\n"
            << peer->LogText();
        PumpFor(50ms);
    }
    EXPECT_EQ(Text(Field::txtValue0), "1234.5");
    EXPECT_EQ(Text(Field::txtCommand), "01 03 00 00 00 A C5 CD ");
    EXPECT_EQ(peer->Answered(kPoll), 5u);
    EXPECT_EQ(peer->Troubles(), std::vector<std::string>{}) << peer->Line().WireText();
}

// At 100 ms over 3 s about 30 ticks are due, so at least 20 polls are required. Every one of them
// must be both answered by the peer and decoded by the window.
TEST_P(WindowAgainstPeer, CyclicPollingAt100MsDecodesEveryPoll) {
    window->SetText(Field::txtTimerSet, "100");
    Click("cmdOneM");
    PumpFor(3s);
    Click("cmdStopOnce");
    PumpFor(300ms);

    // 循环 restarts the attempt counter at 1, and each tick adds one.
    const auto polls = static_cast<std::size_t>(std::stoi(window->Caption(Label::lblCounter))) - 1;
    EXPECT_GE(polls, 20u);
    EXPECT_EQ(measurements.seen.size(), polls) << "every poll decoded";
    EXPECT_EQ(peer->Answered(kPoll), polls);
    EXPECT_EQ(peer->Troubles(), std::vector<std::string>{}) << peer->Line().WireText();
}

// txtValue2 maps to register 2, the first parameter register. The peer must have stored the value
// before the following poll reads it back into the same field.
TEST_P(WindowAgainstPeer, AWriteIsEchoedAndShownAsDone) {
    window->SetText(Field::txtValue2, "20000");
    Click("cmdSet_0");
    ASSERT_TRUE(WaitFor([&] { return window->ShownIndicator() == Indicator::Connected; }, 3s))
        << peer->LogText();
    EXPECT_EQ(peer->State()->registers.at(2), 20000);
    Click("comDoOnce");
    ASSERT_TRUE(WaitFor([&] { return !measurements.seen.empty(); }, 3s)) << peer->LogText();
    EXPECT_EQ(Text(Field::txtValue2), "20000");
    EXPECT_EQ(peer->Troubles(), std::vector<std::string>{}) << peer->Line().WireText();
}

// Runs each test once per peer kind, named by PeerName, so a failure shows which stack it came
// from.
INSTANTIATE_TEST_SUITE_P(Peers, WindowAgainstPeer,
                         ::testing::Values(PeerKind::Libmodbus, PeerKind::Pymodbus),
                         [](const auto& info) { return std::string(PeerName(info.param)); });

// The same stacks as MODBUS TCP servers, COM1 on modbus-tcp://: 单次, 循环 and 设置 as on the
// serial line, every request answered.
class WindowAgainstTcpPeer : public WindowFixture, public ::testing::WithParamInterface<PeerKind> {
protected:
    // An empty device means the TCP server gave no address. Standard poll is not set here, unlike
    // the serial fixture.
    void SetUp() override {
        peer = std::make_unique<TcpPeer>(GetParam(), 1);
        ASSERT_FALSE(peer->Device().empty()) << peer->LogText();
        Create(peer->Device());
        ASSERT_TRUE(port->PortOpen()) << port->LastError();
        window->Controller().SetMeasurementSink(&measurements);
    }
    void TearDown() override {
        WindowFixture::TearDown();
        peer.reset();
    }

    void Click(const char* name) { Find<QPushButton>(name)->click(); }

    std::unique_ptr<TcpPeer> peer;
    Measurements measurements;
};

TEST_P(WindowAgainstTcpPeer, SinglePollCyclicPollingAndWrite) {
    for (std::size_t k = 1; k <= 3; ++k) {
        Click("comDoOnce");
        ASSERT_TRUE(WaitFor([&] { return measurements.seen.size() == k; }, 3s))
            << "poll " << k << "\n"
            << peer->LogText();
        PumpFor(50ms);
    }
    EXPECT_EQ(Text(Field::txtValue0), "1234.5");

    window->SetText(Field::txtTimerSet, "100");
    Click("cmdOneM");
    PumpFor(2s);
    Click("cmdStopOnce");
    PumpFor(300ms);
    // The counter restarts at 1 for cyclic polling, so a caption of 21 means 20 polls. The three
    // single polls made earlier are added to that to give the expected measurement count.
    const auto polls = static_cast<std::size_t>(std::stoi(window->Caption(Label::lblCounter))) - 1;
    EXPECT_GE(polls, 10u);
    EXPECT_EQ(measurements.seen.size(), 3 + polls) << "every poll decoded";

    window->SetText(Field::txtValue2, "20000");
    Click("cmdSet_0");
    ASSERT_TRUE(WaitFor([&] { return window->ShownIndicator() == Indicator::Connected; }, 3s))
        << peer->LogText();
    // The server writes its state file once its echo has gone out.
    EXPECT_TRUE(WaitFor(
        [&] {
            const auto state = peer->State();
            return state && state->registers.at(2) == 20000;
        },
        3s))
        << peer->LogText();
}

INSTANTIATE_TEST_SUITE_P(Peers, WindowAgainstTcpPeer,
                         ::testing::Values(PeerKind::Libmodbus, PeerKind::Pymodbus),
                         [](const auto& info) { return std::string(PeerName(info.param)); });

} // namespace
