// The simulator's line on a real pseudo-terminal, served in a thread of the test; the test plays
// the tool on the slave side.

#include "SimLine.h"
#include "FaultInjector.h"
#include "SensorModel.h"
#include "SimTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>

namespace {

const char* const kPoll = "01 03 00 00 00 0A C5 CD 00";
const char* const kPollReply =
    "01 03 14 30 39 01 D2 27 10 00 00 4E 20 03 2D 0F E1 00 00 75 30 00 01 88 72";
const char* const kAddressRead = "FA 03 00 00 00 01 91 81";
const char* const kAddressReply = "01 03 02 30 39 6C 56";

class SimLineTest : public ::testing::Test {
protected:
    void Start(LineOptions line = {}, FaultOptions faults = {}) {
        m_model.FixIlluminance(12345);
        m_faults = std::make_unique<FaultInjector>(faults);
        m_line = std::make_unique<SimLine>(m_model, *m_faults, line);
        m_line->Open();
        m_thread = std::thread([this] {
            m_line->Run([this](const std::string& text) {
                std::lock_guard lock(m_mutex);
                m_log.push_back(text);
            });
        });
        m_port = std::make_unique<TestPort>(m_line->DevicePath());
        ASSERT_TRUE(m_port->IsOpen());
    }

    void TearDown() override {
        m_port.reset();
        if (m_line)
            m_line->Stop();
        if (m_thread.joinable())
            m_thread.join();
        m_line.reset();
    }

    std::vector<std::string> Log() {
        std::lock_guard lock(m_mutex);
        return m_log;
    }

    // The log once it has `lines` lines, or as it is after `wait`. The line logs a frame after
    // handling it, so a reply can reach the test before its log line is in.
    std::vector<std::string> LogOf(std::size_t lines, std::chrono::milliseconds wait = 2s) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            auto log = Log();
            if (log.size() >= lines || std::chrono::steady_clock::now() >= deadline)
                return log;
            std::this_thread::sleep_for(2ms);
        }
    }

    SensorModel m_model{1};
    std::unique_ptr<FaultInjector> m_faults;
    std::unique_ptr<SimLine> m_line;
    std::unique_ptr<TestPort> m_port;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::string> m_log;
};

TEST_F(SimLineTest, TheNineBytePollInOneBurstIsAnsweredOnce) {
    Start();
    m_port->Write(Hex(kPoll));
    EXPECT_EQ(ToHex(m_port->Read(25, 2s)), kPollReply);
    // Nothing more: the trailing 0x00 was part of the same frame, not a request of its own.
    EXPECT_TRUE(m_port->ReadAll(150ms).empty());
    const auto log = LogOf(1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], std::string("rx ") + kPoll + " -> tx " + kPollReply);
}

TEST_F(SimLineTest, TwoRequestsSeparatedBySilenceAreBothAnswered) {
    Start();
    m_port->Write(Hex(kPoll));
    EXPECT_EQ(ToHex(m_port->Read(25, 2s)), kPollReply);
    m_port->Write(Hex(kAddressRead));
    EXPECT_EQ(ToHex(m_port->Read(7, 2s)), kAddressReply);
    m_port->Write(Hex(kPoll));
    EXPECT_EQ(ToHex(m_port->Read(25, 2s)), kPollReply);
    EXPECT_EQ(LogOf(3).size(), 3u);
}

TEST_F(SimLineTest, TwoRequestsInOneBurstAreOneFrame) {
    // Without silence between them a real device sees one frame: its first 8 bytes are the
    // request and the rest is ignored, so one reply, not two.
    Start();
    m_port->Write(Hex(std::string(kAddressRead) + " " + kPoll));
    EXPECT_EQ(ToHex(m_port->Read(7, 2s)), kAddressReply);
    EXPECT_TRUE(m_port->ReadAll(150ms).empty());
}

TEST_F(SimLineTest, ARequestInPiecesWithinTheGapIsOneFrame) {
    // 1200 baud: the gap is 29 ms, far above the few milliseconds between the two writes.
    LineOptions line;
    line.baud = 1200;
    Start(line);
    const Bytes poll = Hex(kPoll);
    m_port->Write(Bytes(poll.begin(), poll.begin() + 4));
    std::this_thread::sleep_for(2ms);
    m_port->Write(Bytes(poll.begin() + 4, poll.end()));
    EXPECT_EQ(ToHex(m_port->Read(25, 2s)), kPollReply);
}

