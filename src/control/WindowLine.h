#pragma once

#include "exchange/LineSession.h"
#include "exchange/MeasurementSink.h"
#include "form/FormState.h"
#include "form/FormView.h"

// The window's side of the line: the window's requests go out through it, and what the line
// reports becomes the send and receive logs, the event counter, the lamp and the fields, as the
// window has always shown them. It stores nothing of a reply: each decoded measurement is shown
// and handed on as it is.
class WindowLine {
public:
    WindowLine(FormState& state, FormView& view, LineSession& line);
    ~WindowLine();
    WindowLine(const WindowLine&) = delete;
    WindowLine& operator=(const WindowLine&) = delete;

    // A request of the window's: its end is shown as the window shows it, then told to `then`.
    // Only a write's end is shown as soon as its echo is overdue (a poll that got no reply leaves
    // the window as it was), unless `then` waits for it. A poll carries what 小数点 shows: the
    // window scales an illuminance by it until the sensor's own is read.
    LineRequest Send(Transaction transaction, LineSession::Completion then = {});
    // A request sent with `then` has not ended yet: the one the window's tools wait for.
    bool ToolRequestPending() const { return m_line.Pending(m_toolRequest); }

    // Told of each decoded poll reply after the window shows it; nullptr: none.
    void SetMeasurementSink(MeasurementSink* sink) { m_measurements = sink; }
    // Adds a line below what the receive log shows.
    void Note(const std::string& text);

    // What went over the line: the logs, the counter and the lamp.
    void Seen(const LineEvent& event);

private:
    // What the window needs of a request once it has ended.
    struct Sent {
        ReplyKind kind;
        ReplyShape shape;
        std::vector<std::uint8_t> frame;
        Rendering rendering;
    };
    void Ended(const Sent& request, const ExchangeResult& result);
    void ShowSendLog(const Transaction& transaction);
    // A reply that passed its check, or a refusal, in time or late.
    void Answered(ReplyKind kind, ReplyShape shape, const ReplyCheck& check,
                  const std::vector<std::uint8_t>& reply,
                  const std::optional<Measurement>& measurement);

    FormState& m_state;
    FormView& m_view;
    LineSession& m_line;
    MeasurementSink* m_measurements = nullptr;
    LineRequest m_toolRequest;
};

// Shows a measurement: register n in txtValue(n), the illuminance in txtValue(0) and the current
// in txtValue(1), or register 1 there when no current could be computed. A field whose value the
// measurement does not carry keeps its text.
void ShowMeasurement(FormView& view, const Measurement& measurement);
