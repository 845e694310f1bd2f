#pragma once

#include "exchange/Measurement.h"
#include "mqtt/MqttTopics.h"

#include <QDateTime>

#include <cstdint>
#include <string>

// The texts of availability and of the gateway's status: Home Assistant's defaults.
inline constexpr const char* kOnline = "online";
inline constexpr const char* kOffline = "offline";

// One decoded poll reply as a JSON object: MeasurementJson() (exchange/MeasurementJson.h), the
// keys the companion's read and watch write too: time, address, illuminance_lx, current_ma,
// first_register, registers, then the eight parameters.
std::string StatePayload(const Measurement& measurement);

// {"time":...,"dropped":N}: N readings dropped from a full queue since the publisher started.
std::string DroppedPayload(const QDateTime& time, std::uint64_t dropped);

// A Home Assistant discovery message (MQTT sensor) for one quantity of one sensor: the value
// read from the state message, the sensor's and the gateway's availability (both must be
// online), and a device per gateway and address.
std::string DiscoveryPayload(const MqttTopics& topics, std::uint8_t address, Quantity quantity);
