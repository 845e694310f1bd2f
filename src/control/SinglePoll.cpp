#include "control/SinglePoll.h"

#include "control/StationAddress.h"
#include "exchange/Sensor.h"
#include "form/FieldText.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

struct FieldCheck {
    Field field;
    std::string_view message;
};

// Tested in this order; the first field that is no number shows its message and ends the poll.
constexpr std::array<FieldCheck, 4> kFieldChecks{{
    {Field::txtStationID, "你输入的设备地址格式有误!"},
    {Field::txtFunID, "你输入的功能码格式有误!"},
    {Field::txtDataLength, "你输入的数据长度格式有误!"},
    {Field::txtStartID, "你输入的起始地址格式有误!"},
}};

// Only the upper bound is tested, although the message names 1-9: 10 passes, and so do 0 and
// negative counts.
constexpr double kMaxRegisterCount = kSensorRegisterCount;
constexpr std::string_view kCountMessage = "你输入的数据长度格式有误,正确的值应该为1-9!";
constexpr std::string_view kPortClosedMessage = "打开串口出错，请确定串口是否已被占用";

// A byte whose conversion fails is skipped and stays 0x00, as in the zero-filled frame.
std::uint8_t ByteOrZero(std::optional<std::uint8_t> byte) { return byte.value_or(0); }

} // namespace

void SinglePoll(FormContext& form, PollSource source) {
    FormState& state = form.state;
    FormView& view = form.view;
    CommControl& comm = form.MSComm1;

    state.SendText.clear();

    // Field checks, in their order.
    for (const FieldCheck& check : kFieldChecks) {
        if (!IsNumberText(view.Text(check.field))) {
            form.boxes.Show(std::string(check.message));
            return;
        }
    }

    // Register count upper bound. The text passed IsNumberText, so it reads as a number.
    if (const auto count = TextToNumber(view.Text(Field::txtDataLength));
        count && FloorNumber(*count) > kMaxRegisterCount) {
        form.boxes.Show(std::string(kCountMessage));
        return;
    }

    // Only a whole address that names one device on the bus: an address that does not convert
    // would go out as 0, a broadcast.
    const auto station = StationAddress(view.Text(Field::txtStationID));
    if (!station) {
        form.boxes.Show(kStationOutOfRange);
        return;
    }

    // Count the attempt. The counters only ever hold whole numbers the handlers wrote; if one
    // were unreadable the step would be skipped and the caption kept.
    if (const auto attempts = TextToNumber(view.Caption(Label::lblCounter)))
        view.SetCaption(Label::lblCounter, NumberToText(*attempts + 1));

    // From here on a step that fails is skipped and the next one runs.

    // Closed port: one message, an empty receive log, the red lamp, and ticks stop polling.
    if (!comm.PortOpen()) {
        view.SetText(Field::txtState, "");
        form.boxes.Show(std::string(kPortClosedMessage));
        view.ShowIndicator(Indicator::NotConnected);
        state.PollEnabled = false;
        return;
    }

    // The first register and the count are floored, the function code rounded.
    const std::uint8_t function = ByteOrZero(TextToByte(view.Text(Field::txtFunID)));
    const std::uint8_t first = ByteOrZero(FloorByte(view.Text(Field::txtStartID)));
    const std::uint8_t count = ByteOrZero(FloorByte(view.Text(Field::txtDataLength)));
    form.window.Send(PollRequest(PortOf(comm), *station, function, first, count,
                                 form.standardPoll ? PollFraming::Standard : PollFraming::Sensor,
                                 source));
}
