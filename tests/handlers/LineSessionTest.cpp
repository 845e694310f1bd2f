// Requests made without a window: each ends once, as answered, refused, rejected with the reason,
// timed out when its reply is overdue as the line reckons it, or lost with the port; and a reply
// that comes after its request was given up is never taken for the next one.

#include "control/LineSession.h"
#include "FakeComm.h"
#include "FakeView.h"
#include "HexBytes.h"
#include "exchange/Line.h"
#include "rtu/Frames.h"
#include "rtu/LineTiming.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The worked example's reply to the poll of ten registers from device 1: 12345 with decimal
// point 1, display span 0 to 30000.
const Bytes kReply =
    Hex("01 03 14 30 39 04 D2 27 10 00 00 00 00 03 20 0F A0 00 00 75 30 00 01 D2 03");
const Bytes kPollOne = Hex("01 03 00 00 00 01 84 0A 00");
const Bytes kPollOneReply = Hex("01 03 02 00 07 F9 86");

class LineSessionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(session.Open(1, 9600)); }

    // Starts a poll of ten registers from device 1 and records how it ends.
    void StartPoll(const Bytes& frame = PollBytesOf(PollFrame(1, 3, 0, 10))) {
        ASSERT_TRUE(session.Start(PollTransaction(comm, frame, PollSource::Click),
                                  [this](const ExchangeResult& r) { results.push_back(r); }));
    }
    static Bytes PollBytesOf(const PollBytes& frame) { return Bytes(frame.begin(), frame.end()); }

    // A frame from the line, reported as the port reports it: at the threshold, or on silence.
    void Arrive(const Bytes& bytes) {
        comm.Deliver(bytes);
        comm.EndFrame();
    }

    // The line timer's wake-up, once the clock reaches it.
    void WakeAt(std::chrono::steady_clock::time_point when) {
        timer.now = when;
        timer.wake.reset();
        session.LineFree();
    }
    std::optional<std::chrono::steady_clock::time_point> Due() const { return timer.wake; }

    FakeComm comm;
    FakeLineTimer timer;
    LineSession session{comm, timer};
    std::vector<ExchangeResult> results;
};

TEST_F(LineSessionTest, AnAnsweredPollCarriesItsDecodedMeasurement) {
    StartPoll();
    EXPECT_EQ(comm.sent.size(), 1u);
    Arrive(kReply);

    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].end, ExchangeEnd::Answered);
    EXPECT_EQ(results[0].reply, kReply);
    ASSERT_TRUE(results[0].measurement);
    ASSERT_TRUE(results[0].measurement->illuminance);
    EXPECT_EQ(results[0].measurement->illuminance->text, "1234.5");
    EXPECT_EQ(results[0].measurement->address, 1);
    EXPECT_FALSE(session.Busy());
}

// The deadline is the line's own: the bytes' time on the wire plus the turnaround allowance.
TEST_F(LineSessionTest, TimesOutWhenTheReplyIsOverdueAndNotBefore) {
    const auto sent = timer.now;
    StartPoll();
    // 9 + 25 characters at 9600 baud (35.42 ms, rounded up) and the 100 ms allowance.
    const auto due = sent + CharacterTime(9600, 34) + kTurnaroundAllowance;
    ASSERT_EQ(Due(), due);

    WakeAt(due - 1us);
    EXPECT_TRUE(results.empty());
    ASSERT_EQ(Due(), due);
    WakeAt(due);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].end, ExchangeEnd::TimedOut);
}

TEST_F(LineSessionTest, SaysWhyAReplyWasNotTaken) {
    const struct {
        const char* name;
        Bytes frame;
        ExchangeEnd end;
        ReplyVerdict verdict;
        std::uint8_t code;
    } cases[] = {
        {"bad CRC", Hex("01 03 02 00 07 F9 87"), ExchangeEnd::Rejected, ReplyVerdict::BadCrc, 0},
        {"another device", Hex("02 03 02 00 07 BD 86"), ExchangeEnd::Rejected,
         ReplyVerdict::WrongDevice, 0},
        {"cut short", Hex("01 03 02 00"), ExchangeEnd::Rejected, ReplyVerdict::WrongLength, 0},
        {"refused", Hex("01 83 02 C0 F1"), ExchangeEnd::Refused, ReplyVerdict::Exception, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        results.clear();
        timer.Advance(2s); // the line is free again
        StartPoll(kPollOne);
        Arrive(c.frame);
        // A refusal ends the request at once; a frame that fails its check leaves it waiting for
        // the reply, which may still come, until it is overdue.
        if (c.end == ExchangeEnd::Rejected) {
            EXPECT_TRUE(results.empty());
            ASSERT_TRUE(Due());
            WakeAt(*Due());
        }
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].end, c.end);
        EXPECT_EQ(results[0].check.verdict, c.verdict);
        EXPECT_EQ(results[0].check.exceptionCode, c.code);
        EXPECT_EQ(results[0].reply, c.frame);
    }
}

