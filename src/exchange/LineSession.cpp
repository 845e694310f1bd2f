#include "exchange/LineSession.h"

#include "rtu/LineTiming.h"
#include "rtu/ReplyFraming.h"
#include "serial/LineSettings.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <utility>

namespace {

// Before a rate is set, pace as the slowest rate the window offers, so that no wait is ever too
// short.
constexpr int kSlowestRate = 2400;

std::uint8_t Addressed(const Transaction& transaction) {
    return transaction.frame.empty() ? 0 : transaction.frame[0];
}

// Whether a late reply to `givenUp` would pass the check of `next`: a read reply or an echo
// names its device, so only a request to the same address could take it, or an address read,
// whose reply may come from any address.
bool CouldTakeLateReply(const Transaction& givenUp, const Transaction& next) {
    return Addressed(givenUp) == Addressed(next) || givenUp.shape == ReplyShape::AddressRead ||
           next.shape == ReplyShape::AddressRead;
}

// Drops unread bytes (unless the line is known quiet and `flush` is false), reads everything as a
// byte array, and raises no receive events while the request is built. A refused write is
// skipped.
void ReceiveSetUp(CommControl& comm, bool flush) {
    if (flush || comm.InBufferCount() > 0)
        comm.SetInBufferCount(0);
    comm.SetInputLen(0);
    comm.SetInputMode(kInputModeBinary);
    comm.SetRThreshold(0);
}

// An end without a reply: not sent, or lost with the line, and why.
ExchangeResult Unanswered(ExchangeEnd end, std::string_view why = {}) {
    ExchangeResult result;
    result.end = end;
    result.why = why;
    return result;
}

} // namespace

std::chrono::milliseconds TurnaroundAllowance(const LineState& line, std::uint8_t address) {
    if (line.fixedAllowance)
        return *line.fixedAllowance;
    const auto learned = line.allowances.find(address);
    return learned == line.allowances.end() ? kTurnaroundAllowance : learned->second;
}

std::chrono::milliseconds LateReplyWait(const LineState& line, std::uint8_t address) {
    return std::max(TurnaroundAllowance(line, address), kLongestAllowance);
}

LineSession::LineSession(CommControl& comm, LineTimer& timer) : m_comm(comm), m_timer(timer) {}

namespace {

// The rate of "9600,N,8,1"; the slowest before a rate is set.
int RateOf(std::string_view settings) { return LineSettingsRate(settings).value_or(kSlowestRate); }

} // namespace

int LineSession::Baud() const { return RateOf(m_comm.Settings()); }

LineRequest LineSession::Submit(Transaction transaction, Completion completion) {
    transaction.id = m_nextId++;
    const LineRequest request{transaction.id};
    m_pending.emplace_back(request.id, std::move(completion));
    if (m_leaving) {
        // Asked for by someone who heard that the port is being left: it ends unsent at once and
        // never reaches the port.
        Finish(transaction, Unanswered(ExchangeEnd::NotSent, *m_leaving));
        return request;
    }
    if (!m_comm.PortOpen()) {
        LeaveAwaited();
        Begin(std::move(transaction));
        return request;
    }
    auto& waiting = m_line.waiting;
    const auto poll = std::find_if(waiting.begin(), waiting.end(), [](const Transaction& t) {
        return t.kind == ReplyKind::MeasureReply;
    });
    if (transaction.kind == ReplyKind::MeasureReply && poll != waiting.end()) {
        // The poll it replaces ends unsent: its owner may be waiting for it.
        Transaction replaced = std::exchange(*poll, std::move(transaction));
        Finish(replaced, Unanswered(ExchangeEnd::NotSent));
    } else {
        waiting.push_back(std::move(transaction));
    }
    RunWaiting();
    return request;
}

bool LineSession::Pending(LineRequest request) const {
    return std::any_of(m_pending.begin(), m_pending.end(),
                       [&](const auto& pending) { return pending.first == request.id; });
}

void LineSession::OnComm() {
    const int event = m_comm.CommEvent();
    LineEvent seen;
    seen.commEvent = event;
    Tell(seen);

    // The device went away and the port has been closed: nothing that waits can go out on it.
    if (event == kCommEventLineLost) {
        EndAll("串口已断开");
        return;
    }
    // Only receive events go further. A receive event raised before a request cleared the buffer
    // finds nothing waiting: nothing to take.
    if (event == kCommEventReceive && m_comm.InBufferCount() > 0) {
        // Every waiting byte, then drop whatever came in between.
        std::vector<std::uint8_t> bytes = m_comm.Input();
        if (!m_flushOnlyWhatWaits)
            m_comm.SetInBufferCount(0);
        if (!bytes.empty())
            Received(std::move(bytes));
    }
    // A reply in frees the line a frame gap later.
    RunWaiting();
}

