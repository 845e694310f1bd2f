#include "serial/TcpAddress.h"

#include "serial/HostPort.h"

namespace {

constexpr std::string_view kScheme = "tcp";

} // namespace

bool IsTcpDevice(std::string_view device) { return AfterScheme(device, kScheme).has_value(); }

std::optional<TcpAddress> ParseTcpAddress(std::string_view device) {
    const auto rest = AfterScheme(device, kScheme);
    if (!rest)
        return std::nullopt;
    // A device server has no port of its own to fall back on.
    const auto parsed = ParseHostPort(*rest);
    if (!parsed || !parsed->port)
        return std::nullopt;
    return TcpAddress{parsed->host, *parsed->port};
}
