#include "mqtt/BrokerUrl.h"

#include "serial/HostPort.h"

std::optional<BrokerUrl> ParseBrokerUrl(std::string_view text) {
    BrokerUrl url;
    std::optional<std::string_view> rest = AfterScheme(text, "mqtts");
    url.tls = rest.has_value();
    if (!rest)
        rest = AfterScheme(text, "mqtt");
    if (!rest)
        return std::nullopt;
    // User information and a path are refused here too: '@' and '/' are no part of a host.
    const auto parsed = ParseHostPort(*rest);
    if (!parsed)
        return std::nullopt;
    url.host = parsed->host;
    url.port = parsed->port.value_or(url.tls ? kMqttsPort : kMqttPort);
    return url;
}
