/*
 * Recognises the two TCP device schemes and parses either into a host, a port and a framing. The
 * gateway scheme gives MBAP framing and falls back to kMbapDefaultPort when no port is given. The
 * device-server scheme gives RTU framing and needs its port written out.
 */
#include "serial/TcpAddress.h"

#include "serial/HostPort.h"

#include "rtu/Mbap.h"

namespace {

constexpr std::string_view kDeviceServerScheme = "tcp";
constexpr std::string_view kGatewayScheme = "modbus-tcp";

} // namespace

bool IsTcpDevice(std::string_view device) {
    return AfterScheme(device, kDeviceServerScheme).has_value() || IsModbusTcpDevice(device);
}

bool IsModbusTcpDevice(std::string_view device) {
    return AfterScheme(device, kGatewayScheme).has_value();
}

std::optional<TcpAddress> ParseTcpAddress(std::string_view device) {
    if (const auto rest = AfterScheme(device, kGatewayScheme)) {
        const auto parsed = ParseHostPort(*rest);
        if (!parsed)
            return std::nullopt;
        return TcpAddress{parsed->host, parsed->port.value_or(kMbapDefaultPort), TcpFraming::Mbap};
    }
    const auto rest = AfterScheme(device, kDeviceServerScheme);
    if (!rest)
        return std::nullopt;
    const auto parsed = ParseHostPort(*rest);
    // A device server has no default port, so a missing port refuses the whole device rather than
    // filling one in.
    if (!parsed || !parsed->port)
        return std::nullopt;
    return TcpAddress{parsed->host, *parsed->port, TcpFraming::Rtu};
}
