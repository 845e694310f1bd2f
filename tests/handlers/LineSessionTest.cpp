// The line without a window: each request ends once, as answered, refused, rejected with the
// reason, timed out when its reply is overdue as the line reckons it, or lost with the port; every
// frame is reported with the verdict of its check; a reply that comes after its request was given
// up is never taken for the next one; and each reply is decoded with what the line knows of the
// sensor that sent it, never of another.

#include "exchange/LineSession.h"
#include "FakeComm.h"
#include "FakeView.h"
#include "HexBytes.h"
#include "ReadReply.h"
#include "exchange/Sensor.h"
#include "rtu/LineTiming.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The worked example's reply to the poll of ten registers from device 1: 12345 with decimal
// point 1, display span 0 to 30000.
const Bytes kReply =
    Hex("01 03 14 30 39 04 D2 27 10 00 00 00 00 03 20 0F A0 00 00 75 30 00 01 D2 03");
const Bytes kPollOneReply = Hex("01 03 02 00 07 F9 86");

// The line's observer in these tests, and how every request ended, in turn.
struct Recorder {
    std::vector<Reception> frames;
    // The frame of the request each was checked against: the reception's pointer is only valid
    // while the observer is told.
    std::vector<std::optional<Bytes>> checkedAgainst;
    std::vector<ExchangeResult> ended;

    void Seen(const LineEvent& event) {
        if (event.kind != LineEvent::Kind::Frame)
            return;
        const Reception& reception = *event.frame;
        frames.push_back(reception);
        frames.back().against = nullptr;
        checkedAgainst.push_back(reception.against ? std::optional<Bytes>(reception.against->frame)
                                                   : std::nullopt);
    }
    LineSession::Completion Ending() {
        return [this](const ExchangeResult& result) { ended.push_back(result); };
    }
};

class LineSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        session.SetObserver([this](const LineEvent& event) { owner.Seen(event); });
        comm.SetOnComm([this] { session.OnComm(); });
        ASSERT_TRUE(session.Open(1, 9600));
    }

    // Starts a poll (the 9-byte frame) and records how it ends.
    void StartPoll(std::uint8_t address = 1, std::uint8_t first = 0, std::uint8_t count = 10) {
        Transaction poll = PollRequest(PortOf(comm), address, kReadHoldingRegisters, first, count,
                                       PollFraming::Sensor);
        poll.fallbackDecimalPoint = fallback;
        polled = session.Submit(std::move(poll), [this](const ExchangeResult& r) {
            results.push_back(r);
            owner.ended.push_back(r);
        });
    }
    void StartPollOne() { StartPoll(1, 0, 1); }
    // Any other request, its end recorded in turn.
    LineRequest Submit(Transaction transaction) {
        return session.Submit(std::move(transaction), owner.Ending());
    }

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

    // A poll answered by `reply`, then the line left free for the next.
    std::optional<Measurement> Polled(std::uint8_t address, std::uint8_t first, std::uint8_t count,
                                      const Bytes& reply) {
        results.clear();
        timer.Advance(2s);
        StartPoll(address, first, count);
        Arrive(reply);
        EXPECT_EQ(results.size(), 1u);
        if (results.empty() || results[0].end != ExchangeEnd::Answered)
            return std::nullopt;
        return results[0].measurement;
    }

    FakeComm comm;
    FakeLineTimer timer;
    Recorder owner;
    LineSession session{comm, timer};
    // The polls' ends; the last poll; what 小数点 would show.
    std::vector<ExchangeResult> results;
    LineRequest polled;
    std::optional<double> fallback;
};

