/*
 * Paces requests through the LineTurn in the form state. RequestSent sets when a reply is due,
 * LineHeard pushes the quiet point a frame gap past each byte heard, and ReplyEnded clears the due
 * time. LineFreeAt is the later of the due time and the quiet point.
 */
#include "exchange/LinePacing.h"

#include "rtu/LineTiming.h"

#include <algorithm>

namespace {

// CommRate is set at start-up; before that, pace as the slowest rate the window offers, so that
// no wait is ever too short.
constexpr int kSlowestRate = 2400;

int Baud(const FormContext& form) {
    return form.state.CommRate > 0 ? form.state.CommRate : kSlowestRate;
}

} // namespace

void RequestSent(FormContext& form, std::size_t requestBytes, std::size_t replyBytes) {
    LineTurn& line = form.state.Line;
    // The due time covers the request and reply bytes at the baud rate, plus the turnaround
    // allowance. lastReplyDue keeps it after ReplyEnded clears replyDue, so the frame-end limit is
    // still known.
    line.replyDue = form.lineTimer.Now() + CharacterTime(Baud(form), requestBytes + replyBytes) +
                    kTurnaroundAllowance;
    line.lastReplyDue = *line.replyDue;
}

void LineHeard(FormContext& form) {
    LineTurn& line = form.state.Line;
    // std::max keeps the quiet point from ever moving earlier.
    line.quietFrom = std::max(line.quietFrom, form.lineTimer.Now() + FrameGap(Baud(form)));
}

void ReplyEnded(FormContext& form) { form.state.Line.replyDue.reset(); }

bool WaitForFrameEnd(const FormContext& form) {
    return form.MSComm1.InBufferCount() > 0 && form.lineTimer.Now() < FrameEndWaitLimit(form);
}

LineTurn::TimePoint FrameEndWaitLimit(const FormContext& form) {
    return form.state.Line.lastReplyDue + kFrameEndWait;
}

bool LineBusy(const FormContext& form) { return form.lineTimer.Now() < LineFreeAt(form); }

LineTurn::TimePoint LineFreeAt(const FormContext& form) {
    const LineTurn& line = form.state.Line;
    return line.replyDue ? std::max(*line.replyDue, line.quietFrom) : line.quietFrom;
}
