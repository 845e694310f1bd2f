#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The topics a gateway publishes to, under PREFIX/<gateway>/:
//   <address>/state         one JSON message per decoded poll reply (QoS 1)
//   <address>/availability  "online" / "offline", retained
//   status                  "online" while the publisher runs, "offline" when it stops or,
//                           as its last will, when it dies; retained
//   dropped                 the readings dropped from a full queue since the start, retained
// and, with commands on, for each sensor and parameter (its command line name, as display-max):
//   <address>/<parameter>/set     the commands, which the gateway subscribes to
//   <address>/<parameter>/result  one JSON answer per command (QoS 1, not retained)
//   <address>/<parameter>/state   the value the sensor holds, as polled or read back; retained
// and, for Home Assistant, homeassistant/sensor/<unique id>/config and, with commands on,
// homeassistant/number/<unique id>/config (retained).
class MqttTopics {
public:
    MqttTopics(std::string prefix, std::string gateway);

    std::string State(std::uint8_t address) const;
    std::string Availability(std::uint8_t address) const;
    std::string Status() const;
    std::string Dropped() const;
    // PREFIX/<gateway>/+/state: what a subscriber to every sensor's readings asks for.
    std::string AllStates() const;
    std::string Set(std::uint8_t address, std::string_view parameter) const;
    std::string Result(std::uint8_t address, std::string_view parameter) const;
    std::string ParameterState(std::uint8_t address, std::string_view parameter) const;
    // PREFIX/<gateway>/+/+/set: every set topic of the gateway, those of sensors and parameters
    // it does not know included, so that a command to one of them is answered, not lost.
    std::string AllSets() const;
    // "PREFIX/<gateway>/": what every topic of the gateway starts with.
    const std::string& Base() const { return m_base; }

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
// "<device id>_<key>", the key of the parameter's register (display_max).
std::string NumberUniqueId(const std::string& gateway, std::uint8_t address, int registerNumber);
// homeassistant/number/<unique id>/config
std::string NumberDiscoveryTopic(const std::string& gateway, std::uint8_t address,
                                 int registerNumber);
