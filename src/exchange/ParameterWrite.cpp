#include "exchange/ParameterWrite.h"

#include "exchange/Line.h"
#include "exchange/Transaction.h"

#include "form/FieldText.h"
#include "rtu/Frames.h"

#include <cstdint>
#include <optional>

namespace {

constexpr const char* kNotNumber = "你输入的值有误，请输入0-9的数据，不能含字母！";
// Refusals of values and addresses that the request cannot carry. The register takes 0 to 65535;
// negative values go out as their 16-bit two's complement, so -32768 to -1 are the useful ones.
// The message names exactly the values accepted: those that, rounded, lie in -32768..65535.
constexpr const char* kValueOutOfRange = "你输入的值超出范围，应该为-32768到65535!";

// A negative value goes out as its 16-bit two's complement: -1 gives 65535.
constexpr double kTwosComplement = 65536;
constexpr std::int32_t kValueMin = -32768;
constexpr std::int32_t kRegisterMax = 65535;

struct RegisterBytes {
    std::uint8_t high;
    std::uint8_t low;
};

// No value unless the text, in single precision and rounded with halves to even, is a whole
// number from -32768 to 65535. Below -32768 the two's complement would wrap into the positive
// values (-40000 would go out as 63 C0), so those are refused with the rest.
//
// An accepted value is encoded by the value rule: single precision, negatives plus 65536, then
// the nearest integer with halves to even.
std::optional<RegisterBytes> RegisterValue(const std::string& text) {
    auto v = TextToSingle(text);
    if (!v)
        return std::nullopt;
    const auto rounded = NumberToInt32(static_cast<double>(*v));
    if (!rounded || *rounded < kValueMin || *rounded > kRegisterMax)
        return std::nullopt;
    if (*v < 0) {
        v = NumberToSingle(static_cast<double>(*v) + kTwosComplement);
        if (!v)
            return std::nullopt;
    }
    auto n = NumberToInt32(static_cast<double>(*v));
    if (!n)
        return std::nullopt;
    // A negative value just below 0 comes to 65536 after the adjustment, one past the register;
    // it goes out as its own rounded value: -0.3 as 0, -0.5001 as -1 (FF FF).
    if (*n > kRegisterMax)
        n = *rounded < 0 ? *rounded + static_cast<std::int32_t>(kTwosComplement) : *rounded;
    // n / 256 toward zero and its remainder, both 0..255 for n in 0..65535.
    return RegisterBytes{static_cast<std::uint8_t>(*n / 256), static_cast<std::uint8_t>(*n % 256)};
}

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
    const auto value = RegisterValue(text);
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
    const RequestBytes frame = ParameterWriteFrame(*address, static_cast<std::uint8_t>(index + 1),
                                                   value->high, value->low);
    Submit(form, WriteTransaction(form.MSComm1, frame));
}
