#pragma once

#include <cstdint>
#include <string>

// The topics a gateway publishes to, under PREFIX/<gateway>/:
//   <address>/state         one JSON message per decoded poll reply (QoS 1)
//   <address>/availability  "online" / "offline", retained
//   status                  "online" while the publisher runs, "offline" when it stops or,
//                           as its last will, when it dies; retained
//   dropped                 the readings dropped from a full queue since the start, retained
// and, for Home Assistant, homeassistant/sensor/<unique id>/config (retained).
class MqttTopics {
public:
    MqttTopics(std::string prefix, std::string gateway);

    std::string State(std::uint8_t address) const;
    std::string Availability(std::uint8_t address) const;
    std::string Status() const;
    std::string Dropped() const;
    // PREFIX/<gateway>/+/state: what a subscriber to every sensor's readings asks for.
    std::string AllStates() const;

    const std::string& Gateway() const { return m_gateway; }

private:
    std::string m_base; // PREFIX/<gateway>/
    std::string m_gateway;
};

// Home Assistant reads its discovery topics from here unless set otherwise.
inline constexpr const char* kDiscoveryPrefix = "homeassistant";

enum class Quantity { Illuminance, Current };

// "px95r72_<gateway>_<address>": the device's identifier in Home Assistant, unique per gateway
// and address. Home Assistant takes only letters, digits, '_' and '-' in discovery topics; any
// other character of the gateway's name becomes '_'.
std::string DeviceId(const std::string& gateway, std::uint8_t address);
// "<device id>_illuminance" or "<device id>_current".
std::string UniqueId(const std::string& gateway, std::uint8_t address, Quantity quantity);
// homeassistant/sensor/<unique id>/config
std::string DiscoveryTopic(const std::string& gateway, std::uint8_t address, Quantity quantity);