// The window's line flushes the input before every request and after every frame it takes; a
// line told to flush only what waits leaves a quiet line alone, but still drops bytes that came
// unasked before a request, so they are never read as its reply.
TEST_F(LineSessionTest, FlushesOnlyWhatWaitsWhenToldSo) {
    const auto flushes = [this] {
        return std::count(comm.calls.begin(), comm.calls.end(), "InBufferCount=0");
    };
    for (bool only : {false, true}) {
        SCOPED_TRACE(only ? "flush only what waits" : "flush always");
        session.FlushOnlyWhatWaits(only);
        results.clear();
        timer.Advance(2s);
        comm.calls.clear();
        StartPoll();
        Arrive(kReply);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].end, ExchangeEnd::Answered);
        EXPECT_EQ(flushes(), only ? 0 : 2);

        // Noise on the line between requests, too short to be reported as a frame yet.
        timer.Advance(2s);
        comm.Deliver(Hex("FF 00 FF"));
        comm.calls.clear();
        results.clear();
        StartPoll();
        EXPECT_EQ(flushes(), 1);
        Arrive(kReply);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].end, ExchangeEnd::Answered);
        EXPECT_EQ(results[0].reply, kReply);
    }
}

TEST_F(LineSessionTest, AnAnsweredPollCarriesItsDecodedMeasurement) {
    const auto before = std::chrono::system_clock::now();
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
    EXPECT_GE(results[0].measurement->at, before);
    EXPECT_FALSE(session.Pending(polled));
    ASSERT_EQ(owner.ended.size(), 1u) << "it ends once";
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
        owner.frames.clear();
        owner.checkedAgainst.clear();
        timer.Advance(2s); // the line is free again
        StartPollOne();
        Arrive(c.frame);
        // Each frame is reported with its verdict against the request, as it comes.
        ASSERT_EQ(owner.frames.size(), 1u);
        ASSERT_TRUE(owner.frames[0].check);
        EXPECT_EQ(owner.frames[0].check->verdict, c.verdict);
        ASSERT_TRUE(owner.checkedAgainst[0]);
        EXPECT_EQ(*owner.checkedAgainst[0], comm.sent.back());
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

// A second copy of a reply already taken, and bytes when nothing was asked: reported with no
// verdict, counted, and taken for nothing.
TEST_F(LineSessionTest, FramesThatNothingAwaitedAreReportedWithoutAVerdict) {
    Arrive(Hex("0F"));
    timer.Advance(2s); // the line is free again
    StartPollOne();
    Arrive(kPollOneReply);
    Arrive(kPollOneReply);

    ASSERT_EQ(owner.frames.size(), 3u);
    EXPECT_FALSE(owner.frames[0].check);
    ASSERT_TRUE(owner.frames[1].check);
    EXPECT_EQ(owner.frames[1].check->verdict, ReplyVerdict::Good);
    EXPECT_FALSE(owner.frames[2].check);
    EXPECT_EQ(owner.frames[2].bytes, kPollOneReply);
    EXPECT_EQ(session.UnawaitedFrames(), 2);
    ASSERT_EQ(results.size(), 1u);
}

TEST_F(LineSessionTest, AFrameStillComingInAtTheDeadlineIsWaitedFor) {
    StartPollOne();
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

// The first poll gives up; its reply comes as the second waits for the line. It is reported as
// late, counted, and the second poll takes only its own reply.
TEST_F(LineSessionTest, AReplyAfterItsRequestWasGivenUpIsNotTakenForTheNext) {
    StartPollOne();
    WakeAt(*Due());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].end, ExchangeEnd::TimedOut);

    Arrive(kPollOneReply); // too late for the first
    EXPECT_EQ(session.UnawaitedFrames(), 1);
    ASSERT_EQ(owner.frames.size(), 1u);
    EXPECT_TRUE(owner.frames[0].late);
    ASSERT_TRUE(owner.frames[0].measurement); // still decoded: the window shows it
    EXPECT_EQ(owner.frames[0].measurement->registers, (std::vector<std::uint16_t>{7}));
    EXPECT_EQ(owner.ended.size(), 1u) << "a request ends once";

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
    StartPollOne();
    const auto onTheLine = CharacterTime(9600, 9 + 7);
    const auto first = *Due() - timer.now;
    WakeAt(*Due());
    StartPollOne();
    ASSERT_EQ(Due(), start + onTheLine + kLongestAllowance);
    WakeAt(*Due());
    ASSERT_EQ(comm.sent.size(), 2u);
    const auto sent = timer.now;
    EXPECT_EQ(*Due() - sent - first, kTurnaroundAllowance);

    session.SetReplyTimeout(20ms);
    WakeAt(*Due());
    StartPollOne();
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
    // What is asked for then ends unsent before Submit returns.
    Submit(ReadRequest(PortOf(comm), 1, 0, 1));
    ASSERT_EQ(owner.ended.size(), 2u);
    EXPECT_EQ(owner.ended[1].end, ExchangeEnd::NotSent);
}

