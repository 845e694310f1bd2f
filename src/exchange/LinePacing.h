#pragma once

#include "exchange/FormContext.h"

#include <chrono>
#include <cstddef>

// One request in flight at a time: a request waits while the reply of the one before is due
// (not in and not timed out), and then until the line has been silent for a frame gap.

// What a sensor may take between the end of a request and the start of its reply, beyond the
// bytes' own time on the line. The protocol sets no figure; sensors of this kind answer within
// a few tens of milliseconds, and 100 ms covers a slow one with room to spare while a reply that
// never comes holds polling up for little more than a tenth of a second.
inline constexpr std::chrono::milliseconds kTurnaroundAllowance{100};

// A request of `requestBytes` has gone out and its reply of `replyBytes` is awaited: until both
// have had their time on the line at the baud rate, plus the turnaround allowance.
void RequestSent(FormContext& form, std::size_t requestBytes, std::size_t replyBytes);

// Bytes came in: whatever they were, the next request waits until the line has been silent for a
// frame gap after them.
void LineHeard(FormContext& form);

// The awaited reply is in, or the sensor refused the request: no reply is due any more.
void ReplyEnded(FormContext& form);

// Bytes of a frame are in and its end has not been reported yet: a request waits for the
// receive event that reports it (at its threshold, or when the line falls silent after it),
// but no longer than this past the time the last request's reply was due. A reply that comes
// late ends well within it; a line that is never silent (noise, a device that keeps talking)
// must not hold requests up for ever.
inline constexpr std::chrono::milliseconds kFrameEndWait{100};

// True while a frame is coming in and the request may still wait for its end, and until when.
bool WaitForFrameEnd(const FormContext& form);
LineTurn::TimePoint FrameEndWaitLimit(const FormContext& form);

// Whether a request must wait now, and until when at the latest.
bool LineBusy(const FormContext& form);
LineTurn::TimePoint LineFreeAt(const FormContext& form);