void LineSession::Received(std::vector<std::uint8_t> bytes) {
    // Whatever the bytes were, the next request waits until the line has been silent for a frame
    // gap after them.
    if (ReplyFrameSize(bytes).fit == HeaderFit::Whole)
        m_line.heard = LineHeard::ReplyHead;
    else if (m_line.heard == LineHeard::Nothing)
        m_line.heard = LineHeard::Noise;
    m_line.times.quietFrom = std::max(
        m_line.times.quietFrom, m_timer.Now() + FrameGap(m_line.awaited ? m_line.baud : Baud()));

    Reception reception;
    reception.bytes = std::move(bytes);
    LineEvent seen;
    seen.kind = LineEvent::Kind::Frame;
    seen.frame = &reception;
    // Only the reply to the transaction on the line is taken: anything else (another device, a
    // bad CRC, a cut or misaligned frame, a second copy of a reply already taken, bytes when
    // nothing was sent) is only reported. So is the late reply to a request given up before this
    // one went out, even later than it was waited for: it is no answer to this one, however well
    // it matches.
    if (!m_line.awaited) {
        ++m_unawaited;
        Tell(seen);
        return;
    }
    if (TooSoonForAwaited(reception.bytes.size())) {
        // The late reply to the request before has come (heard, as a whole header): no other is
        // to be waited for. Kept, so that the request's end can say what was set aside.
        const ReplyVerdict verdict = CheckReply(*m_line.awaited, reception.bytes).verdict;
        if (verdict == ReplyVerdict::Good || verdict == ReplyVerdict::Exception)
            m_line.setAside = reception.bytes;
        ++m_unawaited;
        Tell(seen);
        return;
    }
    const ReplyCheck check = CheckReply(*m_line.awaited, reception.bytes);
    reception.against = &*m_line.awaited;
    reception.check = check;
    reception.late = m_line.phase == LinePhase::ReplyOverdue;
    if (check.verdict != ReplyVerdict::Good && check.verdict != ReplyVerdict::Exception) {
        if (reception.late)
            ++m_unawaited;
        else
            m_line.rejected.emplace(reception.bytes, check);
        Tell(seen);
        return;
    }

    // The sensor answered, with what was asked for or with a refusal.
    LearnTurnaround();
    const Transaction answered = std::move(*m_line.awaited);
    m_line.awaited.reset();
    m_line.phase = LinePhase::Idle;
    reception.against = &answered;
    if (check.verdict == ReplyVerdict::Good) {
        if (answered.kind == ReplyKind::MeasureReply)
            reception.measurement = Decode(answered, reception.bytes);
        else
            Confirmed(answered);
    }
    if (reception.late)
        ++m_unawaited;
    Tell(seen);
    if (reception.late)
        return;
    ExchangeResult result;
    result.end = check.verdict == ReplyVerdict::Good ? ExchangeEnd::Answered : ExchangeEnd::Refused;
    result.check = check;
    result.reply = std::move(reception.bytes);
    result.measurement = std::move(reception.measurement);
    Finish(answered, std::move(result));
}

std::optional<Measurement> LineSession::Decode(const Transaction& poll,
                                               std::span<const std::uint8_t> reply) {
    const int port = poll.port.port;
    SensorSettings known = m_sensors.Settings(port, Addressed(poll));
    if (!known.decimalPoint)
        known.decimalPoint = poll.fallbackDecimalPoint;
    Measurement measurement = DecodeMeasurement(poll, reply, known);
    measurement.at = std::chrono::system_clock::now();
    m_sensors.Take(port, measurement);
    return measurement;
}

void LineSession::Confirmed(const Transaction& write) {
    // The echo says the sensor holds the value now: a reply that omits the register is decoded
    // with it.
    if (write.writtenRegister)
        m_sensors.Take(write.port.port, Addressed(write), *write.writtenRegister,
                       write.writtenValue, std::chrono::system_clock::now());
}

void LineSession::LineFree() { RunWaiting(); }

