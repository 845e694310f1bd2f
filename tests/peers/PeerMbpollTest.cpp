// The harness itself, before the tool meets it: mbpoll (Debian's MODBUS master on libmodbus)
// reads, writes and moves each peer through the paced line, and the line carries nothing
// between ends set to different rates and gives every frame its time on the wire.

#include "Mbpoll.h"
#include "PeerLine.h"

#include <gtest/gtest.h>

#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

const std::vector<long> kRegisters{12345, 466, 10000, 0, 20000, 813, 4065, 0, 30000, 1};

class MbpollThroughTheLine : public ::testing::TestWithParam<PeerKind> {
protected:
    void SetUp() override {
        struct stat st {};
        ASSERT_EQ(stat(Mbpoll().c_str(), &st), 0)
            << Mbpoll() << " is missing: install the Debian package mbpoll";
    }
};

TEST_P(MbpollThroughTheLine, ReadsTheTenRegisters) {
    PeerLine peer(GetParam());
    ASSERT_TRUE(peer.Ready()) << peer.LogText();
    const MbpollRun run = RunMbpoll(peer.Device(), {"-a", "1", "-t", "4", "-r", "1", "-c", "10"});
    ASSERT_EQ(run.exitCode, 0) << run.output << peer.LogText() << peer.Line().WireText();
    EXPECT_EQ(ReadValues(run.output), kRegisters) << run.output;
    EXPECT_EQ(peer.State()->registers, kRegisters);
    EXPECT_EQ(peer.WaitAnswered("01 03 00 00 00 0A C5 CD", 1), 1u) << peer.LogText();
    EXPECT_TRUE(peer.Troubles().empty()) << peer.LogText();
}

TEST_P(MbpollThroughTheLine, WritesAParameterAndMovesTheAddress) {
    PeerLine peer(GetParam());
    ASSERT_TRUE(peer.Ready()) << peer.LogText();
    // display-max (0x0A07) shows up in register 8.
    MbpollRun run = RunMbpoll(peer.Device(), {"-a", "1", "-t", "4", "-r", "2568"}, {"25000"});
    ASSERT_EQ(run.exitCode, 0) << run.output << peer.LogText();
    EXPECT_EQ(peer.State()->registers[8], 25000);
    run = RunMbpoll(peer.Device(), {"-a", "1", "-t", "4", "-r", "9", "-c", "1"});
    ASSERT_EQ(run.exitCode, 0) << run.output << peer.LogText();
    EXPECT_EQ(ReadValues(run.output), std::vector<long>{25000});

    // The echo comes from the old address, as mbpoll checks; then the peer answers at 9 only.
    run = RunMbpoll(peer.Device(), {"-a", "1", "-t", "4", "-r", "2817"}, {"9"});
    ASSERT_EQ(run.exitCode, 0) << run.output << peer.LogText();
    EXPECT_EQ(peer.State()->address, 9);
    run = RunMbpoll(peer.Device(), {"-a", "9", "-t", "4", "-r", "1", "-c", "1"});
    ASSERT_EQ(run.exitCode, 0) << run.output << peer.LogText();
    EXPECT_EQ(ReadValues(run.output), std::vector<long>{12345});
    EXPECT_TRUE(peer.Troubles().empty()) << peer.LogText();
}

TEST_P(MbpollThroughTheLine, HearsNothingAtAnotherRate) {
    PeerLine peer(GetParam(), {.baud = 19200});
    ASSERT_TRUE(peer.Ready()) << peer.LogText();
    const std::vector<std::string> readOne{"-a", "1", "-t", "4", "-r", "1", "-c", "1"};
    MbpollRun run = RunMbpoll(peer.Device(), readOne, {}, 9600);
    EXPECT_NE(run.exitCode, 0) << run.output;
    EXPECT_TRUE(ReadValues(run.output).empty()) << run.output;
    const auto wire = peer.Line().Wire();
    ASSERT_FALSE(wire.empty());
    EXPECT_EQ(ToHex(wire.front().bytes), "01 03 00 00 00 01 84 0A");
    EXPECT_EQ(wire.front().dropped, "rates differ: tool 9600, far 19200");
    EXPECT_EQ(peer.Answered(""), 0u) << peer.LogText();

    run = RunMbpoll(peer.Device(), readOne, {}, 19200);
    ASSERT_EQ(run.exitCode, 0) << run.output << peer.LogText() << peer.Line().WireText();
    EXPECT_EQ(ReadValues(run.output), std::vector<long>{12345});
}

INSTANTIATE_TEST_SUITE_P(Peers, MbpollThroughTheLine,
                         ::testing::Values(PeerKind::Libmodbus, PeerKind::Pymodbus),
                         [](const auto& info) { return std::string(PeerName(info.param)); });

// A request of 8 characters and a reply of 25 at 9600 baud spend 34.4 ms on the wire, whatever
// the peer's turnaround.
TEST(PacedLineTest, AFrameTakesItsTimeOnTheWire) {
    PeerLine peer(PeerKind::Libmodbus);
    ASSERT_TRUE(peer.Ready()) << peer.LogText();
    TestPort port(peer.Device());
    ASSERT_TRUE(port.IsOpen());
    ASSERT_TRUE(port.SetSpeed(9600));
    ASSERT_TRUE(peer.Line().WaitOpen(PacedLine::End::Tool, 1s));
    const auto start = std::chrono::steady_clock::now();
    port.Write(Hex("01 03 00 00 00 0A C5 CD"));
    const Bytes reply = port.Read(25, 2s);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(ToHex(reply), "01 03 14 30 39 01 D2 27 10 00 00 4E 20 03 2D 0F E1 00 00 75 30 00 01 "
                            "88 72");
    EXPECT_GE(elapsed, std::chrono::microseconds(33 * 10'000'000 / 9600));
}

} // namespace
