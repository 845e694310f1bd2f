#include "mqtt/BrokerUrl.h"

#include <charconv>

namespace {

constexpr std::string_view kPlain = "mqtt://";
constexpr std::string_view kTls = "mqtts://";
constexpr int kMaxPort = 65535;

std::optional<int> Port(std::string_view text) {
    int port = 0;
    const auto end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, port);
    if (text.empty() || ec != std::errc() || ptr != end || port < 1 || port > kMaxPort)
        return std::nullopt;
    return port;
}

} // namespace

std::optional<BrokerUrl> ParseBrokerUrl(std::string_view text) {
    BrokerUrl url;
    if (text.starts_with(kTls)) {
        url.tls = true;
        text.remove_prefix(kTls.size());
    } else if (text.starts_with(kPlain)) {
        text.remove_prefix(kPlain.size());
    } else {
        return std::nullopt;
    }
    url.port = url.tls ? kMqttsPort : kMqttPort;

    std::string_view host;
    std::string_view rest;
    if (text.starts_with('[')) {
        const auto close = text.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = text.substr(1, close - 1);
        rest = text.substr(close + 1);
        if (host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos)
            return std::nullopt;
    } else {
        const auto colon = text.find(':');
        host = text.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view{} : text.substr(colon);
    }
    if (host.empty() || host.find_first_of("/@?#[] ") != std::string_view::npos)
        return std::nullopt;
    if (!rest.empty()) {
        if (rest.front() != ':')
            return std::nullopt;
        const auto port = Port(rest.substr(1));
        if (!port)
            return std::nullopt;
        url.port = *port;
    }
    url.host = std::string(host);
    return url;
}
