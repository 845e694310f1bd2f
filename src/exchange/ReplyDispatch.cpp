#include "exchange/ReplyDispatch.h"

#include "exchange/MeasureDecoding.h"
#include "form/FieldText.h"
#include "rtu/FrameText.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

// Where each kind of reply carries the device address: an address change's reply in byte 3, an
// address read's reply and a parameter write's echo in byte 0.
constexpr std::size_t kChangeIdAddressByte = 3;
constexpr std::size_t kStationAddressByte = 0;

// Writes the reply's address byte into txtSetID(0), then txtStationID. A byte the event did
// not deliver cannot be read: the step is skipped and both fields keep their texts.
void TakeAddress(FormView& view, const std::vector<std::uint8_t>& bytes, std::size_t at) {
    if (at >= bytes.size())
        return;
    const std::string address = NumberToText(bytes[at]);
    view.SetText(Field::txtSetID0, address);
    view.SetText(Field::txtStationID, address);
}

// Tells the listener, if any, of a decoded poll reply: its registers as received and the two
// values as the window now shows them.
void ReportMeasurement(FormContext& form, const std::vector<std::uint8_t>& bytes) {
    if (form.measurements == nullptr || bytes.size() < 3)
        return;
    Measurement measurement;
    measurement.address = bytes[0];
    const std::size_t end = std::min<std::size_t>(bytes.size(), 3 + std::size_t{bytes[2]});
    for (std::size_t i = 3; i + 1 < end; i += 2)
        measurement.registers.push_back(static_cast<std::uint16_t>(bytes[i] << 8 | bytes[i + 1]));
    measurement.illuminance = form.view.Text(Field::txtValue0);
    measurement.current = form.view.Text(Field::txtValue1);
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

    view.SetText(Field::txtState, ReceiveLogText(bytes));

    // Replies are trusted: no CRC, address, function code or length is checked.
    switch (state.PendingReply) {
    case ReplyKind::MeasureReply:
        DecodeMeasureReply(form, bytes);
        ReportMeasurement(form, bytes);
        break;
    case ReplyKind::ChangeIdReply: TakeAddress(view, bytes, kChangeIdAddressByte); break;
    case ReplyKind::StationReply: TakeAddress(view, bytes, kStationAddressByte); break;
    default: // 0 before the first request, or any other value: no kind-specific handling
        break;
    }

    // Whatever the kind.
    view.ShowIndicator(Indicator::Connected);
}
