#include "control/AddressChange.h"

#include "exchange/Sensor.h"
#include "form/FieldText.h"

#include <cstdint>

namespace {

constexpr const char* kOldNotNumber = "你输入的原设备地址格式有误!";
constexpr const char* kNewNotNumber = "你输入的目标设备地址格式有误!";
constexpr const char* kZeroAddress = "请指定正确的设备地址，正确值范围为1-250";
// The new address above 250, and a new address that passed the checks but does not fit the
// request's byte (a negative one).
constexpr const char* kAddressOutOfRange = "请指定正确的设备地址，正确值范围为1-250!";
// The old address has no upper bound of 250 (251 to 255 pass): one that does not fit the
// request's byte, negative or 256 and more, is refused with the range it really has.
constexpr const char* kOldAddressOutOfRange = "请指定正确的原设备地址，正确值范围为1-255!";

constexpr double kMaxNewAddress = kHighestBusAddress;

} // namespace

void ReadAddress(FormContext& form) {
    // No checks: the request never uses the MODBUS fields.
    form.state.SendText.clear();

    // FA 03 00 00 00 01 91 81, answered by a 7-byte one-register reply from the device's own
    // address.
    form.window.Send(AddressReadRequest(PortOf(form.MSComm1)));
}

void ChangeAddress(FormContext& form) {
    FormState& state = form.state;
    FormView& view = form.view;

    const std::string oldText = view.Text(Field::txtSetID0);
    const std::string newText = view.Text(Field::txtSetID1);

    if (!IsNumberText(oldText)) {
        form.boxes.Show(kOldNotNumber);
        return;
    }
    if (!IsNumberText(newText)) {
        form.boxes.Show(kNewNotNumber);
        return;
    }

    // Both rounded down: 2.9 is 2, 0.5 is 0.
    state.SendText.clear();
    const auto oldNumber = TextToNumber(oldText);
    const auto newNumber = TextToNumber(newText);
    if (!oldNumber || !newNumber) { // cannot happen after IsNumberText
        form.boxes.Show(kOldNotNumber);
        return;
    }
    const double oldAddress = FloorNumber(*oldNumber);
    const double newAddress = FloorNumber(*newNumber);
    if (oldAddress == 0 || newAddress == 0) {
        form.boxes.Show(kZeroAddress);
        return;
    }

    // Only the new address has an upper bound; old 251 to 255 pass.
    if (newAddress > kMaxNewAddress) {
        form.boxes.Show(kAddressOutOfRange);
        return;
    }

    // Addresses that passed but do not fit a byte are refused before anything else changes,
    // the old one first.
    const auto oldByte = FloorByte(oldText);
    if (!oldByte) {
        form.boxes.Show(kOldAddressOutOfRange);
        return;
    }
    const auto newByte = FloorByte(newText);
    if (!newByte) {
        form.boxes.Show(kAddressOutOfRange);
        return;
    }

    // Sent to the old address: write register 0x0B00 with the new one.
    form.window.Send(AddressChangeRequest(PortOf(form.MSComm1), *oldByte, *newByte));
}
