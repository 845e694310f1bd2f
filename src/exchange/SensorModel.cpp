#include "exchange/SensorModel.h"

#include "exchange/Sensor.h"

void SensorModel::Take(int port, const Measurement& measurement) {
    auto& registers = m_sensors[{port, measurement.address}];
    for (std::size_t i = 0; i < measurement.registers.size(); ++i)
        registers[measurement.firstRegister + static_cast<int>(i)] =
            Value{measurement.registers[i], measurement.at};
}

void SensorModel::Take(int port, std::uint8_t address, int number, std::uint16_t value, Time at) {
    m_sensors[{port, address}][number] = Value{value, at};
}

std::optional<SensorModel::Value> SensorModel::Register(int port, std::uint8_t address,
                                                        int number) const {
    const auto sensor = m_sensors.find({port, address});
    if (sensor == m_sensors.end())
        return std::nullopt;
    const auto found = sensor->second.find(number);
    if (found == sensor->second.end())
        return std::nullopt;
    return found->second;
}

SensorSettings SensorModel::Settings(int port, std::uint8_t address) const {
    const auto value = [&](int number) -> std::optional<std::uint16_t> {
        if (const auto known = Register(port, address, number))
            return known->value;
        return std::nullopt;
    };
    SensorSettings settings;
    if (const auto point = value(kDecimalPointRegister))
        settings.decimalPoint = *point;
    settings.displayMin = value(kDisplayMinRegister);
    settings.displayMax = value(kDisplayMaxRegister);
    return settings;
}
