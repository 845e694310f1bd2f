#pragma once

#include "exchange/Measurement.h"
#include "exchange/SensorModel.h"
#include "exchange/Transaction.h"
#include "form/LineTimer.h"
#include "serial/CommControl.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Where the line is with the request it sent last.
enum class LinePhase {
    Idle,          // nothing of ours on the line: its reply came, or the port changed
    AwaitingReply, // a request went out and its reply is awaited
    ReplyOverdue,  // its owner has been told it timed out or was rejected: a reply that still
                   // comes is late, never taken for the next request
};

// What has come in since the last request went out.
enum class LineHeard {
    Nothing,
    Noise,     // bytes, but no frame with a reply's whole header: the reply may still come late
    ReplyHead, // a frame with a reply's whole header
};

// The serial line as the requests share it: one transaction on the line at a time, the others
// waiting in the order they were asked for.
struct LineState {
    using TimePoint = std::chrono::steady_clock::time_point;

    LinePhase phase = LinePhase::Idle;
    // The transaction that went out on this port and has not ended (AwaitingReply), or whose end
    // was reported (ReplyOverdue): a reply is taken only for it. None when Idle.
    std::optional<Transaction> awaited;
    // A few at most (kMostWaitingWrites and a poll): a vector keeps its room between requests.
    std::vector<Transaction> waiting;
    LineHeard heard = LineHeard::Nothing;

    // The line's times, for the awaited transaction and the line after it.
    struct Times {
        TimePoint sentAt{};
        // Until when the awaited reply holds the line (AwaitingReply, ReplyOverdue); also when
        // the reply to the last request sent was due, whether it came or not.
        TimePoint replyDue{};
        // The line has been silent for a frame gap from here on: no request goes out before.
        TimePoint quietFrom{};
        // The awaited transaction's reply could still come until then, late: a request that the
        // late reply could be taken for does not go out before (see LateReplyWait).
        TimePoint lateUntil{};
        // Until then the line stays quiet when nothing answered the awaited transaction
        // (Transaction::quietIfUnanswered).
        TimePoint quietIfUnansweredUntil{};
    } times;
    // The rate the awaited transaction went out at.
    int baud = 0;

    // The awaited transaction went out while a reply to an earlier one, given up with nothing
    // heard, could still come: a frame that completes sooner than an answer to it could, is
    // that late reply and not taken.
    bool lateReplyPossible = false;
    // A frame that came too soon to answer the awaited transaction and was set aside as the late
    // reply to the one before (TooSoonForAwaited).
    std::optional<std::vector<std::uint8_t>> setAside;
    // The last frame that failed its check against the awaited transaction, and its verdict.
    std::optional<std::pair<std::vector<std::uint8_t>, ReplyCheck>> rejected;

    // The turnaround each device has been seen to need, and the one set by the user for all.
    std::map<std::uint8_t, std::chrono::milliseconds> allowances;
    std::optional<std::chrono::milliseconds> fixedAllowance;

    // Whether the awaited reply still holds the line: its end not yet told.
    bool Awaiting() const { return phase == LinePhase::AwaitingReply; }
};

// What a device may take between the end of a request and the start of its reply, beyond the
// bytes' own time on the line. The protocol sets no figure; sensors of this kind answer within a
// few tens of milliseconds, and 100 ms covers them with room to spare while a reply that never
// comes holds the line for little more than a tenth of a second.
inline constexpr std::chrono::milliseconds kTurnaroundAllowance{100};
// A device slower than that is still read at its own pace: its allowance grows up to this.
inline constexpr std::chrono::milliseconds kLongestAllowance{1000};

// The allowance for the device at `address`.
std::chrono::milliseconds TurnaroundAllowance(const LineState& line, std::uint8_t address);

// A request given up with nothing heard leaves the line possibly answered: the device may be
// slower than its allowance, and its reply would pass the check of the next request of the same
// shape to the same address. Such a request waits until the reply would have come within the
// longest allowance; a device that is really gone costs that at every poll, as its allowance
// grows to it anyway. Requests that the late reply could not be taken for (another address) go
// as soon as the line is free.
std::chrono::milliseconds LateReplyWait(const LineState& line, std::uint8_t address);

