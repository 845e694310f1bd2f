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

std::string DiscoveryPayload(const MqttTopics& topics, std::uint8_t address, Quantity quantity) {
    const bool illuminance = quantity == Quantity::Illuminance;
    const std::string& gateway = topics.Gateway();
    const JsonArray availability =
        JsonArray()
            .Object(JsonObject().String("topic", topics.Availability(address)))
            .Object(JsonObject().String("topic", topics.Status()));
    const JsonObject device =
        JsonObject()
            .Array("identifiers", JsonArray().String(DeviceId(gateway, address)))
            .String("name", "PX95R72 " + std::to_string(address) + " on " + gateway)
            .String("model", "PX95R72");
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
        .Array("availability", availability)
        .String("availability_mode", "all")
        .Object("device", device)
        .Text();
}