// What waits when the port changes ends unsent, each with the reason; what went out ends lost.
TEST_F(LineSessionTest, EndAllTellsWhyWhatWaitedWasNotSent) {
    Submit(ReadRequest(PortOf(comm), 1, 0, 1));
    Submit(AddressReadRequest(PortOf(comm)));
    Submit(AddressChangeRequest(PortOf(comm), 1, 2));
    ASSERT_EQ(comm.sent.size(), 1u);
    session.EndAll("串口已更改");
    ASSERT_EQ(owner.ended.size(), 3u);
    EXPECT_EQ(owner.ended[0].end, ExchangeEnd::LineLost);
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(owner.ended[i].end, ExchangeEnd::NotSent);
        EXPECT_EQ(owner.ended[i].why, "串口已更改");
    }
    EXPECT_FALSE(session.PollWaiting());
    EXPECT_EQ(session.WritesWaiting(), 0u);
}

// A reply whose header is in and whose rest never comes is judged, once overdue, as the frame it
// is: the verdict quotes every byte that came, in one frame.
TEST_F(LineSessionTest, AReplyCutShortIsJudgedWholeWhenOverdue) {
    StartPoll();
    const Bytes cut(kReply.begin(), kReply.begin() + 13);
    comm.Deliver(Bytes(cut.begin(), cut.begin() + 6));
    comm.Deliver(Bytes(cut.begin() + 6, cut.end())); // no end of frame: the header wants 25
    ASSERT_TRUE(owner.frames.empty());
    while (results.empty() && Due())
        WakeAt(*Due());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].end, ExchangeEnd::Rejected);
    EXPECT_EQ(results[0].check.verdict, ReplyVerdict::WrongLength);
    EXPECT_EQ(results[0].reply, cut);
    ASSERT_EQ(owner.frames.size(), 1u);
    EXPECT_EQ(owner.frames[0].bytes, cut);
}

// Leaving the port (closing it, choosing another port or rate, losing it) ends everything before
// anything else happens; whoever hears of those endings and asks for the next request gets it
// ended unsent, and nothing more reaches the port being left.
TEST_F(LineSessionTest, NothingGoesOutOnAPortBeingLeft) {
    FakeComm port;
    FakeLineTimer clock;
    LineSession line(port, clock);
    port.SetOnComm([&] { line.OnComm(); });
    ASSERT_TRUE(line.Open(1, 9600));

    // The write on the line, the poll that waits behind it, and what the write's owner asks for
    // when it hears the end, as a commissioning run would send the next row's write.
    std::vector<ExchangeResult> ended;
    const auto record = [&](const ExchangeResult& r) { ended.push_back(r); };
    line.Submit(ParameterWriteRequest(PortOf(port), 1, 1, 12000), [&](const ExchangeResult& r) {
        record(r);
        line.Submit(ParameterWriteRequest(PortOf(port), 1, 3, 1), record);
    });
    line.Submit(ReadRequest(PortOf(port), 1, 0, 10), record);
    ASSERT_EQ(port.sent.size(), 1u);

    line.EndAll("波特率已更改");
    EXPECT_EQ(port.sent.size(), 1u) << "nothing more on the port being left";
    // Each ends once: the write on the line lost, the other two unsent with the reason.
    ASSERT_EQ(ended.size(), 3u);
    EXPECT_EQ(ended[0].end, ExchangeEnd::LineLost);
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(ended[i].end, ExchangeEnd::NotSent);
        EXPECT_EQ(ended[i].why, "波特率已更改");
    }

    // Once left, the port (reopened at its new rate) takes requests again.
    const LineRequest again = line.Submit(ReadRequest(PortOf(port), 1, 0, 1), record);
    EXPECT_TRUE(line.Pending(again));
    EXPECT_EQ(port.sent.size(), 2u);
}