// Bytes of a frame are in and its end has not been reported yet: a request waits for the
// receive event that reports it (at its threshold, or when the line falls silent after it),
// but no longer than this past the time the last request's reply was due. A reply that comes
// late ends well within it; a line that is never silent (noise, a device that keeps talking)
// must not hold requests up for ever.
inline constexpr std::chrono::milliseconds kFrameEndWait{100};

// Writes and address requests that may wait for the line: one for each parameter row's 设置,
// so that a technician can press them all in turn; more would only queue clicks made in haste.
inline constexpr std::size_t kMostWaitingWrites = 8;

// How a request ended.
enum class ExchangeEnd {
    Answered, // the reply asked for, checked
    Refused,  // an exception reply: the device is there and refused the request
    Rejected, // only frames that failed their check came before the reply was overdue
    TimedOut, // nothing came before the reply was overdue
    NotSent,  // the port was closed, changed or went away before the request went out
    LineLost, // the device went away while the reply was awaited
};

struct ExchangeResult {
    ExchangeEnd end = ExchangeEnd::TimedOut;
    // Refused: the exception code. Rejected: the verdict of the last frame that failed.
    ReplyCheck check;
    // The frame answered, refused or rejected last.
    std::vector<std::uint8_t> reply;
    // A poll's reply, decoded once.
    std::optional<Measurement> measurement;
    // NotSent for a request that waited when the port changed: what changed it.
    std::string why;
    // TimedOut or Rejected: a frame that came sooner after the request than the line could carry
    // a reply, set aside as the late reply to the request before. A device on a virtual line (a
    // software slave on a pseudo-terminal pair) answers that fast: then it was this reply.
    std::vector<std::uint8_t> setAside;
};

// A frame as it came in.
struct Reception {
    std::vector<std::uint8_t> bytes;
    // The transaction it was checked against (valid while the owner is told) and the verdict;
    // none when no request awaited it, or when it came too soon to answer the one awaited.
    const Transaction* against = nullptr;
    std::optional<ReplyCheck> check;
    // It answers (Good or Exception) a request whose end was already reported: a late reply.
    bool late = false;
    // A good poll reply, decoded.
    std::optional<Measurement> measurement;
};

// What went over the line, for whoever shows it (the window's logs, lamp and counter): one
// event at a time, as it happens. How each request ended goes to the request's own completion.
struct LineEvent {
    enum class Kind {
        PortEvent, // every event the port raises, before anything else is done with it
        Starting,  // a request is about to go out; on a closed port (`ok` false) it will not
        Sent,      // it went out, or did not (`ok` false: the port closed or refused the bytes)
        Frame,     // a frame came in
    };
    Kind kind = Kind::PortEvent;
    int commEvent = 0;                    // PortEvent
    const Transaction* request = nullptr; // Starting, Sent
    bool ok = false;                      // Starting: the port is open; Sent: it went out
    const Reception* frame = nullptr;     // Frame
};

// A request the line took: whether it has ended yet.
struct LineRequest {
    std::uint64_t id = 0;
};

// The line of one port: sends one transaction at a time, in turn, paced by the line's timing;
// checks each frame that comes in against the request it could answer, decodes a poll's reply
// once with what it knows of that sensor, and ends each request once, through its completion. It
// knows no window: the window, the companion and the bus scan each submit their own requests.
//
// Whoever holds the port routes its OnComm to OnComm() and the timer's wake-up to LineFree().
class LineSession {
public:
    // Called once, when the request has ended: answered, refused, rejected, timed out, not sent
    // or lost with the line. A request that cannot go out (the port closed or being left) ends
    // before Submit returns.
    using Completion = std::function<void(const ExchangeResult&)>;

    LineSession(CommControl& comm, LineTimer& timer);
    LineSession(const LineSession&) = delete;
    LineSession& operator=(const LineSession&) = delete;

