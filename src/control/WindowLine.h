#pragma once

#include "exchange/LineSession.h"
#include "exchange/MeasurementSink.h"
#include "form/FormState.h"
#include "form/FormView.h"

// The window's side of the line: what the line reports becomes the send and receive logs, the
// event counter, the lamp and the fields, as the window has always shown them. It stores
// nothing of a reply: each decoded measurement is shown and handed on as it is.
class WindowLine : public LineOwner {
public:
    WindowLine(FormState& state, FormView& view) : m_state(state), m_view(view) {}

    // Told of each decoded poll reply after the window shows it; nullptr: none.
    void SetMeasurementSink(MeasurementSink* sink) { m_measurements = sink; }
    // Adds a line below what the receive log shows.
    void Note(const std::string& text);

    void PortEvent(int commEvent) override;
    void RequestStarting(const Transaction& transaction, bool portOpen) override;
    void RequestSent(const Transaction& transaction, bool wentOut) override;
    void FrameReceived(const Reception& reception) override;
    void RequestEnded(const Transaction& transaction, const ExchangeResult& result) override;
    // What 小数点 shows: the window scales an illuminance by it until the sensor's own is read.
    std::optional<double> FallbackDecimalPoint() const override;
    // Only a write's outcome is shown when its echo is overdue: a poll that got no reply leaves
    // the window as it was.
    bool EndsOnTime(const Transaction& transaction) const override {
        return transaction.shape == ReplyShape::Echo;
    }

private:
    void ShowSendLog(const Transaction& transaction);
    // A reply that passed its check, or a refusal, in time or late.
    void Answered(const Transaction& transaction, const ReplyCheck& check,
                  const std::vector<std::uint8_t>& reply,
                  const std::optional<Measurement>& measurement);

    FormState& m_state;
    FormView& m_view;
    MeasurementSink* m_measurements = nullptr;
};

// Shows a measurement: register n in txtValue(n), the illuminance in txtValue(0) and the current
// in txtValue(1), or register 1 there when no current could be computed. A field whose value the
// measurement does not carry keeps its text.
void ShowMeasurement(FormView& view, const Measurement& measurement);