// Every request ends exactly once: ticks a stop drops, and a request that was on the line when
// the port was closed under it (lost with the line, not timed out).
TEST_F(LineSessionTest, DroppedTicksAndAPortClosedUnderTheLineEndOnce) {
    Transaction tick =
        PollRequest(PortOf(comm), 1, kReadHoldingRegisters, 0, 10, PollFraming::Sensor);
    tick.source = PollSource::Tick;
    StartPollOne();
    Submit(tick);
    ASSERT_TRUE(session.PollWaiting());
    session.DropWaitingTicks();
    EXPECT_FALSE(session.PollWaiting());
    ASSERT_EQ(owner.ended.size(), 1u);
    EXPECT_EQ(owner.ended[0].end, ExchangeEnd::NotSent);

    comm.SetPortOpen(false); // closed under the line, no event
    Submit(ReadRequest(PortOf(comm), 1, 0, 1));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].end, ExchangeEnd::LineLost);
    EXPECT_EQ(owner.ended.size(), 3u);
    EXPECT_EQ(owner.ended[2].end, ExchangeEnd::NotSent);
}

// Noise is not the reply: a poll that heard only noise may still get its reply late, and the next
// poll of that sensor waits for it as after a silent one, so that it is never taken for its own.
TEST_F(LineSessionTest, APollThatHeardOnlyNoiseWaitsForItsLateReply) {
    StartPollOne();
    const auto sent = timer.now;
    Arrive(Hex("00 FF 13"));
    WakeAt(*Due());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].end, ExchangeEnd::Rejected);

    StartPollOne();
    EXPECT_EQ(comm.sent.size(), 1u);
    ASSERT_TRUE(Due());
    EXPECT_GE(*Due(), sent + kLongestAllowance);
    Arrive(kPollOneReply); // the first poll's reply, late
    EXPECT_TRUE(owner.frames.back().late);
    EXPECT_EQ(results.size(), 1u);
    while (comm.sent.size() < 2 && Due())
        WakeAt(*Due());
    ASSERT_EQ(comm.sent.size(), 2u);
    Arrive(kPollOneReply);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1].end, ExchangeEnd::Answered);
}

// One request on the line at a time: the next waits its turn, and each handle says whether its
// request has ended.
TEST_F(LineSessionTest, OneRequestOnTheLineAtATime) {
    StartPoll();
    const LineRequest second = Submit(ReadRequest(PortOf(comm), 1, 0, 1));
    EXPECT_TRUE(session.Pending(polled));
    EXPECT_TRUE(session.Pending(second));
    EXPECT_EQ(comm.sent.size(), 1u);
    // Closing ends each once.
    session.Close();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].end, ExchangeEnd::LineLost);
    ASSERT_EQ(owner.ended.size(), 2u);
    EXPECT_EQ(owner.ended[1].end, ExchangeEnd::NotSent);
    EXPECT_FALSE(session.Pending(polled));
    EXPECT_FALSE(session.Pending(second));
}

