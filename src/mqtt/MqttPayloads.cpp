#include "mqtt/MqttPayloads.h"

#include "exchange/IsoTime.h"
#include "exchange/JsonString.h"

#include <array>
#include <charconv>

namespace {

// The shortest decimal that reads back as the same double: the shown 1234.5 stays 1234.5 and
// the current 4.66 (the double nearest it) prints as 4.66.
std::string Number(double value) {
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

std::string Field(const char* key, const std::string& json) { return JsonString(key) + ':' + json; }

} // namespace

std::string StatePayload(const Measurement& measurement) {
    std::string registers = "[";
    for (std::size_t i = 0; i < measurement.registers.size(); ++i) {
        if (i > 0)
            registers += ',';
        registers += std::to_string(measurement.registers[i]);
    }
    registers += ']';
    const auto value = [](const std::optional<ShownValue>& shown) {
        return shown ? Number(shown->number) : std::string("null");
    };
    return '{' + Field("time", JsonString(IsoTime(measurement.at))) + ',' +
           Field("address", std::to_string(measurement.address)) + ',' +
           Field("illuminance_lx", value(measurement.illuminance)) + ',' +
           Field("current_ma", value(measurement.current)) + ',' +
           Field("first_register", std::to_string(measurement.firstRegister)) + ',' +
           Field("registers", registers) + '}';
}

std::string DroppedPayload(const QDateTime& time, std::uint64_t dropped) {
    return '{' + Field("time", JsonString(IsoTime(time))) + ',' +
           Field("dropped", std::to_string(dropped)) + '}';
}

std::string DiscoveryPayload(const MqttTopics& topics, std::uint8_t address, Quantity quantity) {
    const bool illuminance = quantity == Quantity::Illuminance;
    const std::string& gateway = topics.Gateway();
    const std::string availability =
        '[' + ('{' + Field("topic", JsonString(topics.Availability(address))) + '}') + ',' +
        ('{' + Field("topic", JsonString(topics.Status())) + '}') + ']';
    const std::string device =
        '{' + Field("identifiers", '[' + JsonString(DeviceId(gateway, address)) + ']') + ',' +
        Field("name", JsonString("PX95R72 " + std::to_string(address) + " on " + gateway)) + ',' +
        Field("model", JsonString("PX95R72")) + '}';
    // A null value (a reply without it) renders as "None", which Home Assistant takes as an
    // unknown state rather than an error.
    const char* key = illuminance ? "illuminance_lx" : "current_ma";
    return '{' + Field("name", JsonString(illuminance ? "Illuminance" : "Reference current")) +
           ',' + Field("unique_id", JsonString(UniqueId(gateway, address, quantity))) + ',' +
           Field("state_topic", JsonString(topics.State(address))) + ',' +
           Field("value_template", JsonString(std::string("{{ value_json.") + key + " }}")) + ',' +
           Field("unit_of_measurement", JsonString(illuminance ? "lx" : "mA")) + ',' +
           Field("device_class", JsonString(illuminance ? "illuminance" : "current")) + ',' +
           Field("state_class", JsonString("measurement")) + ',' +
           Field("availability", availability) + ',' +
           Field("availability_mode", JsonString("all")) + ',' + Field("device", device) + '}';
}
