#pragma once

#include "exchange/Transaction.h"
#include "rtu/Frames.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// The sensor's vocabulary and the four requests it understands, made from plain values: the
// window's click handlers (after their field checks), the bus scan and the companion all build
// their requests here. The byte-level constants (addresses, function codes) are in rtu/Frames.h,
// where the frames and the reply checks need them.

// The sensor's ten registers as the command line names them, beside the window's captions. The
// eight parameters (registers 2 to 9) are written at 0x0A01 + register - 2; their ranges are the
// ones the window's rows name.
struct SensorRegister {
    int number;
    std::string_view name;    // the command line's name: write NAME, profiles, tables
                              // (the JSON and CSV keys: RegisterKey(), OutputKeys.h)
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
inline constexpr int kDisplayMinRegister = 7;
inline constexpr int kDisplayMaxRegister = 8;
inline constexpr int kDecimalPointRegister = 9;
inline constexpr int kSensorRegisterCount = 10;
inline constexpr int kParameterCount = 8;
// Parameter 0 (the window's first 设置) is register 2.
inline constexpr int kFirstParameterRegister = 2;

const std::array<SensorRegister, kSensorRegisterCount>& SensorRegisters();
const SensorRegister* FindRegister(std::string_view name);

// What a register may hold, and so what a write may send: a negative value goes out as its 16-bit
// two's complement, as the window sends it.
inline constexpr int kLowestValue = -32768;
inline constexpr int kHighestValue = 65535;

// The register word a parameter write sends for `value`: single precision, a negative value plus
// 65536, then the nearest whole number with halves to even. None unless the value, rounded, is
// -32768 to 65535 (below, the two's complement would wrap into the positive values).
std::optional<std::uint16_t> ParameterWord(float value);

// How a poll goes out: the 9 bytes the sensor is used to, or the standard 8-byte read for a bus
// shared with devices that frame by length.
enum class PollFraming { Sensor, Standard };

// A read of `count` registers from `first`.
Transaction PollRequest(const LinePort& port, std::uint8_t address, std::uint8_t function,
                        std::uint8_t first, std::uint8_t count, PollFraming framing,
                        PollSource source = PollSource::Click);
// The standard read with the read function: what the companion and the scan send.
Transaction ReadRequest(const LinePort& port, std::uint8_t address, std::uint8_t first,
                        std::uint8_t count);
// Parameter `index` 0 to 7 (register 2 + index) set to `word`.
Transaction ParameterWriteRequest(const LinePort& port, std::uint8_t address, int index,
                                  std::uint16_t word);
// The request to 250 that a lone sensor answers from its own address.
Transaction AddressReadRequest(const LinePort& port);
// The sensor at `present` takes the address `next`.
Transaction AddressChangeRequest(const LinePort& port, std::uint8_t present, std::uint8_t next);
