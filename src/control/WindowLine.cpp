#include "control/WindowLine.h"

#include "exchange/Sensor.h"
#include "form/FieldText.h"
#include "rtu/FrameText.h"

#include <cstddef>
#include <limits>

namespace {

// The address read's reply carries the device's address in byte 0; an address change's echo
// carries the new address in byte 5, the low byte of the value written.
constexpr std::size_t kStationAddressByte = 0;
constexpr std::size_t kNewAddressByte = 5;

// Writes the reply's address byte into txtSetID(0), then txtStationID.
void TakeAddress(FormView& view, const std::vector<std::uint8_t>& bytes, std::size_t at) {
    if (at >= bytes.size())
        return;
    const std::string address = NumberToText(bytes[at]);
    view.SetText(Field::txtSetID0, address);
    view.SetText(Field::txtStationID, address);
}

} // namespace

void ShowMeasurement(FormView& view, const Measurement& measurement) {
    for (std::size_t i = 0; i < measurement.registers.size(); ++i) {
        const int number = measurement.firstRegister + static_cast<int>(i);
        if (number == kIlluminanceRegister || number == kCurrentRegister)
            continue;
        if (const auto field = txtValue(number))
            view.SetText(*field, NumberToText(measurement.registers[i]));
    }
    if (measurement.illuminance)
        view.SetText(Field::txtValue0, measurement.illuminance->text);
    if (measurement.current)
        view.SetText(Field::txtValue1, measurement.current->text);
    else if (const auto current = measurement.Register(kCurrentRegister))
        view.SetText(Field::txtValue1, NumberToText(*current));
}

void WindowLine::Note(const std::string& text) {
    const std::string shown = m_view.Text(Field::txtState);
    m_view.SetText(Field::txtState, shown.empty() ? text : shown + "\n" + text);
}

WindowLine::WindowLine(FormState& state, FormView& view, LineSession& line)
    : m_state(state), m_view(view), m_line(line) {
    m_line.SetObserver([this](const LineEvent& event) { Seen(event); });
}

WindowLine::~WindowLine() { m_line.SetObserver({}); }

LineRequest WindowLine::Send(Transaction transaction, LineSession::Completion then) {
    transaction.endOnTime = then || transaction.shape == ReplyShape::Echo;
    if (transaction.kind == ReplyKind::MeasureReply)
        transaction.fallbackDecimalPoint = TextToNumber(m_view.Text(Field::txtValue9));
    const bool tool = static_cast<bool>(then);
    Sent sent{transaction.kind, transaction.shape, transaction.frame, transaction.rendering};
    const LineRequest request = m_line.Submit(
        std::move(transaction),
        [this, sent = std::move(sent), then = std::move(then)](const ExchangeResult& result) {
            Ended(sent, result);
            if (then)
                then(result);
        });
    if (tool)
        m_toolRequest = request;
    return request;
}

void WindowLine::Seen(const LineEvent& event) {
    switch (event.kind) {
    case LineEvent::Kind::PortEvent:
        // Every event counts, before its kind is looked at. At the top of the 32-bit range the
        // addition would overflow: that step fails and is skipped, and the count stays.
        if (m_state.ReplyCount < std::numeric_limits<std::int32_t>::max())
            ++m_state.ReplyCount;
        m_view.SetCaption(Label::lblErrCounter, NumberToText(m_state.ReplyCount));
        break;
    case LineEvent::Kind::Starting: {
        // An empty receive log for the reply. A poll shows Busy and logs what it sent; the other
        // requests log first and then send, showing Connected (a write: Busy until its echo
        // tells whether the sensor took it), or NotConnected and nothing sent when the port is
        // closed.
        const Transaction& transaction = *event.request;
        const bool poll = transaction.kind == ReplyKind::MeasureReply;
        const bool busy = poll || transaction.shape == ReplyShape::Echo;
        m_view.SetText(Field::txtState, "");
        if (!poll)
            ShowSendLog(transaction);
        m_view.ShowIndicator(!event.ok ? Indicator::NotConnected
                                       : (busy ? Indicator::Busy : Indicator::Connected));
        break;
    }
    case LineEvent::Kind::Sent:
        if (event.request->kind == ReplyKind::MeasureReply)
            ShowSendLog(*event.request);
        break;
    case LineEvent::Kind::Frame: {
        // Whatever came is logged; only the reply to the transaction on the line changes a
        // field. A reply that comes after its request was given up is still its reply, laid
        // out by its registers.
        const Reception& reception = *event.frame;
        m_view.SetText(Field::txtState, ReceiveLogText(reception.bytes));
        if (reception.late && reception.against && reception.check)
            Answered(reception.against->kind, reception.against->shape, *reception.check,
                     reception.bytes, reception.measurement);
        break;
    }
    }
}

void WindowLine::Ended(const Sent& request, const ExchangeResult& result) {
    switch (result.end) {
    case ExchangeEnd::Answered:
    case ExchangeEnd::Refused:
        Answered(request.kind, request.shape, result.check, result.reply, result.measurement);
        break;
    case ExchangeEnd::TimedOut:
    case ExchangeEnd::Rejected:
        // No echo within the allowance: the write was not carried out as far as the tool can
        // tell.
        if (request.shape == ReplyShape::Echo)
            m_view.ShowIndicator(Indicator::NotConnected);
        break;
    case ExchangeEnd::NotSent:
        // A request that waited when the port changed: below the reply on view, in the form the
        // send log shows it.
        if (!result.why.empty())
            Note("未发送（" + result.why + "）：" + SendLogText(request.frame, request.rendering));
        break;
    case ExchangeEnd::LineLost: break;
    }
}

void WindowLine::ShowSendLog(const Transaction& transaction) {
    m_state.SendText = SendLogText(transaction.frame, transaction.rendering);
    m_view.SetText(Field::txtCommand, m_state.SendText);
}

void WindowLine::Answered(ReplyKind kind, ReplyShape shape, const ReplyCheck& check,
                          const std::vector<std::uint8_t>& reply,
                          const std::optional<Measurement>& measurement) {
    // A refused poll or write did not do what was asked: the lamp says so.
    if (check.verdict == ReplyVerdict::Exception &&
        (kind == ReplyKind::MeasureReply || shape == ReplyShape::Echo)) {
        m_view.ShowIndicator(Indicator::NotConnected);
        return;
    }
    if (check.verdict == ReplyVerdict::Good) {
        switch (kind) {
        case ReplyKind::MeasureReply:
            if (measurement) {
                ShowMeasurement(m_view, *measurement);
                if (m_measurements != nullptr)
                    m_measurements->MeasurementDecoded(*measurement);
            }
            break;
        case ReplyKind::ChangeIdReply: TakeAddress(m_view, reply, kNewAddressByte); break;
        // The address read's reply and a parameter write's echo alike: byte 0.
        case ReplyKind::StationReply: TakeAddress(m_view, reply, kStationAddressByte); break;
        default: break;
        }
    }
    m_view.ShowIndicator(Indicator::Connected);
}
