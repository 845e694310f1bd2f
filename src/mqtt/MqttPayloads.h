#pragma once

#include "exchange/Measurement.h"
#include "exchange/Sensor.h"
#include "mqtt/MqttCommand.h"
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

// A Home Assistant discovery message (MQTT number) for one parameter of one sensor: its range
// from the register table, whole steps, a box to type into, among the device's configuration;
// commands to its set topic, its state from its state topic, the availability of the sensors'
// entities.
std::string NumberDiscoveryPayload(const MqttTopics& topics, std::uint8_t address,
                                   const SensorRegister& parameter);

// The answer to a command: {"time":...,"address":2,"parameter":"display-max","value":"25000",
// "result":"applied","reason":null,"read_back":25000}. The address is null for a topic level
// that names no sensor of the gateway; the reason null for applied and already so; read_back
// null unless the sensor was read to hold the parameter.
std::string ResultPayload(const QDateTime& time, const CheckedCommand& command,
                          const CommandAnswer& answer);
