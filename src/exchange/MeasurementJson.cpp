/*
 * Turns a decoded reading into JSON: MeasurementJson writes the reply's time and address, then
 * AddReading adds the values, the register list and one key per parameter register, with null
 * wherever a null measurement or an absent value leaves nothing to write.
 */
#include "exchange/MeasurementJson.h"

#include "exchange/IsoTime.h"
#include "exchange/OutputKeys.h"
#include "exchange/Sensor.h"

void AddReading(JsonObject& object, const Measurement* measurement) {
    // Only the number of a shown value is written, not its text; an absent value becomes null.
    const auto shown = [](const std::optional<ShownValue>& value) {
        return value ? std::optional<double>(value->number) : std::nullopt;
    };
    if (measurement == nullptr) {
        object.Null(keys::kIlluminance)
            .Null(keys::kCurrent)
            .Null(keys::kFirstRegister)
            .Null(keys::kRegisters);
    } else {
        JsonArray registers;
        for (const std::uint16_t value : measurement->registers)
            registers.Integer(value);
        object.Number(keys::kIlluminance, shown(measurement->illuminance))
            .Number(keys::kCurrent, shown(measurement->current))
            .Integer(keys::kFirstRegister, measurement->firstRegister)
            .Array(keys::kRegisters, registers);
    }
    // Runs even with a null measurement, so every parameter key is written, as null when no
    // register value is there.
    for (int number = kFirstParameterRegister; number < kSensorRegisterCount; ++number) {
        const auto value = measurement != nullptr ? measurement->Register(number) : std::nullopt;
        object.Integer(RegisterKey(number),
                       value ? std::optional<std::int64_t>(*value) : std::nullopt);
    }
}

JsonObject MeasurementJson(const Measurement& measurement) {
    JsonObject object;
    object.String(keys::kTime, IsoTime(measurement.at))
        .Integer(keys::kAddress, measurement.address);
    AddReading(object, &measurement);
    return object;
}