TEST_F(LineSessionTest, AFrameStillComingInAtTheDeadlineIsWaitedFor) {
    StartPoll(kPollOne);
    const auto due = *Due();
    comm.Deliver(Hex("01 03 02")); // under the threshold, no end of frame yet
    WakeAt(due);
    EXPECT_TRUE(results.empty());
    ASSERT_TRUE(Due());
    EXPECT_EQ(*Due(), due + kFrameEndWait);

    comm.Deliver(Hex("00 07 F9 86"));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].end, ExchangeEnd::Answered);
}

// The first poll gives up; its reply comes as the second waits for the line. It is counted as
// late and the second poll takes only its own reply.
TEST_F(LineSessionTest, AReplyAfterItsRequestWasGivenUpIsNotTakenForTheNext) {
    StartPoll(kPollOne);
    WakeAt(*Due());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].end, ExchangeEnd::TimedOut);

    Arrive(kPollOneReply); // too late for the first
    EXPECT_EQ(session.UnawaitedFrames(), 1);
    StartPoll();
    EXPECT_EQ(comm.sent.size(), 1u) << "the line waits a frame gap after the late reply";
    WakeAt(*Due());
    ASSERT_EQ(comm.sent.size(), 2u);
    Arrive(kReply);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1].end, ExchangeEnd::Answered);
    EXPECT_EQ(results[1].reply, kReply);
}

// A device that did not answer is given twice the allowance next time, as in the window; the
// next request to it waits for the late reply first, up to the longest allowance.
TEST_F(LineSessionTest, KeepsTheLinesAdaptiveAllowance) {
    const auto start = timer.now;
    StartPoll(kPollOne);
    const auto onTheLine = CharacterTime(9600, 9 + 7);
    const auto first = *Due() - timer.now;
    WakeAt(*Due());
    StartPoll(kPollOne);
    ASSERT_EQ(Due(), start + onTheLine + kLongestAllowance);
    WakeAt(*Due());
    ASSERT_EQ(comm.sent.size(), 2u);
    const auto sent = timer.now;
    EXPECT_EQ(*Due() - sent - first, kTurnaroundAllowance);

    session.SetReplyTimeout(20ms);
    WakeAt(*Due());
    StartPoll(kPollOne);
    WakeAt(*Due());
    ASSERT_EQ(comm.sent.size(), 3u);
    EXPECT_EQ(*Due() - timer.now, onTheLine + 20ms);
}

TEST_F(LineSessionTest, EndsWhenThePortGoesAway) {
    StartPoll();
    comm.SetPortOpen(false);
    comm.Raise(kCommEventLineLost);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].end, ExchangeEnd::LineLost);
    EXPECT_FALSE(session.Start(PollTransaction(comm, kPollOne, PollSource::Click),
                               [](const ExchangeResult&) { FAIL() << "not started"; }));
}

TEST_F(LineSessionTest, OneRequestAtATime) {
    StartPoll();
    EXPECT_TRUE(session.Busy());
    EXPECT_FALSE(session.Start(PollTransaction(comm, kPollOne, PollSource::Click),
                               [](const ExchangeResult&) { FAIL() << "not started"; }));
    EXPECT_EQ(comm.sent.size(), 1u);
    // Closing ends it as not answered, once.
    session.Close();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].end, ExchangeEnd::NotSent);
}

TEST_F(LineSessionTest, OpensTheChosenPortAtTheRate8N1) {
    ASSERT_TRUE(session.Open(3, 19200));
    EXPECT_EQ(comm.CommPort(), 3);
    EXPECT_EQ(comm.Settings(), "19200,N,8,1");
    EXPECT_TRUE(comm.PortOpen());
    EXPECT_EQ(session.Baud(), 19200);
    comm.openFails = true;
    EXPECT_FALSE(session.Open(2, 9600));
    EXPECT_FALSE(session.IsOpen());
}

} // namespace
