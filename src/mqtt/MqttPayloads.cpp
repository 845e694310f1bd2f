#include "mqtt/MqttPayloads.h"

#include <array>
#include <charconv>
#include <cstdio>

namespace {

// A JSON string: quotes, backslashes and control characters escaped; other UTF-8 as it is.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                std::array<char, 8> escaped{};
                std::snprintf(escaped.data(), escaped.size(), "\\u%04x", c);
                out += escaped.data();
            } else {
                out += c;
            }
        }
    }
    return out + '"';
}

// The shortest decimal that reads back as the same double: the shown 1234.5 stays 1234.5 and
// the current 4.66 (the double nearest it) prints as 4.66.
std::string Number(double value) {
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

std::string Field(const char* key, const std::string& json) { return Quoted(key) + ':' + json; }

} // namespace

std::string StatePayload(const QDateTime& time, const Measurement& measurement) {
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
    return '{' + Field("time", Quoted(IsoTime(time))) + ',' +
           Field("address", std::to_string(measurement.address)) + ',' +
           Field("illuminance_lx", value(measurement.illuminance)) + ',' +
           Field("current_ma", value(measurement.current)) + ',' +
           Field("first_register", std::to_string(measurement.firstRegister)) + ',' +
           Field("registers", registers) + '}';
}

std::string DroppedPayload(const QDateTime& time, std::uint64_t dropped) {
    return '{' + Field("time", Quoted(IsoTime(time))) + ',' +
           Field("dropped", std::to_string(dropped)) + '}';
}

std::string DiscoveryPayload(const MqttTopics& topics, std::uint8_t address, Quantity quantity) {
    const bool illuminance = quantity == Quantity::Illuminance;
    const std::string& gateway = topics.Gateway();
    const std::string availability =
        '[' + ('{' + Field("topic", Quoted(topics.Availability(address))) + '}') + ',' +
        ('{' + Field("topic", Quoted(topics.Status())) + '}') + ']';
    const std::string device =
        '{' + Field("identifiers", '[' + Quoted(DeviceId(gateway, address)) + ']') + ',' +
        Field("name", Quoted("PX95R72 " + std::to_string(address) + " on " + gateway)) + ',' +
        Field("model", Quoted("PX95R72")) + '}';
    // A null value (a reply without it) renders as "None", which Home Assistant takes as an
    // unknown state rather than an error.
    const char* key = illuminance ? "illuminance_lx" : "current_ma";
    return '{' + Field("name", Quoted(illuminance ? "Illuminance" : "Reference current")) + ',' +
           Field("unique_id", Quoted(UniqueId(gateway, address, quantity))) + ',' +
           Field("state_topic", Quoted(topics.State(address))) + ',' +
           Field("value_template", Quoted(std::string("{{ value_json.") + key + " }}")) + ',' +
           Field("unit_of_measurement", Quoted(illuminance ? "lx" : "mA")) + ',' +
           Field("device_class", Quoted(illuminance ? "illuminance" : "current")) + ',' +
           Field("state_class", Quoted("measurement")) + ',' + Field("availability", availability) +
           ',' + Field("availability_mode", Quoted("all")) + ',' + Field("device", device) + '}';
}
