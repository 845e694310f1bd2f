/*
 * Checks that ParseBrokerUrl accepts exactly the broker URLs in a fixed table, and that
 * CheckOptions names what makes a set of options unusable. For the options tests, Good() is the
 * shared baseline. Each case copies it, breaks one rule and expects CheckOptions's message to
 * contain a given word. An empty message means the options are accepted. The host-derived
 * DefaultGateway is checked against the same rules.
 */
#include "mqtt/BrokerUrl.h"
#include "mqtt/MqttOptions.h"

#include <gtest/gtest.h>

namespace {

// One table row: the input text and the parse result it must give, where nullopt means
// ParseBrokerUrl must refuse the text.
struct UrlCase {
    const char* text;
    std::optional<BrokerUrl> url; // none: refused
};

class BrokerUrlCases : public ::testing::TestWithParam<UrlCase> {};

TEST_P(BrokerUrlCases, Parse) {
    const UrlCase& c = GetParam();
    const auto url = ParseBrokerUrl(c.text);
    // The presence check is an ASSERT so that a mismatch ends the case before an empty optional is
    // dereferenced; streaming c.text names the failing input, since a parameterized case is
    // otherwise reported only by its index.
    ASSERT_EQ(url.has_value(), c.url.has_value()) << c.text;
    if (url) {
        EXPECT_EQ(*url, *c.url) << c.text;
    }
}

// Without a port the default is 1883 for mqtt and 8883 for mqtts. Ports 1 to 65535 are taken,
// while 0, 65536, an empty port, a sign or a non-digit are refused. An IPv6 literal must be
// bracketed, and the brackets are dropped from the host. A bracketed name, unbracketed colons, any
// path, query or user part, and a missing host are all refused.
INSTANTIATE_TEST_SUITE_P(
    BrokerUrl, BrokerUrlCases,
    ::testing::Values(
        UrlCase{"mqtt://broker", BrokerUrl{"broker", 1883, false}},
        UrlCase{"mqtts://broker.example.org", BrokerUrl{"broker.example.org", 8883, true}},
        UrlCase{"mqtt://192.168.1.5:1884", BrokerUrl{"192.168.1.5", 1884, false}},
        UrlCase{"mqtts://h:1", BrokerUrl{"h", 1, true}},
        UrlCase{"mqtt://h:65535", BrokerUrl{"h", 65535, false}},
        UrlCase{"mqtt://[::1]:1883", BrokerUrl{"::1", 1883, false}},
        UrlCase{"mqtts://[fe80::1]", BrokerUrl{"fe80::1", 8883, true}},
        // A URL's scheme is read in any case; the host is kept as given.
        UrlCase{"MQTT://Broker", BrokerUrl{"Broker", 1883, false}},
        UrlCase{"MqttS://h:1884", BrokerUrl{"h", 1884, true}},
        UrlCase{"tcp://broker:1883", std::nullopt}, UrlCase{"mqtt:/broker", std::nullopt},
        UrlCase{"mqtts:broker", std::nullopt}, UrlCase{"mqttx://broker", std::nullopt},
        UrlCase{"broker", std::nullopt}, UrlCase{"mqtt://", std::nullopt},
        UrlCase{"mqtt://:1883", std::nullopt}, UrlCase{"mqtt://h:", std::nullopt},
        UrlCase{"mqtt://h:0", std::nullopt}, UrlCase{"mqtt://h:65536", std::nullopt},
        UrlCase{"mqtt://h:18a3", std::nullopt}, UrlCase{"mqtt://h:-1", std::nullopt},
        UrlCase{"mqtt://h/", std::nullopt}, UrlCase{"mqtt://h:1883/topic", std::nullopt},
        UrlCase{"mqtt://user:secret@h", std::nullopt}, UrlCase{"mqtt://user@h", std::nullopt},
        UrlCase{"mqtt://h?x=1", std::nullopt}, UrlCase{"mqtt://[::1", std::nullopt},
        UrlCase{"mqtt://[::1]1883", std::nullopt}, UrlCase{"mqtt://[host]:1883", std::nullopt},
        UrlCase{"mqtt://::1:1883", std::nullopt}));

// The smallest options CheckOptions accepts: a broker and a gateway, with every other field left
// at its default, as the test's first expectation confirms.
MqttOptions Good() {
    MqttOptions options;
    options.broker = BrokerUrl{"broker", 1883, false};
    options.gateway = "gw1";
    return options;
}

TEST(MqttOptions, WhatCannotBeUsedIsNamed) {
    EXPECT_EQ(CheckOptions(Good()), "");
    // named is only a substring of the message, so a case fails only if the message stops
    // mentioning the broken field.
    struct Case {
        const char* what;
        void (*change)(MqttOptions&);
        const char* named; // a word of the message
    };
    for (const Case& c : {
             // The prefix must be non-empty, have no slash at either end, no empty level and no +
             // or # wildcard; "$SYS" is refused with a message that mentions "$".
             Case{"empty prefix", [](MqttOptions& o) { o.prefix = ""; }, "prefix"},
             Case{"leading /", [](MqttOptions& o) { o.prefix = "/px"; }, "prefix"},
             Case{"trailing /", [](MqttOptions& o) { o.prefix = "px/"; }, "prefix"},
             Case{"empty level", [](MqttOptions& o) { o.prefix = "a//b"; }, "prefix"},
             Case{"wildcard +", [](MqttOptions& o) { o.prefix = "a/+"; }, "prefix"},
             Case{"wildcard #", [](MqttOptions& o) { o.prefix = "#"; }, "prefix"},
             Case{"the broker's own", [](MqttOptions& o) { o.prefix = "$SYS"; }, "$"},
             Case{"gateway of two levels", [](MqttOptions& o) { o.gateway = "a/b"; }, "gateway"},
             Case{"gateway wildcard", [](MqttOptions& o) { o.gateway = "gw+"; }, "gateway"},
             Case{"no gateway", [](MqttOptions& o) { o.gateway = ""; }, "gateway"},
             Case{"gateway with NUL", [](MqttOptions& o) { o.gateway = std::string("g\0w", 3); },
                  "gateway"},
             Case{"gateway not UTF-8", [](MqttOptions& o) { o.gateway = "gw\xFE"; }, "not UTF-8"},
             Case{"gateway with a control character", [](MqttOptions& o) { o.gateway = "g\x7Fw"; },
                  "U+007F"},
             Case{"prefix not UTF-8", [](MqttOptions& o) { o.prefix = "a/\x80"; }, "prefix"},
             Case{"topics too long", [](MqttOptions& o) { o.gateway.assign(65535, 'g'); }, "65535"},
             Case{"discovery topics too long",
                  [](MqttOptions& o) {
                      // A gateway of 65500 bytes passes when discovery is off, but with discovery
                      // on the longer discovery topics exceed the 65535 limit the message quotes,
                      // while 65535 bytes is already too long without it.
                      o.haDiscovery = true;
                      o.gateway.assign(65500, 'g');
                  },
                  "65535"},
             Case{"no host", [](MqttOptions& o) { o.broker.host = ""; }, "broker"},
             Case{"password alone", [](MqttOptions& o) { o.password = "pw"; }, "user"},
             Case{"CA without TLS", [](MqttOptions& o) { o.caFile = "/ca.pem"; }, "mqtts"},
             Case{"no queue", [](MqttOptions& o) { o.queueBound = 0; }, "queue"},
             Case{"keep-alive", [](MqttOptions& o) { o.keepAliveSeconds = 4; }, "keep-alive"},
         }) {
        // A fresh copy for each case, so one case's change cannot leak into the next.
        MqttOptions options = Good();
        c.change(options);
        // CheckOptions is called again in the failure message so that the full text is shown when
        // the word is missing.
        EXPECT_NE(CheckOptions(options).find(c.named), std::string::npos)
            << c.what << ": " << CheckOptions(options);
    }
    // Each rule that ties two fields together is met at once here: a password with a user, and a
    // CA file with a TLS broker. A multi-level prefix is allowed as well.
    MqttOptions fine = Good();
    fine.prefix = "site1/light";
    fine.user = "gw";
    fine.password = "pw";
    fine.broker.tls = true;
    fine.caFile = "/ca.pem";
    EXPECT_EQ(CheckOptions(fine), "");
}

TEST(MqttOptions, TheHostNameIsOneTopicLevel) {
    // The gateway taken from the host name must be non-empty and must pass the gateway rules, so
    // it has to be a single topic level.
    const std::string gateway = DefaultGateway();
    EXPECT_FALSE(gateway.empty());
    MqttOptions options = Good();
    options.gateway = gateway;
    EXPECT_EQ(CheckOptions(options), "") << gateway;
}

} // namespace
