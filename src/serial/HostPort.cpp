#include "serial/HostPort.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace {

constexpr unsigned kMaxPort = 65535;

// The parse must reach the end of the text, so "502x" fails; from_chars takes no sign or blank, so
// "+502" and " 502" fail too.
std::optional<std::uint16_t> Port(std::string_view text) {
    unsigned port = 0;
    const char* last = text.data() + text.size();
    const auto [end, ec] = std::from_chars(text.data(), last, port);
    if (text.empty() || ec != std::errc() || end != last || port < 1 || port > kMaxPort)
        return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

bool LooksLikeIpv6(std::string_view text) {
    return text.find(':') != std::string_view::npos &&
           text.find_first_not_of("0123456789abcdefABCDEF:.") == std::string_view::npos;
}

} // namespace

std::optional<std::string_view> AfterScheme(std::string_view text, std::string_view scheme) {
    constexpr std::string_view kSeparator = "://";
    // This check comes first so that std::equal never reads past the end of `text`.
    if (text.size() < scheme.size() + kSeparator.size())
        return std::nullopt;
    const auto sameLetter = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    };
    if (!std::equal(scheme.begin(), scheme.end(), text.begin(), sameLetter) ||
        text.substr(scheme.size(), kSeparator.size()) != kSeparator)
        return std::nullopt;
    // The result views `text` and is valid only as long as that text is.
    return text.substr(scheme.size() + kSeparator.size());
}

std::optional<HostPort> ParseHostPort(std::string_view text) {
    std::string_view host;
    std::string_view rest;
    if (text.starts_with('[')) {
        const auto close = text.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        // "[fe80::1]:502" gives close 8, host "fe80::1" and rest ":502".
        host = text.substr(1, close - 1);
        rest = text.substr(close + 1);
        if (!LooksLikeIpv6(host))
            return std::nullopt;
    } else {
        // A bare IPv6 address would be ambiguous: its last group would read as the port.
        const auto colon = text.find(':');
        host = text.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view{} : text.substr(colon);
        // Without brackets, "fe80::1" splits into host "fe80" and rest "::1", and its port ":1"
        // then fails.
        if (host.find_first_of(" /@?#[]") != std::string_view::npos)
            return std::nullopt;
    }
    if (host.empty())
        return std::nullopt;

    HostPort parsed{std::string(host), std::nullopt};
    if (rest.empty())
        return parsed;
    // Only the bracketed branch can leave a rest that does not start with a colon, as in "[::1]x".
    if (!rest.starts_with(':'))
        return std::nullopt;
    parsed.port = Port(rest.substr(1));
    if (!parsed.port)
        return std::nullopt;
    return parsed;
}
