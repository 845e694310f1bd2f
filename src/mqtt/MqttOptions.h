#pragma once

#include "mqtt/BrokerUrl.h"

#include <cstddef>
#include <string>

// Readings held while the broker is away: a day of one sensor polled every second, or an hour
// of 24 sensors. A held reading of ten registers takes about 360 bytes (its JSON text, the
// allocator's share and the queue's), so a full queue is about 30 MiB (px_mqtt_bench measures
// it).
inline constexpr std::size_t kDefaultQueueBound = 86'400;

// The password comes from this environment variable, never from the command line, where every
// user of the machine could read it in the process list.
inline constexpr const char* kPasswordVariable = "PX95R72_MQTT_PASSWORD";

// Everything the publisher is told at start.
struct MqttOptions {
    BrokerUrl broker;
    std::string caFile;   // with mqtts://: the CA certificates (PEM) to check the broker by;
                          // empty: the system's certificate store
    std::string user;     // empty: no login
    std::string password; // only with a user
    std::string prefix = "px95r72"; // first topic levels; may hold '/', as "site1/light"
    std::string gateway;            // one topic level naming this machine; empty: the host name
    bool haDiscovery = false;       // publish Home Assistant discovery messages
    // Take commands from the broker: subscribe to the set topics of the gateway's sensors and
    // parameters. Off unless asked: without it nothing is subscribed to.
    bool commands = false;
    std::size_t queueBound = kDefaultQueueBound; // readings held at most; the oldest go first
    // A connection that carries nothing for this long is checked with a ping; one that does not
    // answer within half as long again is taken as lost (a cable pulled shows no error).
    int keepAliveSeconds = 20;
};

// MQTT carries a topic's length in two bytes: no topic is longer than this, in bytes.
inline constexpr std::size_t kLongestTopic = 65535;

// The machine's host name as one topic level: '/', '+', '#' and control characters (never in a
// valid host name) become '_'; "gateway" when the system gives none.
std::string DefaultGateway();

// What is wrong with `options` as a user would fix it, or an empty text when they can be used:
// the prefix and gateway as topic levels (UTF-8 without wildcards, NUL or control characters,
// every topic within kLongestTopic), a password without a user, a CA file without TLS, a zero
// queue bound. The gateway must be filled in (DefaultGateway()) before. The CA file itself is
// not looked at: CaFileProblem().
std::string CheckOptions(const MqttOptions& options);

// Why the file at `path` cannot serve as the CA certificates, or an empty text: it cannot be
// read ("cannot read: " and the system's reason), or it holds no PEM certificate. Looked at
// before the file is handed to the MQTT library, which would only say that its arguments are
// invalid, or fail every connection attempt later.
std::string CaFileProblem(const std::string& path);

// `text` for a message, in double quotes: what is not printable UTF-8 as \xHH, and a long text
// shortened in the middle.
std::string ShownName(const std::string& text);
