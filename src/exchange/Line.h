#pragma once

#include "exchange/Transaction.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string_view>

struct FormContext;

// The serial line as the requests share it: one transaction on the line at a time, the others
// waiting in the order they were asked for.
struct LineState {
    using TimePoint = std::chrono::steady_clock::time_point;

    // The transaction that went out on this port and has not ended: a reply is taken only for
    // it. It ends with its reply, when the next request goes out, or when the port changes.
    std::optional<Transaction> awaited;
    std::deque<Transaction> waiting;

    // Until when the awaited reply holds the line; none once it is in.
    std::optional<TimePoint> replyDue;
    // When the reply to the last request sent was or is due, whether it came or not.
    TimePoint lastReplyDue{};
    TimePoint sentAt{};
    // Bytes came in since the last request went out.
    bool heard = false;
    // The line has been silent for a frame gap from here on: no request goes out before.
    TimePoint quietFrom{};
    // The awaited transaction's reply could still come until then, late: a request that the
    // late reply could be taken for does not go out before (see LateReplyWait).
    TimePoint lateUntil{};
    // The awaited transaction went out while a reply to an earlier one, given up with nothing
    // heard, could still come: a frame that completes sooner than an answer to it could, is
    // that late reply and not taken.
    bool lateReplyPossible = false;
    // NotConnected has been shown for the awaited write whose echo did not come in time.
    bool overdueShown = false;
    // Until then the line stays quiet when nothing answered the awaited transaction
    // (Transaction::quietIfUnanswered).
    TimePoint quietIfUnansweredUntil{};

    // The turnaround each device has been seen to need, and the one set by the user for all.
    std::map<std::uint8_t, std::chrono::milliseconds> allowances;
    std::optional<std::chrono::milliseconds> fixedAllowance;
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

// The request goes out once the line is free, or waits in turn. On a closed port it is begun at
// once: it shows what it would have sent, and nothing goes out. A poll made while another poll
// waits takes its place: the one that goes out is made from the fields as they are now.
void Submit(FormContext& form, Transaction transaction);
// Begins what waits, as far as the line is free; otherwise sets the line timer's wake-up.
void RunWaiting(FormContext& form);

// Whether a poll (a click's or a tick's) waits, and how many writes and address requests do.
bool PollWaiting(const LineState& line);
std::size_t WritesWaiting(const LineState& line);
// 停止: no tick goes out after it.
void DropWaitingTicks(LineState& line);

// The port was chosen, closed, opened or lost: what waits is dropped, with a note in the receive
// log naming each request that was not sent and `why`, and no reply is taken for what went out.
void EndTransactions(FormContext& form, std::string_view why);

// Bytes came in: whatever they were, the next request waits until the line has been silent for a
// frame gap after them.
void LineHeard(FormContext& form);
// The awaited reply is in, or the device refused the request: the transaction has ended.
void ReplyEnded(FormContext& form);
// Whether a frame of `bytes`, complete now, came too soon to answer the awaited transaction: it
// went out while a late reply to an earlier one could still come, and the frame completed sooner
// after the request went out than its own bytes take on the line, so it began before the request
// went out (the input flushed as a request goes out does not reach bytes still in an adapter).
bool TooSoonForAwaited(const FormContext& form, std::size_t bytes);

// True while a frame is coming in and a request may still wait for its end, and until when.
bool WaitForFrameEnd(const FormContext& form);
LineState::TimePoint FrameEndWaitLimit(const FormContext& form);
// Whether the first request that waits must wait now, and until when at the latest.
bool LineBusy(const FormContext& form);
LineState::TimePoint LineFreeAt(const FormContext& form);
