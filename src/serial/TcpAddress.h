#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A line reached over TCP: a serial device server in transparent mode, "tcp://HOST:PORT", whose
// connection carries the RTU frames as they are; or a MODBUS TCP gateway,
// "modbus-tcp://HOST[:PORT]", which takes each request with an MBAP header in place of the
// address and the CRC and passes it on to the device named by the unit identifier.

// What travels in the connection.
enum class TcpFraming {
    Rtu,  // the bytes of the serial line
    Mbap, // MODBUS TCP
};

struct TcpAddress {
    std::string host; // a name or an address; an IPv6 address without its brackets
    std::uint16_t port = 0;
    TcpFraming framing = TcpFraming::Rtu;
};

// Whether `device` names a TCP link of either kind ("tcp://" or "modbus-tcp://", in any case):
// such a device is never opened as a file, even when the rest is malformed, and it is connected
// to again when the connection is lost.
bool IsTcpDevice(std::string_view device);
// Whether `device` names a MODBUS TCP gateway ("modbus-tcp://" in any case).
bool IsModbusTcpDevice(std::string_view device);

// "tcp://192.168.1.50:4001" -> {"192.168.1.50", 4001}; "tcp://[fe80::1]:502" for IPv6; a device
// server has no port of its own to fall back on. "modbus-tcp://192.168.1.60" -> port 502, the
// port MODBUS TCP servers listen on. None for what ParseHostPort() refuses.
std::optional<TcpAddress> ParseTcpAddress(std::string_view device);
