// The HOST[:PORT] of the device server's tcp:// and of the broker's mqtt:// and mqtts://.

#include "serial/HostPort.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct HostPortCase {
    const char* text;
    std::optional<HostPort> parsed; // none: refused
};

class HostPortCases : public ::testing::TestWithParam<HostPortCase> {};

// The has_value check is an ASSERT so that a mismatch stops the case before c.parsed or parsed is
// dereferenced below.
TEST_P(HostPortCases, Parse) {
    const HostPortCase& c = GetParam();
    const auto parsed = ParseHostPort(c.text);
    ASSERT_EQ(parsed.has_value(), c.parsed.has_value()) << c.text;
    if (parsed) {
        EXPECT_EQ(parsed->host, c.parsed->host) << c.text;
        EXPECT_EQ(parsed->port, c.parsed->port) << c.text;
    }
}

// Accepted: a bare host with no port, HOST:PORT, and bracketed IPv6 with the brackets dropped and
// its letter case kept ("FE80::1"). Leading zeros still read as decimal, so "h:01883" gives 1883.
// Refused: ports outside 1 to 65535 however many digits they have, signs, blanks and anything
// after the port.
INSTANTIATE_TEST_SUITE_P(
    HostPort, HostPortCases,
    ::testing::Values(
        HostPortCase{"broker", HostPort{"broker", std::nullopt}},
        HostPortCase{"moxa-line3.local:502", HostPort{"moxa-line3.local", 502}},
        HostPortCase{"192.168.1.50:4001", HostPort{"192.168.1.50", 4001}},
        HostPortCase{"h:1", HostPort{"h", 1}}, HostPortCase{"h:65535", HostPort{"h", 65535}},
        HostPortCase{"h:01883", HostPort{"h", 1883}},
        HostPortCase{"[fe80::1]", HostPort{"fe80::1", std::nullopt}},
        HostPortCase{"[FE80::1]:502", HostPort{"FE80::1", 502}},
        HostPortCase{"[::ffff:192.0.2.1]:1", HostPort{"::ffff:192.0.2.1", 1}},
        // No host, or a port that is not 1 to 65535 in plain digits.
        HostPortCase{"", std::nullopt}, HostPortCase{":502", std::nullopt},
        HostPortCase{"h:", std::nullopt}, HostPortCase{"h:0", std::nullopt},
        HostPortCase{"h:65536", std::nullopt}, HostPortCase{"h:4294967297", std::nullopt},
        HostPortCase{"h:+1", std::nullopt}, HostPortCase{"h:-1", std::nullopt},
        HostPortCase{"h: 1", std::nullopt}, HostPortCase{"h:1 ", std::nullopt},
        HostPortCase{"h:18a3", std::nullopt}, HostPortCase{"h:1:2", std::nullopt},
        // A path, user information, a query, a blank: no part of a peer's address.
        HostPortCase{"h/", std::nullopt}, HostPortCase{"h:1/", std::nullopt},
        HostPortCase{"h/x:1", std::nullopt}, HostPortCase{"user@h", std::nullopt},
        HostPortCase{"user:secret@h", std::nullopt}, HostPortCase{"h?x", std::nullopt},
        HostPortCase{"h#x", std::nullopt}, HostPortCase{"a b", std::nullopt},
        HostPortCase{"h]:1", std::nullopt},
        // IPv6 only in brackets, and brackets only around IPv6.
        HostPortCase{"fe80::1", std::nullopt}, HostPortCase{"fe80::1:502", std::nullopt},
        HostPortCase{"[fe80::1]502", std::nullopt}, HostPortCase{"[fe80::1", std::nullopt},
        HostPortCase{"[fe80::1]:", std::nullopt}, HostPortCase{"[::1]:1:2", std::nullopt},
        HostPortCase{"[]", std::nullopt}, HostPortCase{"[]:1", std::nullopt},
        HostPortCase{"[host]:1", std::nullopt}, HostPortCase{"[1234]:1", std::nullopt}));

TEST(HostPort, TheSchemeIsMatchedInAnyCase) {
    struct Case {
        const char* text;
        std::optional<std::string> rest; // none: another scheme
    };
    for (const Case& c :
         {Case{"tcp://h:1", "h:1"}, Case{"TCP://h:1", "h:1"}, Case{"tCp://", ""},
          Case{"tcp:/h:1", std::nullopt}, Case{"tcp:h:1", std::nullopt},
          Case{"tcpx://h", std::nullopt}, Case{"udp://h:1", std::nullopt},
          Case{"/dev/tcp/h/1", std::nullopt}, Case{"tc", std::nullopt}, Case{"", std::nullopt}}) {
        const auto rest = AfterScheme(c.text, "tcp");
        ASSERT_EQ(rest.has_value(), c.rest.has_value()) << c.text;
        if (rest) {
            EXPECT_EQ(*rest, *c.rest) << c.text;
        }
    }
}

} // namespace
