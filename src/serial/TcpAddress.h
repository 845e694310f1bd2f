#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A serial device server reached over TCP in transparent mode: the device "tcp://HOST:PORT".

struct TcpAddress {
    std::string host; // a name or an address; an IPv6 address without its brackets
    std::uint16_t port = 0;
};

// Whether `device` names a TCP link at all ("tcp://" in any case): such a device is never opened
// as a file, even when the rest is malformed.
bool IsTcpDevice(std::string_view device);

// "tcp://192.168.1.50:4001" -> {"192.168.1.50", 4001}; "tcp://[fe80::1]:502" for IPv6. None
// without a port, and for what ParseHostPort() refuses.
std::optional<TcpAddress> ParseTcpAddress(std::string_view device);
