#pragma once

#include "exchange/Measurement.h"
#include "exchange/Sensor.h"
#include "mqtt/MqttCommand.h"
#include "mqtt/MqttOptions.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// What the publisher tells its user: one line for a log, and what happened.
struct MqttEvent {
    enum class Kind {
        Connected,       // the broker took the connection; what was held follows, in order
        ConnectionLost,  // a connection that was up went down; attempts follow
        AttemptFailed,   // an attempt to connect failed; the text says why and the next wait
        ReadingsDropped, // the queue was full and the oldest reading went (once an outage)
        LoginRefused,    // the broker refused the user name or password: no more attempts
        Refused,         // the broker refused the connection otherwise (protocol, client id)
        Untrusted,       // mqtts://: the broker's certificate failed verification: no more attempts
        Subscribed,      // with commands: the broker took the subscription to the set topics
        SubscriptionRefused, // with commands: the broker refused it (its ACL): none will come
        Stopped,             // Stop() is done
    };
    Kind kind;
    std::string text;
};

// A snapshot of the publisher, for a status line or a test.
struct MqttStatus {
    bool running = false;                 // the network thread runs: started, not stopped, no fault
    bool connected = false;               // the broker took the connection
    std::optional<MqttEvent::Kind> fault; // LoginRefused, Refused or Untrusted: it gave up
    std::string faultText;
    std::size_t queued = 0;           // readings waiting for the broker
    std::uint64_t published = 0;      // readings the broker acknowledged
    std::uint64_t dropped = 0;        // readings dropped from a full queue
    int connections = 0;              // connections the broker took since the start
    std::uint64_t answersDropped = 0; // answers to commands dropped from a full queue
};

// Publishes a gateway's readings to an MQTT broker (topics and payloads in MqttTopics.h and
// MqttPayloads.h). The poller calls Publish(), Answered() and Missed(); they never wait for the
// network: they put the message in a bounded queue and return. A thread of the publisher's own
// connects, reconnects with backoff (ReconnectBackoff) and sends the queue in order, QoS 1, at
// most 20 messages unacknowledged at a time. Messages the broker had not acknowledged when a
// connection broke are sent again first (QoS 1 allows such a message twice, never out of order).
// The retained topics (status, availability, discovery, the dropped count) hold only their
// latest value while the broker is away, and all of them go out again at every connect, ahead
// of the held readings: a broker that restarted without its store has lost them.
//
// The broker's refusal of the login (CONNACK 4 or 5) is final: one LoginRefused event, no
// further attempts, Status().fault set. So is, with mqtts://, a certificate that fails
// verification (Untrusted): it would fail it again at every attempt. A broker that cannot be
// reached, or that does not speak TLS, may be there at the next attempt: attempts go on. The
// gateway's status topic carries "online" while connected and "offline" after Stop(); the broker
// publishes the same "offline" as the last will when the process dies without Stop().
//
// Needs no event loop. Events are delivered on the publisher's thread, or for what a call of the
// poller met (ReadingsDropped) on the poller's thread; a Qt program posts them to its own thread
// (QMetaObject::invokeMethod with a context object), as tests/mqtt/PublishHelper.cpp does.
//
// With `options.commands` it speaks MQTT 5 rather than 3.1.1, so that the broker tells it whether
// each command was published retained (3.1.1 clears the flag on the way to a subscriber), and at
// every connect subscribes to the gateway's set topics (MqttTopics::AllSets()), asking for no
// retained message. Each set message goes to the command handler, on the publisher's thread,
// as it came; the poller answers it with Answer(). The state topic of each parameter carries
// what the sensor was read to hold (ParameterHeld(), and every decoded poll), retained. With
// Home Assistant discovery, a number entity per parameter is published with commands on and
// removed (an empty retained message) with commands off.
class MqttPublisher {
public:
    using EventHandler = std::function<void(const MqttEvent&)>;
    using CommandHandler = std::function<void(const MqttCommandMessage&)>;

    // `options.gateway` empty: DefaultGateway().
    explicit MqttPublisher(MqttOptions options, EventHandler onEvent = {},
                           CommandHandler onCommand = {});
    ~MqttPublisher(); // Stop() with no time to drain
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    // Checks the options, sets up the client (TLS, login, last will) and starts connecting on
    // the publisher's thread. False, with what is wrong in `error`, for unusable options or a
    // CA file that cannot be read or holds no certificate; a broker that cannot be reached is no
    // error here (attempts go on).
    bool Start(std::string* error);

    // A decoded poll reply: its state message (at the reply's time), and a good reply for the
    // sensor's availability.
    void Publish(const Measurement& measurement);
    // A good reply that carried no measurement (an exception reply: the sensor is there).
    void Answered(std::uint8_t address);
    // A poll of `address` that got no good reply.
    void Missed(std::uint8_t address);
    // A turn of `address` that could not be polled (its port is away): offline at once, and
    // once, however many turns pass so.
    void Unreachable(std::uint8_t address);

    // The answer to a command, on its result topic, QoS 1, not retained; ahead of the readings.
    void Answer(const CheckedCommand& command, const CommandAnswer& answer);
    // `parameter` of `address` was read to hold `value`: its state topic, retained.
    void ParameterHeld(std::uint8_t address, const SensorRegister& parameter, std::uint16_t value);

    // Sends what is held for at most `drain`, then "offline" on the status topic, and
    // disconnects. Calls after Stop() are ignored. Blocks until done (at most `drain` and 2 s);
    // never from the event handler, which runs on the thread it waits for.
    void Stop(std::chrono::milliseconds drain = std::chrono::seconds(3));

    MqttStatus Status() const;

    // Messages given to the client library and not yet acknowledged, at most.
    static constexpr int kWindow = 20;
    // Answers to commands held at most: a flood of commands is answered at the rate the broker
    // takes them, and past this the oldest answers go.
    static constexpr std::size_t kAnswersHeld = 4096;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
