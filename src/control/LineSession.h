#pragma once

#include "control/HeadlessView.h"
#include "exchange/FormContext.h"
#include "exchange/Measurement.h"
#include "exchange/Transaction.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

// How a request made by code ended.
enum class ExchangeEnd {
    Answered, // the reply asked for, checked
    Refused,  // an exception reply: the device is there and refused the request
    Rejected, // only frames that failed their check came before the reply was overdue
    TimedOut, // nothing came before the reply was overdue
    NotSent,  // the port was closed or went away before the request went out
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
};

// One request at a time on a port of its own, without a window: the command line and the bus scan
// make their transactions, the line (exchange/Line.h) sends them as it sends the window's, replies
// go through the window's reply handler and are decoded once, and the caller learns how each
// request ended and why. Toolkit-free: the port and the line's timer are given, and the owner
// calls LineFree() when the timer wakes.
//
// The line is left as the window leaves it: a request that got no answer is still awaited until
// the next one goes out, so the device's turnaround allowance grows as in the window, and a reply
// that comes after its request was given up is counted as late, never taken for the next one.
class LineSession : private MeasurementSink, private ReplyObserver {
public:
    using Done = std::function<void(const ExchangeResult&)>;

    LineSession(CommControl& comm, LineTimer& timer);
    ~LineSession() override;
    LineSession(const LineSession&) = delete;
    LineSession& operator=(const LineSession&) = delete;

    // Closes the port, then opens COM`port` at `baud`, 8N1. False when it does not open;
    // Port().LastError() says why. A request under way ends as NotSent.
    bool Open(int port, int baud);
    void Close();
    bool IsOpen() const { return m_comm.PortOpen(); }
    int Baud() const { return m_state.CommRate; }

    // One allowance for every device instead of the one learned from its replies; none: learned.
    void SetReplyTimeout(std::optional<std::chrono::milliseconds> allowance);
    // Every device starts again at the default allowance.
    void ForgetTurnarounds();

    // Hands the request to the line; `done` is called once, from a later event, with how it
    // ended. False, and nothing happens, while another request is under way or the port is
    // closed.
    bool Start(Transaction transaction, Done done);
    bool Busy() const { return static_cast<bool>(m_done); }

    // The line timer's wake-up.
    void LineFree();

    CommControl& Port() { return m_comm; }
    const FormContext& Context() const { return m_form; }
    // Frames that came when no request of ours was waiting for them: replies too late for the
    // request they answer, second copies, or bytes nobody asked for.
    int UnawaitedFrames() const { return m_unawaited; }

private:
    // No handler that shows a message runs here: one that did would be a fault of this class.
    class NoBoxes : public MessageBoxes {
    public:
        void Show(const std::string& prompt, MessageIcon icon, const std::string& title) override;
    };
    // Nothing polls by ticks: each request is made by the owner.
    class NoTicks : public PollTimer {
    public:
        void SetInterval(int milliseconds) override { m_interval = milliseconds; }
        int Interval() const override { return m_interval; }
        void SetEnabled(bool) override {}
        bool Enabled() const override { return false; }

    private:
        int m_interval = 0;
    };

    void OnComm();
    void Settle();
    void Finish(ExchangeEnd end);
    // Our request is the one on the line: it has gone out and nothing else was sent since.
    bool OursOnTheLine() const;

    void MeasurementDecoded(const Measurement& measurement) override;
    void ReplyChecked(const Transaction& transaction, std::span<const std::uint8_t> reply,
                      const ReplyCheck& check) override;
    void FrameUnawaited(std::span<const std::uint8_t> bytes) override;

    CommControl& m_comm;
    LineTimer& m_timer;
    FormState m_state;
    HeadlessView m_view;
    NoBoxes m_boxes;
    NoTicks m_ticks;
    LineState m_line;
    FormContext m_form;

    // The request under way.
    Done m_done;
    bool m_begun = false;
    std::chrono::steady_clock::time_point m_due{};
    bool m_lost = false;
    bool m_measurementNext = false;
    std::optional<ExchangeResult> m_answer;    // Answered or Refused
    std::optional<ExchangeResult> m_rejection; // the last frame that failed its check
    int m_unawaited = 0;
};