    // Whoever shows the line's traffic; none by default.
    using Observer = std::function<void(const LineEvent&)>;
    void SetObserver(Observer observer) { m_observer = std::move(observer); }

    // The request goes out once the line is free, or waits in turn. A poll made while another
    // poll waits takes its place: the one that goes out is the newer, the other ends unsent.
    LineRequest Submit(Transaction transaction, Completion completion = {});
    // Whether `request` has not ended yet.
    bool Pending(LineRequest request) const;

    // The port's OnComm.
    void OnComm();
    // The line timer's wake-up: begins what waits, as far as the line is free, and reports a
    // reply that is overdue.
    void LineFree();
    // The port was chosen, closed, opened or lost: what waits ends unsent with `why`, and no reply
    // is taken for what went out. Everyone waiting hears before this returns, and whatever they
    // ask for meanwhile ends unsent: nothing goes out on the port being left.
    void EndAll(std::string_view why);

    // Closes the port, then opens COM`port` at `baud`, 8N1, receiving byte arrays from the first
    // byte. False when it does not open; the port's LastError() says why.
    bool Open(int port, int baud);
    void Close();

    // Whether a poll (a click's or a tick's) waits, and how many writes and address requests do.
    bool PollWaiting() const;
    std::size_t WritesWaiting() const;
    // No tick goes out after a stop: the waiting ones end unsent.
    void DropWaitingTicks();

    // One allowance for every device instead of the one learned from its replies; none: learned.
    void SetReplyTimeout(std::optional<std::chrono::milliseconds> allowance);
    // Every device starts again at the default allowance.
    void ForgetTurnarounds();
    // Flushes the port's input only when something waits to be read: before a request when bytes
    // are unread, and never right after taking a frame (what follows it comes as the next
    // receive). By default every request and every frame taken flushes, as the window's line
    // always has; a flush costs a system call each time.
    void FlushOnlyWhatWaits(bool only) { m_flushOnlyWhatWaits = only; }

    CommControl& Port() { return m_comm; }
    const CommControl& Port() const { return m_comm; }
    LineState& State() { return m_line; }
    const LineState& State() const { return m_line; }
    const SensorModel& Sensors() const { return m_sensors; }
    // Frames that came when no request of ours was waiting for them: replies too late for the
    // request they answer, second copies, or bytes nobody asked for.
    int UnawaitedFrames() const { return m_unawaited; }

private:
    int Baud() const;
    void Tell(const LineEvent& event) {
        if (m_observer)
            m_observer(event);
    }
    void Begin(Transaction transaction);
    void LeaveAwaited();
    void RunWaiting();
    void Received(std::vector<std::uint8_t> bytes);
    void ReportOverdue(bool now);
    void TakeCutFrame();
    void Finish(const Transaction& transaction, ExchangeResult result);
    std::optional<Measurement> Decode(const Transaction& poll, std::span<const std::uint8_t> reply);
    void Confirmed(const Transaction& write);

    void GrowAfterSilence();
    void LearnTurnaround();
    bool GivenUpSilent() const;
    bool TooSoonForAwaited(std::size_t bytes) const;
    bool WaitForFrameEnd() const;
    LineState::TimePoint FrameEndWaitLimit() const;
    LineState::TimePoint LineFreeAt() const;
    std::optional<LineState::TimePoint> OverdueAt() const;

    CommControl& m_comm;
    LineTimer& m_timer;
    Observer m_observer;
    LineState m_line;
    SensorModel m_sensors;
    std::uint64_t m_nextId = 1;
    // The completion of each request not ended yet, by its id: a handful at most.
    std::vector<std::pair<std::uint64_t, Completion>> m_pending;
    int m_unawaited = 0;
    bool m_flushOnlyWhatWaits = false;
    // While the port is being left (EndAll): why. Nothing asked for meanwhile goes out.
    std::optional<std::string> m_leaving;
    // The settings the last request was made for, and their rate.
    std::string m_rateOf;
    int m_rate = 0;
};
