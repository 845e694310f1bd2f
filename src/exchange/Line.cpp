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
    line.awaited.reset();
    line.replyDue.reset();

    const bool poll = transaction.kind == ReplyKind::MeasureReply;
    form.view.SetText(Field::txtState, "");
    ReceiveSetUp(comm);
    state.PendingReply = transaction.kind;
    state.ReplyLength = static_cast<std::int16_t>(transaction.replyLength);
    comm.SetRThreshold(transaction.replyLength);
    if (!poll)
        ShowSendLog(form, transaction);

    bool sent = false;
    if (comm.PortOpen()) {
        form.view.ShowIndicator(poll ? Indicator::Busy : Indicator::Connected);
        sent = comm.Output(transaction.frame);
    } else {
        form.view.ShowIndicator(Indicator::NotConnected);
    }
    if (poll)
        ShowSendLog(form, transaction);
    if (!sent)
        return;

    const auto now = form.lineTimer.Now();
    line.sentAt = now;
    line.heard = false;
    line.replyDue =
        now +
        CharacterTime(Baud(form), transaction.frame.size() +
                                      static_cast<std::size_t>(transaction.replyLength)) +
        TurnaroundAllowance(line, Addressed(transaction));
    line.lastReplyDue = *line.replyDue;
    line.awaited = std::move(transaction);
}

} // namespace

std::chrono::milliseconds TurnaroundAllowance(const LineState& line, std::uint8_t address) {
    if (line.fixedAllowance)
        return *line.fixedAllowance;
    const auto learned = line.allowances.find(address);
    return learned == line.allowances.end() ? kTurnaroundAllowance : learned->second;
}

void Submit(FormContext& form, Transaction transaction) {
    if (!form.MSComm1.PortOpen()) {
        Begin(form, std::move(transaction));
        return;
    }
    form.line.waiting.push_back(std::move(transaction));
    RunWaiting(form);
}

void RunWaiting(FormContext& form) {
    LineState& line = form.line;
    while (!line.waiting.empty()) {
        if (WaitForFrameEnd(form)) {
            // Its receive event runs the rest; the wake-up is for a frame that never ends.
            form.lineTimer.WakeAt(FrameEndWaitLimit(form));
            return;
        }
        if (LineBusy(form)) {
            form.lineTimer.WakeAt(LineFreeAt(form));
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

bool WaitForFrameEnd(const FormContext& form) {
    return form.MSComm1.InBufferCount() > 0 && form.lineTimer.Now() < FrameEndWaitLimit(form);
}

LineState::TimePoint FrameEndWaitLimit(const FormContext& form) {
    return form.line.lastReplyDue + kFrameEndWait;
}

bool LineBusy(const FormContext& form) { return form.lineTimer.Now() < LineFreeAt(form); }

LineState::TimePoint LineFreeAt(const FormContext& form) {
    const LineState& line = form.line;
    return line.replyDue ? std::max(*line.replyDue, line.quietFrom) : line.quietFrom;
}
