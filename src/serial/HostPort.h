#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The HOST[:PORT] of a URL, as the device "tcp://HOST:PORT" and the broker "mqtt://HOST[:PORT]"
// name their peer.
struct HostPort {
    std::string host; // a name or an address; an IPv6 address without its brackets
    std::optional<std::uint16_t> port;

    bool operator==(const HostPort&) const = default;
};

// What follows "SCHEME://" when `text` starts with it; the scheme in any case, as in any URL.
// None for another scheme.
std::optional<std::string_view> AfterScheme(std::string_view text, std::string_view scheme);

// "host", "host:502", "[fe80::1]", "[fe80::1]:502". None for an empty host, a host with a blank,
// '/', '@', '?', '#' or a bracket in it (a path, user information, a query: nothing a peer's
// address has), an IPv6 address without its brackets or brackets around anything else, a port
// that is not 1 to 65535 in decimal digits, or anything after the port.
std::optional<HostPort> ParseHostPort(std::string_view text);