TEST_F(LineSessionTest, OpensTheChosenPortAtTheRate8N1) {
    ASSERT_TRUE(session.Open(3, 19200));
    EXPECT_EQ(comm.CommPort(), 3);
    EXPECT_EQ(comm.Settings(), "19200,N,8,1");
    EXPECT_TRUE(comm.PortOpen());
    EXPECT_EQ(comm.RThreshold(), 1);
    comm.openFails = true;
    EXPECT_FALSE(session.Open(2, 9600));
    EXPECT_FALSE(comm.PortOpen());
}

// Two sensors on one line with different decimal points and spans, read in full once, then
// polled alternately for register 0 alone: each reading is scaled by its own sensor's decimal
// point and its current computed from its own span.
TEST_F(LineSessionTest, EachSensorIsDecodedWithWhatWasReadFromIt) {
    ASSERT_TRUE(Polled(1, 0, 10, ReadReply(1, {12345, 0, 0, 0, 0, 0, 0, 0, 30000, 1})));
    ASSERT_TRUE(Polled(2, 0, 10, ReadReply(2, {12345, 0, 0, 0, 0, 0, 0, 0, 1000, 3})));

    const struct {
        std::uint8_t address;
        std::uint16_t raw;
        const char* illuminance;
        const char* current;
    } polls[] = {
        {1, 6000, "600", "04.32"},   // 600 / 30000 x 16 + 4
        {2, 6000, "6", "04.10"},     // 6 / 1000 x 16 + 4
        {1, 30000, "3000", "05.60"}, // the current follows the illuminance
        {2, 500, "0.5", "04.01"},
    };
    for (const auto& p : polls) {
        SCOPED_TRACE(p.address);
        const auto m = Polled(p.address, 0, 1, ReadReply(p.address, {p.raw}));
        ASSERT_TRUE(m);
        ASSERT_TRUE(m->illuminance);
        EXPECT_EQ(m->illuminance->text, p.illuminance);
        ASSERT_TRUE(m->current);
        EXPECT_EQ(m->current->text, p.current);
    }
}

// A sensor never read in full: without a decimal point the companion has only the raw register;
// the fallback the poll carries (the window's 小数点) scales it; a span of zero gives no current.
TEST_F(LineSessionTest, ASensorNeverReadInFullIsScaledByTheFallbackOrNotAtAll) {
    auto m = Polled(1, 0, 2, ReadReply(1, {12345, 405}));
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->illuminance);
    EXPECT_FALSE(m->current);
    EXPECT_EQ(m->Register(1), 405);

    fallback = 2;
    m = Polled(1, 0, 1, ReadReply(1, {12345}));
    ASSERT_TRUE(m && m->illuminance);
    EXPECT_EQ(m->illuminance->text, "123.45");

    // Its span read (0 to 0, the factory default of display-max): still no current.
    ASSERT_TRUE(Polled(1, 7, 2, ReadReply(1, {0, 0})));
    m = Polled(1, 0, 1, ReadReply(1, {12345}));
    ASSERT_TRUE(m && m->illuminance);
    EXPECT_FALSE(m->current);
}

// An echoed parameter write tells the line what the sensor holds now.
TEST_F(LineSessionTest, AnEchoedWriteOfTheDecimalPointScalesTheNextReading) {
    ASSERT_TRUE(Polled(1, 0, 10, ReadReply(1, {12345, 0, 0, 0, 0, 0, 0, 0, 30000, 1})));
    timer.Advance(2s);
    const Transaction write = ParameterWriteRequest(PortOf(comm), 1, 7, 3); // decimal-point 3
    session.Submit(write, [this](const ExchangeResult& r) { results.push_back(r); });
    Arrive(write.frame);
    const auto m = Polled(1, 0, 1, ReadReply(1, {12345}));
    ASSERT_TRUE(m && m->illuminance);
    EXPECT_EQ(m->illuminance->text, "12.345");
    const auto held = session.Sensors().Register(1, 1, kDecimalPointRegister);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->value, 3);
}

} // namespace
