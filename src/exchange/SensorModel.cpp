/*
 * Keeps, per port and bus address, the last value and time of each of the sensor's ten registers,
 * filled from decoded polls and confirmed writes. Both Take overloads store values, and Register
 * and Settings read them back. A sensor's entry is created on its first Take and nothing here
 * removes it.
 */
#include "exchange/SensorModel.h"

namespace {

bool IsSensorRegister(int number) { return number >= 0 && number < kSensorRegisterCount; }

} // namespace

void SensorModel::Take(int port, const Measurement& measurement) {
    // operator[] creates an empty register set for a sensor that is heard from for the first time.
    Registers& registers = m_sensors[{port, measurement.address}];
    // Example: firstRegister 8 with three words stores registers 8 and 9, and drops the third
    // word, which would be register 10.
    for (std::size_t i = 0; i < measurement.registers.size(); ++i) {
        const int number = measurement.firstRegister + static_cast<int>(i);
        if (IsSensorRegister(number))
            registers[static_cast<std::size_t>(number)] =
                Value{measurement.registers[i], measurement.at};
    }
}

void SensorModel::Take(int port, std::uint8_t address, int number, std::uint16_t value, Time at) {
    if (IsSensorRegister(number))
        m_sensors[{port, address}][static_cast<std::size_t>(number)] = Value{value, at};
}

// None for an unknown sensor or a register number outside 0 to 9, and also when the sensor is
// known but that register was never taken.
std::optional<SensorModel::Value> SensorModel::Register(int port, std::uint8_t address,
                                                        int number) const {
    const auto sensor = m_sensors.find({port, address});
    if (sensor == m_sensors.end() || !IsSensorRegister(number))
        return std::nullopt;
    return sensor->second[static_cast<std::size_t>(number)];
}

SensorSettings SensorModel::Settings(int port, std::uint8_t address) const {
    SensorSettings settings;
    const auto sensor = m_sensors.find({port, address});
    if (sensor == m_sensors.end())
        return settings;
    const auto value = [&](int number) -> std::optional<std::uint16_t> {
        if (const auto& known = sensor->second[static_cast<std::size_t>(number)])
            return known->value;
        return std::nullopt;
    };
    // The decimal point replaces SensorSettings' default only when it is known; an unknown display
    // span stays none.
    if (const auto point = value(kDecimalPointRegister))
        settings.decimalPoint = *point;
    settings.displayMin = value(kDisplayMinRegister);
    settings.displayMax = value(kDisplayMaxRegister);
    return settings;
}
