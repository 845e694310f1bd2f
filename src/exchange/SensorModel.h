#pragma once

#include "exchange/Measurement.h"
#include "exchange/Sensor.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

// What the line has learned of each sensor: per port and address, its ten registers as last
// decoded from checked replies and the parameters its echoes confirmed, each with when. A reply
// that omits a register is decoded with that sensor's last value of it, never with another's.
class SensorModel {
public:
    using Time = std::chrono::system_clock::time_point;
    struct Value {
        std::uint16_t value = 0;
        Time at{};
    };

    // A decoded poll reply: each of its registers, at the measurement's time.
    void Take(int port, const Measurement& measurement);
    // A register the sensor confirmed by echoing its write.
    void Take(int port, std::uint8_t address, int number, std::uint16_t value, Time at);

    std::optional<Value> Register(int port, std::uint8_t address, int number) const;
    // The decimal point and the display span last known of the sensor.
    SensorSettings Settings(int port, std::uint8_t address) const;

private:
    // Registers the sensor does not have (a read past register 9) are not kept.
    using Registers = std::array<std::optional<Value>, kSensorRegisterCount>;
    std::map<std::pair<int, std::uint8_t>, Registers> m_sensors;
};
