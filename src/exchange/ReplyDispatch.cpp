#include "exchange/ReplyDispatch.h"

#include "exchange/Measurement.h"
#include "form/FieldText.h"
#include "rtu/FrameText.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

// The address read's reply carries the device's address in byte 0; an address change's echo
// carries the new address in byte 5, the low byte of the value written.
constexpr std::size_t kStationAddressByte = 0;
constexpr std::size_t kNewAddressByte = 5;

// Writes the reply's address byte into txtSetID(0), then txtStationID.
void TakeAddress(FormView& view, const std::vector<std::uint8_t>& bytes, std::size_t at) {
    const std::string address = NumberToText(bytes.at(at));
    view.SetText(Field::txtSetID0, address);
    view.SetText(Field::txtStationID, address);
}

// A poll's reply, decoded once, shown, and handed to the listener.
void TakeMeasurement(FormContext& form, const Transaction& poll,
                     const std::vector<std::uint8_t>& bytes) {
    const Measurement measurement =
        DecodeMeasurement(poll, bytes, TextToNumber(form.view.Text(Field::txtValue9)));
    ShowMeasurement(form.view, measurement);
    if (form.measurements != nullptr)
        form.measurements->MeasurementDecoded(measurement);
}

} // namespace

void HandleOnComm(FormContext& form) {
    FormState& state = form.state;
    FormView& view = form.view;
    CommControl& comm = form.MSComm1;

    // Every event counts, before its kind is looked at. At the top of the 32-bit range the
    // addition would overflow: that step fails and is skipped, and the count stays.
    if (state.ReplyCount < std::numeric_limits<std::int32_t>::max())
        ++state.ReplyCount;
    view.SetCaption(Label::lblErrCounter, NumberToText(state.ReplyCount));

    // The device went away and the port has been closed: nothing that waits can go out on it.
    if (comm.CommEvent() == kCommEventLineLost) {
        EndTransactions(form, "串口已断开");
        return;
    }
    // Only receive events go further.
    if (comm.CommEvent() != kCommEventReceive)
        return;

    // A receive event raised before a request cleared the buffer finds nothing waiting: nothing
    // to log, nothing to dispatch, and the indicator stays as the request left it.
    if (comm.InBufferCount() == 0)
        return;

    // Every waiting byte, then drop whatever came in between.
    const std::vector<std::uint8_t> bytes = comm.Input();
    comm.SetInBufferCount(0);
    if (bytes.empty())
        return;
    LineHeard(form);

    view.SetText(Field::txtState, ReceiveLogText(bytes));

    // Only the reply to the transaction on the line changes a field: anything else (another
    // device, a bad CRC, a cut or misaligned frame, a second copy of a reply already taken, bytes
    // when nothing was sent) is shown in the log above and changes nothing, not even the lamp.
    if (!form.line.awaited) {
        if (form.replies != nullptr)
            form.replies->FrameUnawaited(bytes);
        return;
    }
    // The late reply to a request given up before this one went out, even later than it was
    // waited for: it is no answer to this one, however well it matches.
    if (TooSoonForAwaited(form, bytes.size())) {
        if (form.replies != nullptr)
            form.replies->FrameUnawaited(bytes);
        return;
    }
    const ReplyCheck check = CheckReply(*form.line.awaited, bytes);
    if (form.replies != nullptr)
        form.replies->ReplyChecked(*form.line.awaited, bytes, check);
    if (check.verdict != ReplyVerdict::Good && check.verdict != ReplyVerdict::Exception)
        return;

    // The sensor answered, with what was asked for or with a refusal the log shows.
    const Transaction answered = *form.line.awaited;
    ReplyEnded(form);
    // A refused poll or write did not do what was asked: the lamp says so.
    if (check.verdict == ReplyVerdict::Exception &&
        (answered.kind == ReplyKind::MeasureReply || answered.shape == ReplyShape::Echo)) {
        view.ShowIndicator(Indicator::NotConnected);
        return;
    }
    if (check.verdict == ReplyVerdict::Good) {
        switch (answered.kind) {
        case ReplyKind::MeasureReply: TakeMeasurement(form, answered, bytes); break;
        case ReplyKind::ChangeIdReply: TakeAddress(view, bytes, kNewAddressByte); break;
        // The address read's reply and a parameter write's echo alike: byte 0.
        case ReplyKind::StationReply: TakeAddress(view, bytes, kStationAddressByte); break;
        default: break;
        }
    }
    view.ShowIndicator(Indicator::Connected);
}
