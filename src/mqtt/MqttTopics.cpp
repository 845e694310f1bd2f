/*
 * Builds the MQTT topic strings for one gateway and its sensors, and the ids and topics used for
 * Home Assistant discovery. Each topic method appends its suffix to m_base, which the constructor
 * joins once from prefix and gateway. The free functions build their ids from the gateway name and
 * a sensor address.
 */
#include "mqtt/MqttTopics.h"

#include "exchange/OutputKeys.h"

#include <utility>

// m_base ends in '/': prefix "p" and gateway "g" give "p/g/", so State(3) returns "p/g/3/state".
MqttTopics::MqttTopics(std::string prefix, std::string gateway)
    : m_base(std::move(prefix) + '/' + gateway + '/'), m_gateway(std::move(gateway)) {}

std::string MqttTopics::State(std::uint8_t address) const {
    return m_base + std::to_string(address) + "/state";
}

std::string MqttTopics::Availability(std::uint8_t address) const {
    return m_base + std::to_string(address) + "/availability";
}

std::string MqttTopics::Status() const { return m_base + "status"; }

std::string MqttTopics::Dropped() const { return m_base + "dropped"; }

// '+' matches exactly one topic level, so this filter matches the state topic of any address, but
// not the parameter state topics, which have one more level.
std::string MqttTopics::AllStates() const { return m_base + "+/state"; }

std::string MqttTopics::Set(std::uint8_t address, std::string_view parameter) const {
    return m_base + std::to_string(address) + '/' + std::string(parameter) + "/set";
}

std::string MqttTopics::Result(std::uint8_t address, std::string_view parameter) const {
    return m_base + std::to_string(address) + '/' + std::string(parameter) + "/result";
}

std::string MqttTopics::ParameterState(std::uint8_t address, std::string_view parameter) const {
    return m_base + std::to_string(address) + '/' + std::string(parameter) + "/state";
}

// Matches the set topic of any address and parameter; these are the topics subscribed to when
// commands are on.
std::string MqttTopics::AllSets() const { return m_base + "+/+/set"; }

// Any character other than an ASCII letter, digit, '_' or '-' becomes '_'. For example, gateway
// "my gw.1" with address 7 gives "px95r72_my_gw_1_7".
std::string DeviceId(const std::string& gateway, std::uint8_t address) {
    std::string id = "px95r72_";
    for (const char c : gateway) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '_' || c == '-';
        id += allowed ? c : '_';
    }
    return id + '_' + std::to_string(address);
}

std::string UniqueId(const std::string& gateway, std::uint8_t address, Quantity quantity) {
    // Any quantity other than Illuminance takes the "_current" suffix.
    return DeviceId(gateway, address) +
           (quantity == Quantity::Illuminance ? "_illuminance" : "_current");
}

std::string DiscoveryTopic(const std::string& gateway, std::uint8_t address, Quantity quantity) {
    return std::string(kDiscoveryPrefix) + "/sensor/" + UniqueId(gateway, address, quantity) +
           "/config";
}

std::string NumberUniqueId(const std::string& gateway, std::uint8_t address, int registerNumber) {
    return DeviceId(gateway, address) + '_' + std::string(RegisterKey(registerNumber));
}

std::string NumberDiscoveryTopic(const std::string& gateway, std::uint8_t address,
                                 int registerNumber) {
    return std::string(kDiscoveryPrefix) + "/number/" +
           NumberUniqueId(gateway, address, registerNumber) + "/config";
}