void LineSession::EndAll(std::string_view why) {
    // Until everyone who waits has heard, nothing new goes out: the port is being left.
    const bool nested = m_leaving.has_value();
    if (!nested)
        m_leaving = std::string(why);
    std::optional<Transaction> awaited = std::exchange(m_line.awaited, std::nullopt);
    const bool reported = m_line.phase == LinePhase::ReplyOverdue;
    m_line.phase = LinePhase::Idle;
    m_line.lateReplyPossible = false;
    m_line.rejected.reset();
    m_line.setAside.reset();
    m_timer.Cancel();
    std::vector<Transaction> waiting = std::exchange(m_line.waiting, {});
    // Their completions run now, while the port is still being left: what they ask for in turn
    // ends unsent instead of going out on this port, or on the next one at their next step.
    if (awaited && !reported)
        Finish(*awaited, Unanswered(ExchangeEnd::LineLost, why));
    for (const Transaction& transaction : waiting)
        Finish(transaction, Unanswered(ExchangeEnd::NotSent, why));
    if (!nested)
        m_leaving.reset();
}

bool LineSession::Open(int port, int baud) {
    Close();
    m_comm.SetCommPort(port);
    if (!m_comm.SetSettings(LineSettingsText(baud)) || !m_comm.SetPortOpen(true))
        return false;
    m_comm.SetRThreshold(1);
    m_comm.SetInputMode(kInputModeBinary);
    return true;
}

void LineSession::Close() {
    EndAll("串口已关闭");
    if (m_comm.PortOpen())
        m_comm.SetPortOpen(false);
}

bool LineSession::PollWaiting() const {
    return std::any_of(m_line.waiting.begin(), m_line.waiting.end(),
                       [](const Transaction& t) { return t.kind == ReplyKind::MeasureReply; });
}

std::size_t LineSession::WritesWaiting() const {
    return static_cast<std::size_t>(
        std::count_if(m_line.waiting.begin(), m_line.waiting.end(),
                      [](const Transaction& t) { return t.kind != ReplyKind::MeasureReply; }));
}

void LineSession::DropWaitingTicks() {
    const auto tick = [](const Transaction& t) {
        return t.kind == ReplyKind::MeasureReply && t.source == PollSource::Tick;
    };
    auto& waiting = m_line.waiting;
    const auto kept = std::stable_partition(waiting.begin(), waiting.end(),
                                            [&](const Transaction& t) { return !tick(t); });
    std::vector<Transaction> dropped(std::make_move_iterator(kept),
                                     std::make_move_iterator(waiting.end()));
    waiting.erase(kept, waiting.end());
    // Every request ends once, those the stop dropped too.
    for (const Transaction& transaction : dropped)
        Finish(transaction, Unanswered(ExchangeEnd::NotSent));
}

void LineSession::SetReplyTimeout(std::optional<std::chrono::milliseconds> allowance) {
    m_line.fixedAllowance = allowance;
}

void LineSession::ForgetTurnarounds() { m_line.allowances.clear(); }

// The awaited transaction leaves the line to the next request: its allowance grows if nothing
// came, and its owner learns that it timed out if not told yet. A port closed under the line took
// the awaited reply with it: that request was lost with the line, not left unanswered.
void LineSession::LeaveAwaited() {
    if (!m_comm.PortOpen() && m_line.Awaiting()) {
        m_line.phase = LinePhase::Idle;
        Finish(*std::exchange(m_line.awaited, std::nullopt),
               Unanswered(ExchangeEnd::LineLost, "串口已关闭"));
        return;
    }
    ReportOverdue(true);
}

