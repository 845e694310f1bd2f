// The simulator's line behind TCP, as a serial device server in transparent mode presents it,
// served in a thread of the test; the test plays the tool as the server's client.

#include "LineFixture.h"
#include "TcpClient.h"

#include <cerrno>

namespace {

const char* const kPoll = "01 03 00 00 00 0A C5 CD 00";
const char* const kPollReply =
    "01 03 14 30 39 01 D2 27 10 00 00 4E 20 03 2D 0F E1 00 00 75 30 00 01 88 72";
const char* const kAddressRead = "FA 03 00 00 00 01 91 81";
const char* const kAddressReply = "01 03 02 30 39 6C 56";

class TcpLineTest : public LineFixture {
protected:
    void ServeTcp(LineOptions line = {}, FaultOptions faults = {}) {
        line.tcpPort = 0;
        Serve(std::move(line), faults);
        const auto port = TcpPortOf(Name());
        ASSERT_TRUE(port) << Name();
        m_port = *port;
    }

    std::unique_ptr<TcpClient> Connect() { return std::make_unique<TcpClient>(m_port); }

    std::uint16_t m_port = 0;
};

TEST_F(TcpLineTest, ListensOnAFreeLoopbackPortOnlyAndAnswersThere) {
    ServeTcp();
    auto client = Connect();
    ASSERT_TRUE(client->IsOpen());
    EXPECT_NE(LogLine("tcp connected 127.0.0.1:"), "");
    client->Write(Hex(kPoll));
    EXPECT_EQ(ToHex(client->Read(25, 2s)), kPollReply);
    EXPECT_TRUE(client->ReadAll(150ms).empty()); // the trailing 0x00 was no request of its own
    EXPECT_EQ(LogLine("rx "), std::string("rx ") + kPoll + " -> tx " + kPollReply);
    // 127.0.0.2 is the loopback interface as well, but not the address listened on.
    TcpClient elsewhere(m_port, "127.0.0.2");
    EXPECT_FALSE(elsewhere.IsOpen());
    EXPECT_EQ(elsewhere.ConnectError(), ECONNREFUSED);
}

TEST_F(TcpLineTest, FramesEndOnSilenceNotOnSegments) {
    LineOptions line;
    line.baud = 1200; // the gap is 29 ms
    ServeTcp(line);
    auto client = Connect();
    const Bytes poll = Hex(kPoll);
    // Two segments a few milliseconds apart: one frame, one reply.
    client->Write(Bytes(poll.begin(), poll.begin() + 4));
    std::this_thread::sleep_for(2ms);
    client->Write(Bytes(poll.begin() + 4, poll.end()));
    EXPECT_EQ(ToHex(client->Read(25, 2s)), kPollReply);
    // Two segments with more than the gap between them: two fragments, no reply.
    client->Write(Bytes(poll.begin(), poll.begin() + 4));
    std::this_thread::sleep_for(80ms);
    client->Write(Bytes(poll.begin() + 4, poll.end()));
    EXPECT_TRUE(client->ReadAll(200ms).empty());
    const std::size_t logged = Log().size();
    client->Write(Hex(kAddressRead)); // still in step
    EXPECT_EQ(ToHex(client->Read(7, 2s)), kAddressReply);
    int fragments = 0;
    for (const std::string& entry : Log())
        fragments += entry.find("silent (bad frame or CRC)") != std::string::npos;
    EXPECT_EQ(fragments, 2);
    EXPECT_NE(LogLine("rx " + std::string(kAddressRead), logged), "");
}

TEST_F(TcpLineTest, OneClientAtATimeTheNextOnceItLeaves) {
    ServeTcp();
    auto first = Connect();
    first->Write(Hex(kAddressRead));
    EXPECT_EQ(ToHex(first->Read(7, 2s)), kAddressReply);

    // A second client gets its connection closed before any byte; the first goes on.
    TcpClient second(m_port);
    ASSERT_TRUE(second.IsOpen());
    EXPECT_TRUE(second.WaitClosed(2s));
    EXPECT_NE(LogLine("tcp closed 127.0.0.1:"), "");
    first->Write(Hex(kAddressRead));
    EXPECT_EQ(ToHex(first->Read(7, 2s)), kAddressReply);

    first.reset();
    ASSERT_NE(LogLine("tcp disconnected 127.0.0.1:"), "");
    auto third = Connect();
    third->Write(Hex(kAddressRead));
    EXPECT_EQ(ToHex(third->Read(7, 2s)), kAddressReply);
}

TEST_F(TcpLineTest, AClientLeavingMidFrameTakesItsBytesAlong) {
    LineOptions line;
    line.baud = 100; // the gap is 350 ms: far longer than the next client takes to connect
    ServeTcp(line);
    auto first = Connect();
    first->Write(Hex("FA 03 00 00"));
    first.reset();
    ASSERT_NE(LogLine("tcp disconnected"), "");
    auto next = Connect();
    next->Write(Hex(kAddressRead));
    // Joined to the half request left behind, it would be a frame of 12 bytes and no request.
    EXPECT_EQ(ToHex(next->Read(7, 3s)), kAddressReply);
    EXPECT_EQ(LogLine("rx "), std::string("rx ") + kAddressRead + " -> tx " + kAddressReply);
}

TEST_F(TcpLineTest, PacedRepliesLeaveAtTheBaudRate) {
    // 9600 baud: 25 characters take 26 ms, after the 5 ms turnaround and the 3.65 ms gap.
    LineOptions line;
    line.paced = true;
    ServeTcp(line);
    auto client = Connect();
    const auto sent = std::chrono::steady_clock::now();
    client->Write(Hex(kPoll));
    Bytes reply = client->Read(1, 2s);
    const auto firstAt = std::chrono::steady_clock::now();
    const Bytes rest = client->Read(25 - reply.size(), 2s);
    const auto lastAt = std::chrono::steady_clock::now();
    reply.insert(reply.end(), rest.begin(), rest.end());
    EXPECT_EQ(ToHex(reply), kPollReply);
    EXPECT_GE(firstAt - sent, 8ms);
    EXPECT_GE(lastAt - sent, 8ms + 24 * 1041us);
}

TEST_F(TcpLineTest, HalfDuplexARequestDuringTheReplyCollides) {
    LineOptions line;
    line.halfDuplex = true;
    line.paced = true;
    line.turnaround = 20ms;
    ServeTcp(line);
    auto client = Connect();
    client->Write(Hex(kPoll));
    const Bytes head = client->Read(3, 2s);
    ASSERT_GE(head.size(), 3u);
    client->Write(Hex(kPoll));
    const Bytes rest = client->ReadAll(300ms);
    EXPECT_LT(head.size() + rest.size(), 25u) << "the reply was cut";
    EXPECT_NE(LogLine("collision: "), "");
    EXPECT_NE(LogLine(std::string("rx ") + kPoll + " -> silent (collision)"), "");
}

TEST_F(TcpLineTest, ASplitReplyLeavesInSeparateSends) {
    FaultOptions faults;
    faults.splitPause = 80ms;
    ServeTcp({}, faults);
    auto client = Connect();
    client->Write(Hex(kAddressRead));
    const std::vector<Bytes> pieces = client->ReadPieces(7, 2s);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(ToHex(pieces[0]), "01 03 02 30");
    EXPECT_EQ(ToHex(pieces[1]), "39 6C 56");
}

TEST_F(TcpLineTest, HangupClosesTheConnectionAndStopsListening) {
    FaultOptions faults;
    faults.hangupAfter = 1;
    ServeTcp({}, faults);
    auto client = Connect();
    client->Write(Hex(kAddressRead));
    EXPECT_EQ(ToHex(client->Read(7, 2s)), kAddressReply);
    client->Write(Hex(kAddressRead));
    EXPECT_TRUE(client->WaitClosed(2s));
    EXPECT_EQ(LogLine("rx ", 2), std::string("rx ") + kAddressRead + " -> hangup");
    TcpClient again(m_port);
    EXPECT_FALSE(again.IsOpen());
    EXPECT_EQ(again.ConnectError(), ECONNREFUSED);
}

} // namespace
