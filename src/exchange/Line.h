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
// once: it shows what it would have sent, and nothing goes out.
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

// True while a frame is coming in and a request may still wait for its end, and until when.
bool WaitForFrameEnd(const FormContext& form);
LineState::TimePoint FrameEndWaitLimit(const FormContext& form);
// Whether a request must wait now, and until when at the latest.
bool LineBusy(const FormContext& form);
LineState::TimePoint LineFreeAt(const FormContext& form);
