#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

class FormView;
struct Transaction;

// A value as the window shows it: the text, and the number the text stands for.
struct ShownValue {
    double number = 0;
    std::string text;
};

// A checked poll reply, decoded once: the window's fields, the trend, the recorder and every
// other consumer take this, never a field's text.
struct Measurement {
    std::uint8_t address = 0;             // the device that answered
    std::uint8_t firstRegister = 0;       // the number of registers[0], from the request
    std::vector<std::uint16_t> registers; // the reply's registers, in order, as received
    // Register 0 with the decimal point applied; none when the reply does not carry register 0
    // or the decimal point is not 0 to 4.
    std::optional<ShownValue> illuminance;
    // 4 mA plus 16 mA over the display span, for the illuminance; none unless the reply carries
    // registers 0, 7 and 8 and the span is not zero.
    std::optional<ShownValue> current;

    // The value of register `number`, when the reply carries it.
    std::optional<std::uint16_t> Register(int number) const;
};

// Decodes a poll reply that passed its check against `poll`, the transaction it answers. The
// illuminance takes the decimal point of register 9 when the reply carries it, else
// `shownDecimalPoint` (what the window shows).
Measurement DecodeMeasurement(const Transaction& poll, std::span<const std::uint8_t> reply,
                              std::optional<double> shownDecimalPoint);

// Shows a measurement: register n in txtValue(n), the illuminance in txtValue(0) and the current
// in txtValue(1). A field whose value the measurement does not carry keeps its text.
void ShowMeasurement(FormView& view, const Measurement& measurement);

// "#00.00": at least two digits before the point, two after, halves away from zero.
std::string FormatCurrent(double value);
