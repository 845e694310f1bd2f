#include "exchange/ReplyDispatch.h"

#include "exchange/LinePacing.h"
#include "exchange/MeasureDecoding.h"
#include "form/FieldText.h"
#include "rtu/FrameText.h"
#include "rtu/Frames.h"
#include "rtu/ReplyCheck.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

// The address read's reply carries the device's address in byte 0; an address change's echo
// carries the new address in byte 5, the low byte of the value written.
constexpr std::size_t kStationAddressByte = 0;
constexpr std::size_t kNewAddressByte = 5;
constexpr std::uint8_t kWriteSingleRegister = 6;

// A write's echo is the request itself; a read's reply carries registers.
bool SentAWrite(const FormState& state) {
    return state.SentRequest.size() > 1 && state.SentRequest[1] == kWriteSingleRegister;
}

// The reply measured against the request that is waiting for it. Bytes when nothing was asked
// answer nothing.
ReplyCheck CheckPendingReply(const FormState& state, const std::vector<std::uint8_t>& bytes) {
    switch (state.PendingReply) {
    case ReplyKind::MeasureReply: return CheckReadReply(state.SentRequest, bytes);
    case ReplyKind::ChangeIdReply: return CheckEcho(state.SentRequest, bytes);
    case ReplyKind::StationReply:
        return SentAWrite(state) ? CheckEcho(state.SentRequest, bytes) : CheckAddressReply(bytes);
    default: return {ReplyVerdict::WrongReply};
    }
}

// Writes the reply's address byte into txtSetID(0), then txtStationID.
void TakeAddress(FormView& view, const std::vector<std::uint8_t>& bytes, std::size_t at) {
    const std::string address = NumberToText(bytes.at(at));
    view.SetText(Field::txtSetID0, address);
    view.SetText(Field::txtStationID, address);
}

// Tells the listener, if any, of a decoded poll reply: its registers as received and the two
// values as the window now shows them.
void ReportMeasurement(FormContext& form, const std::vector<std::uint8_t>& bytes) {
    if (form.measurements == nullptr)
        return;
    Measurement measurement;
    measurement.address = bytes[0];
    // A checked reply: byte 2 counts the data bytes that follow, the CRC after them.
    for (std::size_t i = 3; i + 1 < 3 + std::size_t{bytes[2]}; i += 2)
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
    LineHeard(form);

    view.SetText(Field::txtState, ReceiveLogText(bytes));

    // Only the reply to the request just sent changes a field: anything else (another device,
    // a bad CRC, a cut or misaligned frame, bytes nobody asked for) is shown in the log above
    // and changes nothing, not even the lamp.
    const ReplyCheck check = CheckPendingReply(state, bytes);
    if (check.verdict == ReplyVerdict::Good) {
        switch (state.PendingReply) {
        case ReplyKind::MeasureReply:
            DecodeMeasureReply(form, bytes);
            ReportMeasurement(form, bytes);
            break;
        case ReplyKind::ChangeIdReply: TakeAddress(view, bytes, kNewAddressByte); break;
        case ReplyKind::StationReply: TakeAddress(view, bytes, kStationAddressByte); break;
        default: break;
        }
    }
    if (check.verdict == ReplyVerdict::Good || check.verdict == ReplyVerdict::Exception) {
        // The sensor answered, with what was asked for or with a refusal the log shows.
        ReplyEnded(form);
        view.ShowIndicator(Indicator::Connected);
    }
}
