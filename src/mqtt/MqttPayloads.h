#pragma once

#include "exchange/Measurement.h"
#include "mqtt/MqttTopics.h"

#include <QDateTime>

#include <cstdint>
#include <string>

// The texts of availability and of the gateway's status: Home Assistant's defaults.
inline constexpr const char* kOnline = "online";
inline constexpr const char* kOffline = "offline";

// One decoded poll reply as a JSON object, keys in this order:
//   time            IsoTime() of the reply (measurement.at)
//   address         the device that answered, 1 to 250
//   illuminance_lx  the illuminance as shown (decimal point applied), null when the reply
//                   did not carry it
//   current_ma      the reference current in mA to the hundredth, as shown; null when the reply
//                   did not let it be computed (registers 0, 7 and 8 needed)
//   first_register  the number of the first register polled
//   registers       the reply's registers as received, in order
std::string StatePayload(const Measurement& measurement);

// {"time":...,"dropped":N}: N readings dropped from a full queue since the publisher started.
std::string DroppedPayload(const QDateTime& time, std::uint64_t dropped);

// A Home Assistant discovery message (MQTT sensor) for one quantity of one sensor: the value
// read from the state message, the sensor's and the gateway's availability (both must be
// online), and a device per gateway and address.
std::string DiscoveryPayload(const MqttTopics& topics, std::uint8_t address, Quantity quantity);
