#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// The sensor's ten registers as the command line names them, beside the window's captions. The
// eight parameters (registers 2 to 9) are written at 0x0A01 + register - 2; their ranges are the
// ones the window's rows name.
struct SensorRegister {
    int number;
    std::string_view name;    // the command line's name: write NAME, JSON keys, tables
    std::string_view caption; // the window's caption of the row
    std::string_view unit;    // empty for plain numbers
    // A parameter's range; none for the two measured registers.
    std::optional<int> lowest;
    std::optional<int> highest;

    bool Writable() const { return lowest.has_value(); }
    // The parameter byte of the write request: 1 for register 2 (0x0A01) to 8 for register 9.
    std::uint8_t Parameter() const { return static_cast<std::uint8_t>(number - 1); }
};

inline constexpr int kIlluminanceRegister = 0;
inline constexpr int kCurrentRegister = 1;
inline constexpr int kSensorRegisterCount = 10;

const std::array<SensorRegister, kSensorRegisterCount>& SensorRegisters();
const SensorRegister* FindRegister(std::string_view name);

// What a register may hold, and so what a write may send: a negative value goes out as its 16-bit
// two's complement, as the window sends it.
inline constexpr int kLowestValue = -32768;
inline constexpr int kHighestValue = 65535;
