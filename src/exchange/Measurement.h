#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct Transaction;

// A value as the window shows it: the text, and the number the text stands for.
struct ShownValue {
    double number = 0;
    std::string text;
};

// A checked poll reply, decoded once: the window's fields, the trend, the recorder and every
// other consumer take this, never a field's text.
struct Measurement {
    // When the reply came in: the recording, the companion and the broker all write this one.
    std::chrono::system_clock::time_point at{};
    std::uint8_t address = 0;             // the device that answered
    std::uint8_t firstRegister = 0;       // the number of registers[0], from the request
    std::vector<std::uint16_t> registers; // the reply's registers, in order, as received
    // Register 0 with the decimal point applied; none when the reply does not carry register 0
    // or the decimal point is not 0 to 4.
    std::optional<ShownValue> illuminance;
    // 4 mA plus 16 mA over the display span, for the illuminance; none without an illuminance
    // or when the sensor's span is not known or is zero.
    std::optional<ShownValue> current;

    // The value of register `number`, when the reply carries it.
    std::optional<std::uint16_t> Register(int number) const;
};

// What is known of a sensor besides the reply being decoded: its decimal point and display span
// as last read from it (the window may add the decimal point it shows). Each is none when unknown.
struct SensorSettings {
    std::optional<double> decimalPoint;
    std::optional<std::uint16_t> displayMin;
    std::optional<std::uint16_t> displayMax;
};

// Decodes a poll reply that passed its check against `poll`, the transaction it answers. The
// reply's own registers 7, 8 and 9 come first, then `known`: the illuminance takes the decimal
// point, the reference current the illuminance and the display span.
Measurement DecodeMeasurement(const Transaction& poll, std::span<const std::uint8_t> reply,
                              const SensorSettings& known);

// "#00.00": at least two digits before the point, two after, halves away from zero.
std::string FormatCurrent(double value);
