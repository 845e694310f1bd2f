#pragma once

#include <optional>
#include <string>
#include <string_view>

// Where the broker is: mqtt://HOST[:PORT] (plain TCP, port 1883 unless given) or
// mqtts://HOST[:PORT] (TLS, port 8883 unless given), the scheme in any case. An IPv6 address
// goes in brackets, mqtt://[::1]:1883, as in any URL.
struct BrokerUrl {
    std::string host;
    int port = 0;
    bool tls = false;

    bool operator==(const BrokerUrl&) const = default;
};

inline constexpr int kMqttPort = 1883;
inline constexpr int kMqttsPort = 8883;

// None for anything else: another scheme, what ParseHostPort() refuses (no host, a port that is
// not 1 to 65535, a path), user information ("user:pass@", which belongs in the options, never
// in the URL).
std::optional<BrokerUrl> ParseBrokerUrl(std::string_view text);