// One request onto the line: receive set-up, reply threshold, the bytes, and the time its reply is
// due. The threshold is in place before the bytes go out. What was on the line has left it
// (LeaveAwaited).
void LineSession::Begin(Transaction transaction) {
    // It waited for the late reply (LineFreeAt): should that come even later, it must not be
    // taken for this request.
    const bool lateReplyPossible = !m_comm.RepliesMatched() && GivenUpSilent() &&
                                   CouldTakeLateReply(*m_line.awaited, transaction);
    m_line.awaited.reset();
    m_line.phase = LinePhase::Idle;
    m_line.lateReplyPossible = false;
    m_line.rejected.reset();
    m_line.setAside.reset();

    ReceiveSetUp(m_comm, !m_flushOnlyWhatWaits);
    m_comm.SetRThreshold(transaction.replyLength);
    const bool open = m_comm.PortOpen();
    LineEvent seen;
    seen.kind = LineEvent::Kind::Starting;
    seen.request = &transaction;
    seen.ok = open;
    Tell(seen);
    const bool sent = open && m_comm.Output(transaction.frame);
    seen.kind = LineEvent::Kind::Sent;
    seen.ok = sent;
    Tell(seen);
    if (!sent) {
        Finish(transaction, Unanswered(ExchangeEnd::NotSent));
        return;
    }

    const auto now = m_timer.Now();
    // The rate it was made for: the port's, or it would not go out here. Read once per setting.
    if (transaction.port.settings != m_rateOf) {
        m_rateOf = transaction.port.settings;
        m_rate = RateOf(m_rateOf);
    }
    m_line.baud = m_rate;
    const auto onTheLine = CharacterTime(
        m_line.baud, transaction.frame.size() + static_cast<std::size_t>(transaction.replyLength));
    LineState::Times& times = m_line.times;
    times.sentAt = now;
    m_line.heard = LineHeard::Nothing;
    times.replyDue = now + onTheLine + TurnaroundAllowance(m_line, Addressed(transaction));
    times.lateUntil = now + onTheLine + LateReplyWait(m_line, Addressed(transaction));
    times.quietIfUnansweredUntil =
        now + CharacterTime(m_line.baud, transaction.frame.size()) + transaction.quietIfUnanswered;
    m_line.lateReplyPossible = lateReplyPossible;
    m_line.awaited = std::move(transaction);
    m_line.phase = LinePhase::AwaitingReply;
}

void LineSession::RunWaiting() {
    ReportOverdue(false);
    while (!m_line.waiting.empty()) {
        if (WaitForFrameEnd()) {
            // Its receive event runs the rest; the wake-up is for a frame that never ends.
            m_timer.WakeAt(FrameEndWaitLimit());
            return;
        }
        if (m_timer.Now() < LineFreeAt()) {
            const auto overdue = OverdueAt();
            m_timer.WakeAt(overdue ? std::min(*overdue, LineFreeAt()) : LineFreeAt());
            return;
        }
        // The one on the line leaves it first. Its owner, told that it timed out, may ask for
        // more or close the port: the line is looked at again when that changed what goes next.
        if (m_line.Awaiting()) {
            const std::uint64_t next = m_line.waiting.front().id;
            LeaveAwaited();
            if (m_line.Awaiting() || m_line.waiting.empty() || m_line.waiting.front().id != next)
                continue;
        }
        Transaction next = std::move(m_line.waiting.front());
        m_line.waiting.erase(m_line.waiting.begin());
        // Ending what waits on every change of the port keeps this from happening; should a
        // request still meet another port, it is not sent there.
        if (!MadeFor(next, m_comm)) {
            Finish(next, Unanswered(ExchangeEnd::NotSent));
            continue;
        }
        Begin(std::move(next));
    }
    if (const auto overdue = OverdueAt())
        m_timer.WakeAt(*overdue);
    else
        m_timer.Cancel(); // nothing to wake for: a reply came before it was due
}

// The awaited reply is overdue and no frame is coming in: its owner learns that it timed out, or
// was rejected when only frames that failed their check came. The line still counts it as
// awaited: a reply that comes later is late, never taken for the next request. `now`: the next
// request goes out, whatever is coming in.
void LineSession::ReportOverdue(bool now) {
    LineState& line = m_line;
    if (!line.Awaiting())
        return;
    if (!now && (m_timer.Now() < line.times.replyDue || WaitForFrameEnd() || !OverdueAt()))
        return;
    GrowAfterSilence();
    // Bytes whose header promised more that never came: judged as the frame they are, so that
    // the verdict quotes every byte that came.
    const std::uint64_t id = line.awaited->id;
    TakeCutFrame();
    if (!line.Awaiting() || line.awaited->id != id)
        return; // they were its reply after all
    line.phase = LinePhase::ReplyOverdue;
    ExchangeResult result;
    if (line.rejected) {
        result.end = ExchangeEnd::Rejected;
        result.reply = line.rejected->first;
        result.check = line.rejected->second;
    }
    if (line.setAside)
        result.setAside = *line.setAside;
    Finish(*line.awaited, std::move(result));
}