TEST_F(SimLineTest, ARequestCutByALongSilenceIsNotAnswered) {
    Start();
    const Bytes poll = Hex(kPoll);
    m_port->Write(Bytes(poll.begin(), poll.begin() + 4));
    std::this_thread::sleep_for(60ms); // far beyond 3.5 characters at 9600 baud
    m_port->Write(Bytes(poll.begin() + 4, poll.end()));
    EXPECT_TRUE(m_port->ReadAll(200ms).empty());
    // The line is still in step: the next whole request is answered.
    m_port->Write(Hex(kAddressRead));
    EXPECT_EQ(ToHex(m_port->Read(7, 2s)), kAddressReply);
}

TEST_F(SimLineTest, SilenceForAnotherAddressAndForABadCrc) {
    Start();
    m_port->Write(Hex("02 03 00 00 00 0A C5 FE"));
    EXPECT_TRUE(m_port->ReadAll(150ms).empty());
    m_port->Write(Hex("01 03 00 00 00 0A C5 CE 00"));
    EXPECT_TRUE(m_port->ReadAll(150ms).empty());
    const auto log = LogOf(2);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[0].find("silent (other address)"), std::string::npos) << log[0];
    EXPECT_NE(log[1].find("silent (bad frame or CRC)"), std::string::npos) << log[1];
}

TEST_F(SimLineTest, AWriteIsEchoedAndLogged) {
    Start();
    m_port->Write(Hex("01 06 0A 01 4E 20 EF AA"));
    EXPECT_EQ(ToHex(m_port->Read(8, 2s)), "01 06 0A 01 4E 20 EF AA");
    const auto log = LogOf(2);
    ASSERT_EQ(log.size(), 2u);
    auto state = ParseState(log[1]);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->registers[2], 20000);
}

TEST_F(SimLineTest, PacedRepliesTakeTenBitsACharacter) {
    // 9600 baud: 25 characters take 26 ms, plus the 5 ms turnaround and the 3.65 ms gap.
    LineOptions line;
    line.paced = true;
    Start(line);
    const auto sent = std::chrono::steady_clock::now();
    m_port->Write(Hex(kPoll));
    const Bytes first = m_port->Read(1, 2s);
    const auto firstAt = std::chrono::steady_clock::now();
    Bytes reply = first;
    const Bytes rest = m_port->Read(25 - first.size(), 2s);
    const auto lastAt = std::chrono::steady_clock::now();
    reply.insert(reply.end(), rest.begin(), rest.end());
    EXPECT_EQ(ToHex(reply), kPollReply);
    EXPECT_GE(firstAt - sent, 8ms); // gap and turnaround before the first byte
    EXPECT_GE(lastAt - sent, 8ms + 24 * 1041us);
}

TEST_F(SimLineTest, BehindALatencyTimerAPacedReplyComesWholeAfterIt) {
    LineOptions line;
    line.paced = true;
    line.latencyTimer = 16ms;
    Start(line);
    const auto sent = std::chrono::steady_clock::now();
    m_port->Write(Hex(kPoll));
    const Bytes reply = m_port->Read(1, 2s); // whatever the first read brings: all of it
    EXPECT_EQ(ToHex(reply), kPollReply);
    // The gap, the turnaround, 25 characters on the wire and then the adapter's timer.
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 8ms + 25 * 1041us + 16ms);
}

TEST_F(SimLineTest, UnpacedRepliesComeAtOnce) {
    Start();
    m_port->Write(Hex(kPoll));
    EXPECT_EQ(m_port->Read(25, 2s).size(), 25u);
}

TEST_F(SimLineTest, ASplitReplyComesInPiecesWithSilenceBetween) {
    FaultOptions faults;
    faults.splitPause = 80ms;
    Start({}, faults);
    m_port->Write(Hex(kAddressRead));
    Bytes reply = m_port->Read(1, 2s); // the first piece, 01 03 02 30, arrives as one burst
    const auto firstAt = std::chrono::steady_clock::now();
    ASSERT_FALSE(reply.empty());
    const Bytes rest = m_port->Read(7 - reply.size(), 2s);
    EXPECT_GE(std::chrono::steady_clock::now() - firstAt, 60ms);
    reply.insert(reply.end(), rest.begin(), rest.end());
    EXPECT_EQ(ToHex(reply), kAddressReply);
}

