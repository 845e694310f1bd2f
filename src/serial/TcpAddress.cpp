#include "serial/TcpAddress.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace {

constexpr std::string_view kScheme = "tcp://";

} // namespace

bool IsTcpDevice(std::string_view device) {
    if (device.size() < kScheme.size())
        return false;
    return std::equal(kScheme.begin(), kScheme.end(), device.begin(), [](char a, char b) {
        return a == std::tolower(static_cast<unsigned char>(b));
    });
}

std::optional<TcpAddress> ParseTcpAddress(std::string_view device) {
    if (!IsTcpDevice(device))
        return std::nullopt;
    std::string_view rest = device.substr(kScheme.size());

    std::string_view host;
    if (rest.starts_with('[')) {
        const auto close = rest.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = rest.substr(1, close - 1);
        rest.remove_prefix(close + 1);
        if (!rest.starts_with(':'))
            return std::nullopt;
    } else {
        // A bare IPv6 address would be ambiguous: it needs its brackets.
        const auto colon = rest.find(':');
        if (colon == std::string_view::npos || rest.find(':', colon + 1) != std::string_view::npos)
            return std::nullopt;
        host = rest.substr(0, colon);
        rest.remove_prefix(colon);
    }
    rest.remove_prefix(1); // the colon before the port
    if (host.empty() || host.find_first_of(" /@?#") != std::string_view::npos)
        return std::nullopt;

    unsigned port = 0;
    const char* first = rest.data();
    const char* last = first + rest.size();
    const auto [end, ec] = std::from_chars(first, last, port);
    if (ec != std::errc() || end != last || port < 1 || port > 65535)
        return std::nullopt;
    return TcpAddress{std::string(host), static_cast<std::uint16_t>(port)};
}
