#include "control/ParameterWrite.h"

#include "control/StationAddress.h"
#include "exchange/Sensor.h"
#include "form/FieldText.h"

#include <cstdint>
#include <optional>

namespace {

constexpr const char* kNotNumber = "你输入的值有误，请输入0-9的数据，不能含字母！";
// Refusals of values and addresses that the request cannot carry. The register takes 0 to 65535;
// negative values go out as their 16-bit two's complement, so -32768 to -1 are the useful ones.
// The message names exactly the values accepted: those that, rounded, lie in -32768..65535.
constexpr const char* kValueOutOfRange = "你输入的值超出范围，应该为-32768到65535!";

} // namespace

void WriteParameter(FormContext& form, int index) {
    FormState& state = form.state;
    FormView& view = form.view;

    // cmdSet has elements 0 to 7 only; another index names no button and does nothing.
    const auto field = txtValue(index + 2);
    if (!cmdSet(index) || !field)
        return;

    const std::string text = view.Text(*field);
    if (!IsNumberText(text)) {
        form.boxes.Show(kNotNumber);
        return;
    }

    // The value and the address are checked before anything changes: a refused request
    // sends nothing and leaves every variable, log and the receive set-up as they were.
    const auto single = TextToSingle(text);
    const auto value = single ? ParameterWord(*single) : std::nullopt;
    if (!value) {
        form.boxes.Show(kValueOutOfRange);
        return;
    }
    // The same whole address 1 to 250 that the poll takes: never the broadcast 0, and "1.6"
    // is no address rather than device 2.
    const auto address = StationAddress(view.Text(Field::txtStationID));
    if (!address) {
        form.boxes.Show(kStationOutOfRange);
        return;
    }

    state.SendText.clear();

    // Register 0x0A01 + index; the sensor echoes the whole 8-byte request.
    form.window.Send(ParameterWriteRequest(PortOf(form.MSComm1), *address, index, *value));
}