TEST_F(SimLineTest, ADelayedReply) {
    FaultOptions faults;
    faults.delay = 150ms;
    Start({}, faults);
    const auto sent = std::chrono::steady_clock::now();
    m_port->Write(Hex(kAddressRead));
    EXPECT_EQ(ToHex(m_port->Read(7, 2s)), kAddressReply);
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 150ms);
}

TEST_F(SimLineTest, DroppedAndCorruptedReplies) {
    FaultOptions faults;
    faults.dropEvery = 2;
    faults.corruptEvery = 3;
    Start({}, faults);
    m_port->Write(Hex(kAddressRead)); // 1: sent
    EXPECT_EQ(ToHex(m_port->Read(7, 2s)), kAddressReply);
    m_port->Write(Hex(kAddressRead)); // 2: dropped
    EXPECT_TRUE(m_port->ReadAll(150ms).empty());
    m_port->Write(Hex(kAddressRead)); // 3: CRC corrupted
    EXPECT_EQ(ToHex(m_port->Read(7, 2s)), "01 03 02 30 39 6C A9");
}

TEST_F(SimLineTest, AnInjectedException) {
    FaultOptions faults;
    faults.exceptionCode = 4;
    Start({}, faults);
    m_port->Write(Hex(kPoll));
    EXPECT_EQ(ToHex(m_port->Read(5, 2s)), "01 83 04 40 F3");
}

TEST_F(SimLineTest, HangupAfterOneReply) {
    FaultOptions faults;
    faults.hangupAfter = 1;
    Start({}, faults);
    m_port->Write(Hex(kAddressRead));
    EXPECT_EQ(ToHex(m_port->Read(7, 2s)), kAddressReply);
    m_port->Write(Hex(kAddressRead));
    EXPECT_TRUE(m_port->WaitHangup(2s));
    const auto log = LogOf(2);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[1].find("hangup"), std::string::npos);
}

TEST_F(SimLineTest, StopEndsTheLoopPromptly) {
    Start();
    const auto before = std::chrono::steady_clock::now();
    m_line->Stop();
    m_thread.join();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
}

// Half duplex: a request that arrives while the reply is still going out collides. The reply is
// cut, the request is not answered, and the log says so.
TEST_F(SimLineTest, HalfDuplexARequestDuringTheReplyCollides) {
    LineOptions line;
    line.paced = true;
    line.halfDuplex = true;
    line.turnaround = 20ms;
    Start(line);
    m_port->Write(Hex(kPoll));
    // The reply starts after the request's own 9.4 ms on the wire, the frame gap and the
    // turnaround; a few bytes of it, then the tool talks over it.
    const Bytes head = m_port->Read(3, 2s);
    ASSERT_GE(head.size(), 3u);
    m_port->Write(Hex(kPoll));
    const Bytes rest = m_port->ReadAll(300ms);
    EXPECT_LT(head.size() + rest.size(), 25u) << "the reply was cut";

    const auto log = LogOf(3);
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[1].rfind("collision", 0), 0u) << log[1];
    EXPECT_EQ(log[2], std::string("rx ") + kPoll + " -> silent (collision)");
}

// Half duplex, one request at a time: every request is answered whole, after its own time on
// the wire.
TEST_F(SimLineTest, HalfDuplexRequestsInTurnAreAnswered) {
    LineOptions line;
    line.paced = true;
    line.halfDuplex = true;
    Start(line);
    for (int k = 0; k < 3; ++k) {
        const auto sent = std::chrono::steady_clock::now();
        m_port->Write(Hex(kPoll));
        EXPECT_EQ(ToHex(m_port->Read(25, 2s)), kPollReply);
        // 9 request bytes and 25 reply bytes at 1.04 ms, the gap and the turnaround: the last
        // byte cannot be in before 9.4 + 3.6 + 5 + 25 ms.
        EXPECT_GE(std::chrono::steady_clock::now() - sent, 40ms);
        std::this_thread::sleep_for(5ms);
    }
    for (const std::string& entry : LogOf(3))
        EXPECT_EQ(entry.find("collision"), std::string::npos) << entry;
}

} // namespace