void LineSession::TakeCutFrame() {
    if (m_comm.InBufferCount() <= 0)
        return;
    std::vector<std::uint8_t> bytes = m_comm.Input();
    if (!m_flushOnlyWhatWaits)
        m_comm.SetInBufferCount(0);
    if (!bytes.empty())
        Received(std::move(bytes));
}

// When the line must wake to report an overdue reply: at its due time, or when a frame coming in
// at that time has had its chance to end.
std::optional<LineState::TimePoint> LineSession::OverdueAt() const {
    if (!m_line.Awaiting() || !m_line.awaited->endOnTime)
        return std::nullopt;
    if (m_timer.Now() < m_line.times.replyDue)
        return m_line.times.replyDue;
    return FrameEndWaitLimit();
}

// The request has ended: its completion is called, once, and forgotten.
void LineSession::Finish(const Transaction& transaction, ExchangeResult result) {
    const auto pending = std::find_if(m_pending.begin(), m_pending.end(), [&](const auto& entry) {
        return entry.first == transaction.id;
    });
    if (pending == m_pending.end())
        return;
    Completion completion = std::move(pending->second);
    m_pending.erase(pending);
    if (completion)
        completion(result);
}

// The transaction on the line got no byte at all before its reply was overdue: the device may be
// slower than its allowance, and the request after it would talk over its reply. Its allowance
// doubles, up to the longest; a device that is not there is then asked about once a second.
void LineSession::GrowAfterSilence() {
    LineState& line = m_line;
    if (!line.awaited || line.heard != LineHeard::Nothing || line.fixedAllowance ||
        m_timer.Now() < line.times.replyDue)
        return;
    const std::uint8_t address = Addressed(*line.awaited);
    line.allowances[address] = std::min(2 * TurnaroundAllowance(line, address), kLongestAllowance);
}

// A reply came: the device's allowance becomes twice the turnaround it took, within the default
// and the longest, so a slow device keeps being read at its pace and a fast one gets the default.
void LineSession::LearnTurnaround() {
    LineState& line = m_line;
    if (!line.awaited || line.fixedAllowance)
        return;
    const Transaction& transaction = *line.awaited;
    const auto onTheLine =
        CharacterTime(m_line.baud, transaction.frame.size() + std::size_t(transaction.replyLength));
    const auto turnaround = m_timer.Now() - line.times.sentAt - onTheLine;
    const auto doubled = std::chrono::ceil<std::chrono::milliseconds>(2 * turnaround);
    line.allowances[Addressed(transaction)] =
        std::clamp(doubled, kTurnaroundAllowance, kLongestAllowance);
}

// The awaited transaction got no frame shaped as a reply (silence, or only noise) before its reply
// was due: a reply may still come.
bool LineSession::GivenUpSilent() const {
    const LineState& line = m_line;
    return line.awaited && line.heard != LineHeard::ReplyHead && m_comm.InBufferCount() == 0 &&
           m_timer.Now() >= line.times.replyDue;
}

// Whether a frame of `bytes`, complete now, came too soon to answer the awaited transaction: it
// went out while a late reply to an earlier one could still come, and the frame completed sooner
// after the request went out than its own bytes take on the line, so it began before the request
// went out (the input flushed as a request goes out does not reach bytes still in an adapter).
bool LineSession::TooSoonForAwaited(std::size_t bytes) const {
    if (!m_line.awaited || !m_line.lateReplyPossible)
        return false;
    return m_timer.Now() < m_line.times.sentAt + CharacterTime(m_line.baud, bytes);
}

// True while a frame is coming in and a request may still wait for its end.
bool LineSession::WaitForFrameEnd() const {
    return m_comm.InBufferCount() > 0 && m_timer.Now() < FrameEndWaitLimit();
}

LineState::TimePoint LineSession::FrameEndWaitLimit() const {
    return m_line.times.replyDue + kFrameEndWait;
}

// When the first request that waits may go out.
LineState::TimePoint LineSession::LineFreeAt() const {
    const LineState& line = m_line;
    const LineState::Times& times = line.times;
    auto free = line.awaited ? std::max(times.replyDue, times.quietFrom) : times.quietFrom;
    if (GivenUpSilent()) {
        free = std::max(free, times.quietIfUnansweredUntil);
        // A link that matches replies to requests never hands the late reply over as the next
        // one's.
        if (!line.waiting.empty() && !m_comm.RepliesMatched() &&
            CouldTakeLateReply(*line.awaited, line.waiting.front()))
            free = std::max(free, times.lateUntil);
    }
    return free;
}
