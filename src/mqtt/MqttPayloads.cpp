/*
 * Builds the JSON texts the publisher sends: a reading's state, the count of dropped readings,
 * Home Assistant discovery messages for a sensor's quantities and for its parameters as numbers,
 * and the answer to a command. Each is chained on JsonObject and JsonArray and ends with Text().
 * Both kinds of discovery message share Availability() and Device(), so all entities of one sensor
 * come under one device and share the same availability. Every topic comes from MqttTopics, so the
 * discovery messages point at the very state and set topics the publisher uses.
 */
#include "mqtt/MqttPayloads.h"

#include "exchange/IsoTime.h"
#include "exchange/JsonWriter.h"
#include "exchange/MeasurementJson.h"
#include "exchange/OutputKeys.h"

std::string StatePayload(const Measurement& measurement) {
    return MeasurementJson(measurement).Text();
}

std::string DroppedPayload(const QDateTime& time, std::uint64_t dropped) {
    return JsonObject()
        .String(keys::kTime, IsoTime(time))
        .Integer(keys::kDropped, static_cast<std::int64_t>(dropped))
        .Text();
}

namespace {

// Both the sensor's and the gateway's availability, for every entity of the sensor.
JsonArray Availability(const MqttTopics& topics, std::uint8_t address) {
    // Two entries; with "availability_mode" "all", which both discovery payloads set, an entity is
    // available only while the sensor's topic and the gateway's status both read online.
    return JsonArray()
        .Object(JsonObject().String("topic", topics.Availability(address)))
        .Object(JsonObject().String("topic", topics.Status()));
}

// One device per gateway and address, for the sensor's entities to come under.
JsonObject Device(const MqttTopics& topics, std::uint8_t address) {
    const std::string& gateway = topics.Gateway();
    // The identifier is the same for both quantities and all numbers of one address on one
    // gateway, so they group under one device; address 2 on gateway "lab" is named "PX95R72 2 on
    // lab".
    return JsonObject()
        .Array("identifiers", JsonArray().String(DeviceId(gateway, address)))
        .String("name", "PX95R72 " + std::to_string(address) + " on " + gateway)
        .String("model", "PX95R72");
}

} // namespace

std::string DiscoveryPayload(const MqttTopics& topics, std::uint8_t address, Quantity quantity) {
    const bool illuminance = quantity == Quantity::Illuminance;
    const std::string& gateway = topics.Gateway();
    // A null value (a reply without it) renders as "None", which Home Assistant takes as an
    // unknown state rather than an error.
    const std::string_view key = illuminance ? keys::kIlluminance : keys::kCurrent;
    return JsonObject()
        .String("name", illuminance ? "Illuminance" : "Reference current")
        .String("unique_id", UniqueId(gateway, address, quantity))
        .String("state_topic", topics.State(address))
        .String("value_template", "{{ value_json." + std::string(key) + " }}")
        .String("unit_of_measurement", illuminance ? "lx" : "mA")
        .String("device_class", illuminance ? "illuminance" : "current")
        .String("state_class", "measurement")
        .Array("availability", Availability(topics, address))
        .String("availability_mode", "all")
        .Object("device", Device(topics, address))
        .Text();
}

std::string NumberDiscoveryPayload(const MqttTopics& topics, std::uint8_t address,
                                   const SensorRegister& parameter) {
    // The parameter must have both lowest and highest set: they are dereferenced unchecked for
    // "min" and "max".
    return JsonObject()
        .String("name", parameter.name)
        .String("unique_id", NumberUniqueId(topics.Gateway(), address, parameter.number))
        .String("command_topic", topics.Set(address, parameter.name))
        .String("state_topic", topics.ParameterState(address, parameter.name))
        .Integer("min", *parameter.lowest)
        .Integer("max", *parameter.highest)
        .Integer("step", 1)
        // A slider over 0 to 50000 would send a value at every drag: a box sends one, typed.
        .String("mode", "box")
        .String("entity_category", "config")
        // Never retained: the gateway acts on no retained command.
        .Bool("retain", false)
        .Integer("qos", 1)
        .Array("availability", Availability(topics, address))
        .String("availability_mode", "all")
        .Object("device", Device(topics, address))
        .Text();
}

std::string ResultPayload(const QDateTime& time, const CheckedCommand& command,
                          const CommandAnswer& answer) {
    JsonObject result;
    result.String(keys::kTime, IsoTime(time));
    // Null when the topic's address level named no sensor of the list.
    result.Integer(keys::kAddress,
                   command.address ? std::optional<std::int64_t>(*command.address) : std::nullopt);
    // The register's name once the level matched a parameter; otherwise the level as given
    // (escaped), so a refused command still shows what was asked.
    result.String(keys::kParameter, command.parameter != nullptr
                                        ? std::string(command.parameter->name)
                                        : command.parameterLevel);
    result.String(keys::kValue, command.value);
    result.String(keys::kResult, ResultName(answer.result));
    // An empty reason, as for applied and already_so, is written as null, not as "".
    if (answer.reason.empty())
        result.Null(keys::kReason);
    else
        result.String(keys::kReason, answer.reason);
    // Null unless the sensor was read to hold the parameter.
    result.Integer(keys::kReadBack,
                   answer.readBack ? std::optional<std::int64_t>(*answer.readBack) : std::nullopt);
    return result.Text();
}
