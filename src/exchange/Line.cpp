#include "exchange/Line.h"

#include "exchange/FormContext.h"
#include "rtu/LineTiming.h"

#include <algorithm>
#include <string>

namespace {

// CommRate is set at start-up; before that, pace as the slowest rate the window offers, so that
// no wait is ever too short.
constexpr int kSlowestRate = 2400;

int Baud(const FormContext& form) {
    return form.state.CommRate > 0 ? form.state.CommRate : kSlowestRate;
}

std::uint8_t Addressed(const Transaction& transaction) {
    return transaction.frame.empty() ? 0 : transaction.frame[0];
}

// The transaction on the line got no byte at all before its reply was overdue: the device may be
// slower than its allowance, and the request after it would talk over its reply. Its allowance
// doubles, up to the longest; a device that is not there is then asked about once a second.
void GrowAfterSilence(FormContext& form) {
    LineState& line = form.line;
    if (!line.awaited || line.heard || line.fixedAllowance || !line.replyDue ||
        form.lineTimer.Now() < *line.replyDue)
        return;
    const std::uint8_t address = Addressed(*line.awaited);
    line.allowances[address] = std::min(2 * TurnaroundAllowance(line, address), kLongestAllowance);
}

// A reply came: the device's allowance becomes twice the turnaround it took, within the default
// and the longest, so a slow device keeps being read at its pace and a fast one gets the default.
void LearnTurnaround(FormContext& form) {
    LineState& line = form.line;
    if (!line.awaited || line.fixedAllowance)
        return;
    const Transaction& transaction = *line.awaited;
    const auto onTheLine =
        CharacterTime(Baud(form), transaction.frame.size() + std::size_t(transaction.replyLength));
    const auto turnaround = form.lineTimer.Now() - line.sentAt - onTheLine;
    const auto doubled = std::chrono::ceil<std::chrono::milliseconds>(2 * turnaround);
    line.allowances[Addressed(transaction)] =
        std::clamp(doubled, kTurnaroundAllowance, kLongestAllowance);
}

// Whether a late reply to `givenUp` would pass the check of `next`: a read reply or an echo
// names its device, so only a request to the same address could take it, or an address read,
// whose reply may come from any address.
bool CouldTakeLateReply(const Transaction& givenUp, const Transaction& next) {
    return Addressed(givenUp) == Addressed(next) || givenUp.shape == ReplyShape::AddressRead ||
           next.shape == ReplyShape::AddressRead;
}

// The awaited transaction got not a byte before its reply was due: a reply may still come.
bool GivenUpSilent(const FormContext& form) {
    const LineState& line = form.line;
    return line.awaited && !line.heard && form.MSComm1.InBufferCount() == 0 && line.replyDue &&
           form.lineTimer.Now() >= *line.replyDue;
}

// The write or address change waits for its echo, and NotConnected has not been shown for it.
std::optional<LineState::TimePoint> EchoDue(const LineState& line) {
    if (!line.awaited || line.awaited->shape != ReplyShape::Echo || line.overdueShown ||
        !line.replyDue)
        return std::nullopt;
    return line.replyDue;
}

// When the line must wake to show an overdue echo: at its due time, or when a frame coming in
// at that time has had its chance to end.
std::optional<LineState::TimePoint> EchoWake(const FormContext& form) {
    const auto due = EchoDue(form.line);
    if (!due)
        return std::nullopt;
    if (form.lineTimer.Now() < *due)
        return due;
    return FrameEndWaitLimit(form);
}

// No echo within the allowance: the write was not carried out as far as the tool can tell.
void ShowOverdueEcho(FormContext& form) {
    const auto due = EchoDue(form.line);
    if (!due || form.lineTimer.Now() < *due || WaitForFrameEnd(form))
        return;
    form.line.overdueShown = true;
    form.view.ShowIndicator(Indicator::NotConnected);
}

// Drops unread bytes, reads everything as a byte array, and raises no receive events while the
// request is built. A refused write is skipped.
void ReceiveSetUp(CommControl& comm) {
    comm.SetInBufferCount(0);
    comm.SetInputLen(0);
    comm.SetInputMode(kInputModeBinary);
    comm.SetRThreshold(0);
}

void ShowSendLog(FormContext& form, const Transaction& transaction) {
    form.state.SendText = SendLogText(transaction.frame, transaction.rendering);
    form.view.SetText(Field::txtCommand, form.state.SendText);
}

// One request onto the line: an empty receive log for its reply, receive set-up, reply kind and
// threshold, the send log, the bytes, and the time its reply is due. (A request that waits leaves
// the log of the reply before it shown until it goes out.) The reply kind and the threshold are in
// place before the bytes go out. A poll shows Busy and logs what it sent; the other requests log
// first and then send, showing Connected, or NotConnected and nothing sent when the port is closed.
void Begin(FormContext& form, Transaction transaction) {
    FormState& state = form.state;
    CommControl& comm = form.MSComm1;
    LineState& line = form.line;

    GrowAfterSilence(form);
    // It waited for the late reply (LineFreeAt): should that come even later, it must not be
    // taken for this request.
    const bool lateReplyPossible =
        GivenUpSilent(form) && CouldTakeLateReply(*line.awaited, transaction);
    line.awaited.reset();
    line.replyDue.reset();
    line.lateReplyPossible = false;
    line.overdueShown = false;

    const bool poll = transaction.kind == ReplyKind::MeasureReply;
    // A write shows Busy until its echo tells whether the sensor took it; the address read
    // shows Connected as it is sent.
    const bool busy = poll || transaction.shape == ReplyShape::Echo;
    form.view.SetText(Field::txtState, "");
    ReceiveSetUp(comm);
    state.PendingReply = transaction.kind;
    state.ReplyLength = static_cast<std::int16_t>(transaction.replyLength);
    comm.SetRThreshold(transaction.replyLength);
    if (!poll)
        ShowSendLog(form, transaction);

    bool sent = false;
    if (comm.PortOpen()) {
        form.view.ShowIndicator(busy ? Indicator::Busy : Indicator::Connected);
        sent = comm.Output(transaction.frame);
    } else {
        form.view.ShowIndicator(Indicator::NotConnected);
    }
    if (poll)
        ShowSendLog(form, transaction);
    if (!sent)
        return;

    const auto now = form.lineTimer.Now();
    const auto onTheLine = CharacterTime(
        Baud(form), transaction.frame.size() + static_cast<std::size_t>(transaction.replyLength));
    line.sentAt = now;
    line.heard = false;
    line.replyDue = now + onTheLine + TurnaroundAllowance(line, Addressed(transaction));
    line.lateUntil = now + onTheLine + LateReplyWait(line, Addressed(transaction));
    line.quietIfUnansweredUntil =
        now + CharacterTime(Baud(form), transaction.frame.size()) + transaction.quietIfUnanswered;
    line.lastReplyDue = *line.replyDue;
    line.lateReplyPossible = lateReplyPossible;
    line.awaited = std::move(transaction);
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

void Submit(FormContext& form, Transaction transaction) {
    if (!form.MSComm1.PortOpen()) {
        Begin(form, std::move(transaction));
        return;
    }
    auto& waiting = form.line.waiting;
    const auto poll = std::find_if(waiting.begin(), waiting.end(), [](const Transaction& t) {
        return t.kind == ReplyKind::MeasureReply;
    });
    if (transaction.kind == ReplyKind::MeasureReply && poll != waiting.end())
        *poll = std::move(transaction);
    else
        waiting.push_back(std::move(transaction));
    RunWaiting(form);
}

void RunWaiting(FormContext& form) {
    LineState& line = form.line;
    ShowOverdueEcho(form);
    while (!line.waiting.empty()) {
        if (WaitForFrameEnd(form)) {
            // Its receive event runs the rest; the wake-up is for a frame that never ends.
            form.lineTimer.WakeAt(FrameEndWaitLimit(form));
            return;
        }
        if (LineBusy(form)) {
            const auto echo = EchoWake(form);
            form.lineTimer.WakeAt(echo ? std::min(*echo, LineFreeAt(form)) : LineFreeAt(form));
            return;
        }
        Transaction next = std::move(line.waiting.front());
        line.waiting.pop_front();
        // Ending what waits on every change of the port keeps this from happening; should a
        // request still meet another port, it is not sent there.
        if (!MadeFor(next, form.MSComm1))
            continue;
        Begin(form, std::move(next));
    }
    if (const auto echo = EchoWake(form))
        form.lineTimer.WakeAt(*echo);
}

bool PollWaiting(const LineState& line) {
    return std::any_of(line.waiting.begin(), line.waiting.end(),
                       [](const Transaction& t) { return t.kind == ReplyKind::MeasureReply; });
}

std::size_t WritesWaiting(const LineState& line) {
    return static_cast<std::size_t>(
        std::count_if(line.waiting.begin(), line.waiting.end(),
                      [](const Transaction& t) { return t.kind != ReplyKind::MeasureReply; }));
}

void DropWaitingTicks(LineState& line) {
    std::erase_if(line.waiting, [](const Transaction& t) {
        return t.kind == ReplyKind::MeasureReply && t.source == PollSource::Tick;
    });
}

void EndTransactions(FormContext& form, std::string_view why) {
    LineState& line = form.line;
    line.awaited.reset();
    line.replyDue.reset();
    line.lateReplyPossible = false;
    form.lineTimer.Cancel();
    if (line.waiting.empty())
        return;
    std::string note;
    for (const Transaction& transaction : line.waiting) {
        if (!note.empty())
            note += '\n';
        note += "未发送（";
        note += why;
        note += "）：";
        note += SendLogText(transaction.frame, Rendering::FormatHex);
    }
    line.waiting.clear();
    form.view.SetText(Field::txtState, note);
}

void LineHeard(FormContext& form) {
    LineState& line = form.line;
    line.heard = true;
    line.quietFrom = std::max(line.quietFrom, form.lineTimer.Now() + FrameGap(Baud(form)));
}

void ReplyEnded(FormContext& form) {
    LearnTurnaround(form);
    form.line.awaited.reset();
    form.line.replyDue.reset();
}

bool TooSoonForAwaited(const FormContext& form, std::size_t bytes) {
    const LineState& line = form.line;
    if (!line.awaited || !line.lateReplyPossible)
        return false;
    const auto earliest = line.sentAt + CharacterTime(Baud(form), bytes);
    return form.lineTimer.Now() < earliest;
}

bool WaitForFrameEnd(const FormContext& form) {
    return form.MSComm1.InBufferCount() > 0 && form.lineTimer.Now() < FrameEndWaitLimit(form);
}

LineState::TimePoint FrameEndWaitLimit(const FormContext& form) {
    return form.line.lastReplyDue + kFrameEndWait;
}

bool LineBusy(const FormContext& form) { return form.lineTimer.Now() < LineFreeAt(form); }

LineState::TimePoint LineFreeAt(const FormContext& form) {
    const LineState& line = form.line;
    auto free = line.replyDue ? std::max(*line.replyDue, line.quietFrom) : line.quietFrom;
    if (GivenUpSilent(form)) {
        free = std::max(free, line.quietIfUnansweredUntil);
        if (!line.waiting.empty() && CouldTakeLateReply(*line.awaited, line.waiting.front()))
            free = std::max(free, line.lateUntil);
    }
    return free;
}
