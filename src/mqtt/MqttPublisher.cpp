#include "mqtt/MqttPublisher.h"

#include "mqtt/MqttPayloads.h"
#include "mqtt/MqttTopics.h"
#include "mqtt/ReadingQueue.h"
#include "mqtt/ReconnectBackoff.h"
#include "mqtt/RetainedTopics.h"
#include "mqtt/SensorAvailability.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kQos = 1;
// One round of the network loop waits at most this long for the socket; it is also how late
// a Stop() while nothing is moving is noticed.
constexpr int kLoopMillis = 500;
// After the drain: time for "offline" to be acknowledged and for the disconnect to go out.
constexpr auto kGoodbye = std::chrono::seconds(1);
// CONNACK return codes of MQTT 3.1.1.
constexpr int kRefusedProtocol = 1;
constexpr int kRefusedIdentifier = 2;
constexpr int kRefusedCredentials = 4;
constexpr int kRefusedNotAuthorized = 5;
// A SUBACK's code for a subscription refused, MQTT 5 (3.1.1 has 0x80 only).
constexpr int kSubscriptionFailed = 0x80;

void InitLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// What OpenSSL says, in the error the library logs, when the peer's certificate failed
// verification: its chain, its dates, or the host name (the library's check fails the same way).
constexpr const char* kVerifyFailed = "certificate verify failed";
// What the library logs first when it was the host name that did not match.
constexpr const char* kHostNameFailed = "host name verification failed";

// Why the connection on `fd`, still being made, has ended without the library noticing, or an
// empty text while it may yet be made. libmosquitto 2.0 takes a TLS connection whose TCP connect
// failed (nothing listening) for a handshake under way: its loop then returns at once, every
// time, and never connects again.
std::string ConnectFailure(int fd) {
    if (fd < 0)
        return {};
    pollfd descriptor{fd, POLLIN, 0};
    if (::poll(&descriptor, 1, 0) != 1 || (descriptor.revents & (POLLHUP | POLLERR)) == 0)
        return {};
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error != 0)
        return std::strerror(error);
    return "the connection was refused or closed";
}

// The library's text for `rc`; for a system error the system's reason, read at once.
std::string ErrorText(int rc) {
    if (rc == MOSQ_ERR_ERRNO)
        return std::strerror(errno);
    return mosquitto_strerror(rc);
}

} // namespace

struct MqttPublisher::Impl {
    Impl(MqttOptions opts, EventHandler handler, CommandHandler commandHandler)
        : options(std::move(opts)), onEvent(std::move(handler)),
          onCommand(std::move(commandHandler)), topics(options.prefix, options.gateway),
          queue(options.queueBound) {}

    // --- called with `mutex` held ---
    void PumpLocked();
    bool HandOver(const std::string& topic, const std::string& payload, bool retain, bool reading);
    SensorAvailability& SensorLocked(std::uint8_t address);
    void AvailabilityLocked(std::uint8_t address, std::optional<SensorAvailability::State> state);
    void EventLocked(MqttEvent::Kind kind, std::string text) {
        events.push_back({kind, std::move(text)});
    }
    // Delivers the events gathered under the lock; call without it.
    void FlushEvents();

    // --- the network thread ---
    void Run();
    void Attempt(bool first);
    void Goodbye();
    bool WaitBackoff();
    std::string Where() const {
        return options.broker.host + ':' + std::to_string(options.broker.port);
    }

    // --- libmosquitto's callbacks, on the network thread ---
    static void OnConnect(mosquitto*, void* self, int rc);
    static void OnDisconnect(mosquitto*, void* self, int rc);
    static void OnPublish(mosquitto*, void* self, int mid);
    static void OnSubscribe(mosquitto*, void* self, int mid, int count, const int* granted);
    static void OnMessage(mosquitto*, void* self, const mosquitto_message* message);
    static void OnLog(mosquitto*, void* self, int level, const char* text);
    // A certificate that failed verification in the attempt just made: the fault, and true.
    bool UntrustedLocked();

    const MqttOptions options;
    const EventHandler onEvent;
    const CommandHandler onCommand;
    const MqttTopics topics;
    mosquitto* client = nullptr;
    std::thread thread;

    mutable std::mutex mutex;
    std::condition_variable wake; // the backoff wait, cut short by Stop()
    std::mutex eventMutex;        // one event at a time to the handler
    std::vector<MqttEvent> events;

    ReadingQueue queue;
    RetainedTopics retained;
    std::deque<RetainedTopics::Message> answers; // to commands, in order
    std::uint64_t answersDropped = 0;
    std::map<std::uint8_t, SensorAvailability> sensors;
    std::unordered_map<int, bool> inFlight; // message id -> is a reading
    ReconnectBackoff backoff;
    bool started = false;
    bool running = false;
    bool stopRequested = false;
    std::chrono::steady_clock::time_point drainUntil;
    bool connackSeen = false; // the broker accepted; set in the callback, taken after the round
    bool connected = false;   // messages may be handed to the library
    bool droppingReported = false;
    std::uint64_t droppedAtConnect = 0;
    std::uint64_t published = 0;
    int connections = 0;
    std::optional<MqttEvent::Kind> fault;
    std::string faultText;
    std::string failure; // why the last attempt to connect failed, until it is reported
    std::string refusal; // the broker's reason for a refusal that is not final
    // The library reports a TLS failure only as "a TLS error"; its log carries OpenSSL's reason.
    // Set by the log callback, which may run under `mutex` (from mosquitto_publish): a lock of
    // its own.
    std::mutex tlsMutex;
    bool verifyFailed = false;
    bool hostNameFailed = false;
};

MqttPublisher::MqttPublisher(MqttOptions options, EventHandler onEvent, CommandHandler onCommand) {
    if (options.gateway.empty())
        options.gateway = DefaultGateway();
    m_impl = std::make_unique<Impl>(std::move(options), std::move(onEvent), std::move(onCommand));
}

MqttPublisher::~MqttPublisher() {
    Stop(std::chrono::milliseconds(0));
    if (m_impl->client != nullptr)
        mosquitto_destroy(m_impl->client);
}

bool MqttPublisher::Start(std::string* error) {
    Impl& d = *m_impl;
    const auto fail = [error](std::string text) {
        if (error != nullptr)
            *error = std::move(text);
        return false;
    };
    if (d.started)
        return fail("already started");
    if (d.client != nullptr) { // an earlier Start() that failed
        mosquitto_destroy(d.client);
        d.client = nullptr;
    }
    if (std::string problem = CheckOptions(d.options); !problem.empty())
        return fail(problem);

    InitLibrary();
    // A client id of its own for each process: a second publisher for the same gateway does not
    // take the first one's connection over. The session is clean: what must survive a broken
    // connection is held here, not by the broker.
    const std::string id = "px95r72-" + d.options.gateway + '-' + std::to_string(::getpid());
    d.client = mosquitto_new(id.c_str(), true, &d);
    if (d.client == nullptr)
        return fail("cannot create the MQTT client: " + std::string(std::strerror(errno)));
    // Commands need MQTT 5: only its subscriptions keep the retain flag as it was published.
    mosquitto_int_option(d.client, MOSQ_OPT_PROTOCOL_VERSION,
                         d.options.commands ? MQTT_PROTOCOL_V5 : MQTT_PROTOCOL_V311);
    // The library sends again after a reconnect only the messages within this many, so the
    // window handed to it is never larger.
    mosquitto_int_option(d.client, MOSQ_OPT_SEND_MAXIMUM, kWindow);
    mosquitto_threaded_set(d.client, true);
    mosquitto_connect_callback_set(d.client, &Impl::OnConnect);
    mosquitto_disconnect_callback_set(d.client, &Impl::OnDisconnect);
    mosquitto_publish_callback_set(d.client, &Impl::OnPublish);
    if (d.options.commands) {
        mosquitto_subscribe_callback_set(d.client, &Impl::OnSubscribe);
        mosquitto_message_callback_set(d.client, &Impl::OnMessage);
    }

    const std::string status = d.topics.Status();
    if (const int rc =
            mosquitto_will_set(d.client, status.c_str(), static_cast<int>(std::strlen(kOffline)),
                               kOffline, kQos, true);
        rc != MOSQ_ERR_SUCCESS)
        return fail("cannot set the last will: " + ErrorText(rc));
    if (!d.options.user.empty()) {
        const int rc = mosquitto_username_pw_set(
            d.client, d.options.user.c_str(),
            d.options.password.empty() ? nullptr : d.options.password.c_str());
        if (rc != MOSQ_ERR_SUCCESS)
            return fail("cannot set the login: " + ErrorText(rc));
    }
    if (d.options.broker.tls) {
        if (!d.options.caFile.empty())
            if (const std::string problem = CaFileProblem(d.options.caFile); !problem.empty())
                return fail("the CA file " + d.options.caFile + ": " + problem);
        mosquitto_log_callback_set(d.client, &Impl::OnLog);
        const int rc = d.options.caFile.empty()
                           ? mosquitto_int_option(d.client, MOSQ_OPT_TLS_USE_OS_CERTS, 1)
                           : mosquitto_tls_set(d.client, d.options.caFile.c_str(), nullptr, nullptr,
                                               nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            return fail(d.options.caFile.empty()
                            ? "cannot use the system's certificates: " + ErrorText(rc)
                            : "cannot use the CA file " + d.options.caFile + ": " + ErrorText(rc));
    }

    {
        std::lock_guard lock(d.mutex);
        d.retained.Set(status, kOnline);
        // A count left by an earlier run would read as this run's.
        d.retained.Set(d.topics.Dropped(), DroppedPayload(QDateTime::currentDateTime(), 0));
        d.started = true;
        d.running = true;
    }
    d.thread = std::thread([&d] { d.Run(); });
    return true;
}

void MqttPublisher::Publish(const Measurement& measurement) {
    Impl& d = *m_impl;
    std::string payload = StatePayload(measurement);
    {
        std::lock_guard lock(d.mutex);
        if (!d.running || d.stopRequested)
            return;
        d.AvailabilityLocked(measurement.address, d.SensorLocked(measurement.address).Answered());
        // Each poll reads every parameter: their state topics follow what the sensor holds,
        // whoever changed it. A value that did not change is not sent again.
        if (d.options.commands)
            for (const SensorRegister& reg : SensorRegisters())
                if (const auto value = measurement.Register(reg.number); value && reg.Writable())
                    d.retained.Set(d.topics.ParameterState(measurement.address, reg.name),
                                   std::to_string(*value));
        if (d.queue.Push({measurement.address, std::move(payload)})) {
            d.retained.Set(d.topics.Dropped(),
                           DroppedPayload(QDateTime::currentDateTime(), d.queue.Dropped()));
            if (!d.droppingReported) {
                d.droppingReported = true;
                d.EventLocked(MqttEvent::Kind::ReadingsDropped,
                              "MQTT: the queue is full (" + std::to_string(d.queue.Bound()) +
                                  " readings): dropping the oldest until the broker is back");
            }
        }
        d.PumpLocked();
    }
    d.FlushEvents();
}

void MqttPublisher::Answer(const CheckedCommand& command, const CommandAnswer& answer) {
    Impl& d = *m_impl;
    if (command.resultTopic.empty())
        return; // no topic of this gateway's to answer on
    std::string payload = ResultPayload(QDateTime::currentDateTime(), command, answer);
    std::lock_guard lock(d.mutex);
    if (!d.running || d.stopRequested)
        return;
    if (d.answers.size() >= kAnswersHeld) {
        d.answers.pop_front();
        ++d.answersDropped;
    }
    d.answers.push_back({command.resultTopic, std::move(payload)});
    d.PumpLocked();
}

void MqttPublisher::ParameterHeld(std::uint8_t address, const SensorRegister& parameter,
                                  std::uint16_t value) {
    Impl& d = *m_impl;
    std::lock_guard lock(d.mutex);
    if (!d.running || d.stopRequested)
        return;
    d.retained.Set(d.topics.ParameterState(address, parameter.name), std::to_string(value));
    d.PumpLocked();
}

void MqttPublisher::Answered(std::uint8_t address) {
    Impl& d = *m_impl;
    {
        std::lock_guard lock(d.mutex);
        if (!d.running || d.stopRequested)
            return;
        d.AvailabilityLocked(address, d.SensorLocked(address).Answered());
        d.PumpLocked();
    }
    d.FlushEvents();
}

void MqttPublisher::Missed(std::uint8_t address) {
    Impl& d = *m_impl;
    {
        std::lock_guard lock(d.mutex);
        if (!d.running || d.stopRequested)
            return;
        d.AvailabilityLocked(address, d.SensorLocked(address).Missed());
        d.PumpLocked();
    }
    d.FlushEvents();
}

void MqttPublisher::Unreachable(std::uint8_t address) {
    Impl& d = *m_impl;
    {
        std::lock_guard lock(d.mutex);
        if (!d.running || d.stopRequested)
            return;
        d.AvailabilityLocked(address, d.SensorLocked(address).Unreachable());
        d.PumpLocked();
    }
    d.FlushEvents();
}

void MqttPublisher::Stop(std::chrono::milliseconds drain) {
    Impl& d = *m_impl;
    {
        std::lock_guard lock(d.mutex);
        if (!d.stopRequested) {
            d.stopRequested = true;
            d.drainUntil = std::chrono::steady_clock::now() + drain;
        }
    }
    d.wake.notify_all();
    if (d.thread.joinable())
        d.thread.join();
}

MqttStatus MqttPublisher::Status() const {
    const Impl& d = *m_impl;
    std::lock_guard lock(d.mutex);
    MqttStatus status;
    status.running = d.running;
    status.connected = d.connected;
    status.fault = d.fault;
    status.faultText = d.faultText;
    status.queued = d.queue.Size();
    status.published = d.published;
    status.dropped = d.queue.Dropped();
    status.connections = d.connections;
    status.answersDropped = d.answersDropped;
    return status;
}

// --- under the lock ---

SensorAvailability& MqttPublisher::Impl::SensorLocked(std::uint8_t address) {
    const auto [it, added] = sensors.try_emplace(address);
    if (added && options.haDiscovery) {
        for (const Quantity quantity : {Quantity::Illuminance, Quantity::Current})
            retained.Set(DiscoveryTopic(options.gateway, address, quantity),
                         DiscoveryPayload(topics, address, quantity));
        // Without commands, an empty retained message removes the number entities that a run
        // with commands left: Home Assistant offers no control that nothing listens to.
        for (const SensorRegister& reg : SensorRegisters())
            if (reg.Writable())
                retained.Set(NumberDiscoveryTopic(options.gateway, address, reg.number),
                             options.commands ? NumberDiscoveryPayload(topics, address, reg) : "");
    }
    return it->second;
}

void MqttPublisher::Impl::AvailabilityLocked(std::uint8_t address,
                                             std::optional<SensorAvailability::State> state) {
    if (state)
        retained.Set(topics.Availability(address),
                     *state == SensorAvailability::State::Online ? kOnline : kOffline);
}

// Hands messages to the library while connected and fewer than kWindow are unacknowledged:
// retained topics that are due first (small, and the availability a reading changed goes out
// before the reading), then the answers to commands, then the readings in order.
void MqttPublisher::Impl::PumpLocked() {
    if (!connected)
        return;
    while (inFlight.size() < static_cast<std::size_t>(kWindow)) {
        if (auto message = retained.TakeDue()) {
            HandOver(message->topic, message->payload, true, false);
            continue;
        }
        if (!answers.empty()) {
            const RetainedTopics::Message answer = std::move(answers.front());
            answers.pop_front();
            HandOver(answer.topic, answer.payload, false, false);
            continue;
        }
        if (queue.Empty())
            return;
        const ReadingQueue::Reading& reading = queue.Front();
        const bool handed = HandOver(topics.State(reading.address), reading.payload, false, true);
        queue.Pop();
        if (!handed)
            return;
    }
}

// False when the library refused the message outright (it never will for ours: the topics
// were checked at start and the payloads are small); such a message is dropped, not retried.
bool MqttPublisher::Impl::HandOver(const std::string& topic, const std::string& payload,
                                   bool retain, bool reading) {
    int mid = 0;
    const int rc = mosquitto_publish(client, &mid, topic.c_str(), static_cast<int>(payload.size()),
                                     payload.data(), kQos, retain);
    // With QoS 1 the library keeps the message from here on, connection or not (a connection
    // that has just gone, before its callback told us, gives MOSQ_ERR_NO_CONN), and sends it
    // again after the next connect.
    if (rc == MOSQ_ERR_SUCCESS || rc == MOSQ_ERR_NO_CONN) {
        inFlight.emplace(mid, reading);
        return true;
    }
    EventLocked(MqttEvent::Kind::AttemptFailed,
                "MQTT: a message to " + topic + " was refused: " + ErrorText(rc));
    return false;
}

void MqttPublisher::Impl::FlushEvents() {
    std::vector<MqttEvent> batch;
    {
        std::lock_guard lock(mutex);
        batch.swap(events);
    }
    if (!onEvent || batch.empty())
        return;
    std::lock_guard lock(eventMutex);
    for (const MqttEvent& event : batch)
        onEvent(event);
}

// --- callbacks (network thread, inside mosquitto_loop) ---

void MqttPublisher::Impl::OnConnect(mosquitto*, void* self, int rc) {
    Impl& d = *static_cast<Impl*>(self);
    std::lock_guard lock(d.mutex);
    if (rc == 0) {
        // Nothing is handed over from here: the library sends the messages it kept from the
        // last connection once this callback returns, and ours must follow them.
        d.connackSeen = true;
        return;
    }
    const bool five = d.options.commands;
    const std::string reason = five ? mosquitto_reason_string(rc) : mosquitto_connack_string(rc);
    if (five) // MQTT 5 names the same refusals by codes of its own
        rc = rc == MQTT_RC_BAD_USERNAME_OR_PASSWORD       ? kRefusedCredentials
             : rc == MQTT_RC_NOT_AUTHORIZED               ? kRefusedNotAuthorized
             : rc == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION ? kRefusedProtocol
             : rc == MQTT_RC_CLIENTID_NOT_VALID           ? kRefusedIdentifier
                                                          : rc;
    if (rc == kRefusedCredentials || rc == kRefusedNotAuthorized) {
        d.fault = MqttEvent::Kind::LoginRefused;
        d.faultText = "the MQTT broker " + d.Where() + " refused the login" +
                      (d.options.user.empty() ? "" : " of user " + d.options.user) + ": " + reason;
    } else if (rc == kRefusedProtocol || rc == kRefusedIdentifier) {
        d.fault = MqttEvent::Kind::Refused;
        d.faultText = "the MQTT broker " + d.Where() + " refused the connection: " + reason;
    } else {
        d.refusal = reason; // the server is unavailable for now: attempts go on
        return;
    }
    d.EventLocked(*d.fault, d.faultText);
}

void MqttPublisher::Impl::OnDisconnect(mosquitto*, void* self, int rc) {
    Impl& d = *static_cast<Impl*>(self);
    std::lock_guard lock(d.mutex);
    const bool wasUp = d.connected;
    d.connected = false;
    d.connackSeen = false;
    if (wasUp && !d.stopRequested)
        d.EventLocked(MqttEvent::Kind::ConnectionLost, "MQTT: the connection to " + d.Where() +
                                                           " was lost (" + ErrorText(rc) +
                                                           "); readings are held until it is back");
}

void MqttPublisher::Impl::OnPublish(mosquitto*, void* self, int mid) {
    Impl& d = *static_cast<Impl*>(self);
    std::lock_guard lock(d.mutex);
    const auto it = d.inFlight.find(mid);
    if (it == d.inFlight.end())
        return;
    if (it->second)
        ++d.published;
    d.inFlight.erase(it);
    d.PumpLocked();
}

void MqttPublisher::Impl::OnSubscribe(mosquitto*, void* self, int, int count, const int* granted) {
    Impl& d = *static_cast<Impl*>(self);
    {
        std::lock_guard lock(d.mutex);
        if (count >= 1 && granted != nullptr && granted[0] >= kSubscriptionFailed)
            d.EventLocked(
                MqttEvent::Kind::SubscriptionRefused,
                "MQTT: the broker refused the subscription to " + d.topics.AllSets() +
                    ": no command will come (the broker's ACL must let user " +
                    (d.options.user.empty() ? std::string("(anonymous)") : d.options.user) +
                    " read it)");
        else
            d.EventLocked(MqttEvent::Kind::Subscribed,
                          "MQTT: taking commands on " + d.topics.AllSets());
    }
    d.FlushEvents();
}

// A set message, handed on as it came: the poller checks it, on its own thread.
void MqttPublisher::Impl::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
    Impl& d = *static_cast<Impl*>(self);
    {
        std::lock_guard lock(d.mutex);
        if (!d.running || d.stopRequested)
            return;
    }
    if (!d.onCommand || message == nullptr || message->topic == nullptr)
        return;
    MqttCommandMessage command;
    command.topic = message->topic;
    command.size = message->payloadlen > 0 ? static_cast<std::size_t>(message->payloadlen) : 0;
    if (command.size > 0 && message->payload != nullptr)
        command.payload.assign(static_cast<const char*>(message->payload),
                               std::min(command.size, kLongestCommand + 1));
    command.retained = message->retain;
    d.onCommand(command);
}

void MqttPublisher::Impl::OnLog(mosquitto*, void* self, int level, const char* text) {
    if ((level & MOSQ_LOG_ERR) == 0 || text == nullptr)
        return;
    Impl& d = *static_cast<Impl*>(self);
    std::lock_guard lock(d.tlsMutex);
    if (std::strstr(text, kVerifyFailed) != nullptr)
        d.verifyFailed = true;
    if (std::strstr(text, kHostNameFailed) != nullptr)
        d.hostNameFailed = true;
}

bool MqttPublisher::Impl::UntrustedLocked() {
    bool hostName = false;
    {
        std::lock_guard lock(tlsMutex);
        if (!verifyFailed)
            return false;
        hostName = hostNameFailed;
        verifyFailed = hostNameFailed = false;
    }
    fault = MqttEvent::Kind::Untrusted;
    faultText =
        "the MQTT broker " + Where() + " is not trusted: " + kVerifyFailed +
        (hostName ? ": its certificate does not name " + options.broker.host
                  : " (its certificate, checked against " +
                        (options.caFile.empty() ? std::string("the system's CA certificates")
                                                : "the CA file " + options.caFile) +
                        ")");
    EventLocked(*fault, faultText);
    return true;
}

// --- the network thread ---

// The library's loop runs on a thread of our own rather than mosquitto_loop_start()'s: that one
// waits between reconnects in a sleep that Stop() cannot cut short (up to the longest step), and
// the first connect, a name lookup, would run in the caller's thread, the poller's.
void MqttPublisher::Impl::Run() {
    Attempt(true);
    bool attemptOver = false; // the library holds a socket that will never connect
    for (;;) {
        bool wasUp = false;
        {
            std::lock_guard lock(mutex);
            if (stopRequested || fault)
                break;
            wasUp = connected;
        }
        FlushEvents();
        if (mosquitto_socket(client) < 0 || attemptOver) {
            if (!WaitBackoff())
                break;
            attemptOver = false;
            Attempt(false); // the library closes the socket it held first
            continue;
        }
        const int rc = mosquitto_loop(client, kLoopMillis, 1);
        std::string reason = rc == MOSQ_ERR_SUCCESS ? std::string() : ErrorText(rc);
        const std::string ended =
            rc == MOSQ_ERR_SUCCESS && !wasUp ? ConnectFailure(mosquitto_socket(client)) : "";
        std::lock_guard lock(mutex);
        // A connect that failed in the loop: refused, reset, no CONNACK in time, or a TLS
        // handshake that failed; only a certificate that failed verification is final.
        const bool connecting = !wasUp && !connackSeen && !fault;
        if (connecting && !ended.empty()) {
            reason = ended;
            attemptOver = true;
        }
        if (connecting && !UntrustedLocked() && !reason.empty() && failure.empty())
            failure = refusal.empty() ? reason : refusal;
        refusal.clear();
        if (connackSeen && !connected) {
            connected = true;
            ++connections;
            backoff.Reset();
            // A broker that restarted without its store has forgotten the retained topics.
            retained.AllDue();
            const std::uint64_t dropped = queue.Dropped() - droppedAtConnect;
            droppedAtConnect = queue.Dropped();
            droppingReported = false;
            // The session is clean: the subscription goes with each connection. Retained set
            // messages are never asked for; a retained one published while subscribed comes
            // with its flag, and is refused.
            if (options.commands)
                mosquitto_subscribe_v5(
                    client, nullptr, topics.AllSets().c_str(), kQos,
                    MQTT_SUB_OPT_RETAIN_AS_PUBLISHED | MQTT_SUB_OPT_SEND_RETAIN_NEVER, nullptr);
            EventLocked(MqttEvent::Kind::Connected,
                        "MQTT: connected to " + Where() + "; " + std::to_string(queue.Size()) +
                            " readings to send" +
                            (dropped > 0 ? ", " + std::to_string(dropped) +
                                               " dropped while the broker was away"
                                         : ""));
        }
        PumpLocked();
    }
    Goodbye();
    {
        std::lock_guard lock(mutex);
        running = false;
        connected = false;
        if (!fault)
            EventLocked(MqttEvent::Kind::Stopped, "MQTT: stopped");
    }
    FlushEvents();
}

// The name lookup and the start of a non-blocking connect; the rest happens in the loop.
void MqttPublisher::Impl::Attempt(bool first) {
    {
        std::lock_guard lock(tlsMutex);
        verifyFailed = hostNameFailed = false; // what an earlier attempt left
    }
    const int rc = first ? mosquitto_connect_async(client, options.broker.host.c_str(),
                                                   options.broker.port, options.keepAliveSeconds)
                         : mosquitto_reconnect_async(client);
    if (rc == MOSQ_ERR_SUCCESS)
        return;
    const std::string reason = ErrorText(rc);
    std::lock_guard lock(mutex);
    if (!UntrustedLocked())
        failure = reason;
}

// False when Stop() came during the wait.
bool MqttPublisher::Impl::WaitBackoff() {
    std::unique_lock lock(mutex);
    const std::chrono::seconds wait = backoff.Next();
    if (!failure.empty()) {
        EventLocked(MqttEvent::Kind::AttemptFailed, "MQTT: cannot connect to " + Where() + " (" +
                                                        failure + "); next attempt in " +
                                                        std::to_string(wait.count()) + " s");
        failure.clear();
        lock.unlock();
        FlushEvents();
        lock.lock();
    }
    return !wake.wait_for(lock, wait, [this] { return stopRequested; });
}

// After Stop(): what is held goes out while the drain time lasts, then "offline" on the status
// topic (which the broker keeps; a plain disconnect does not publish the will), then the
// disconnect.
void MqttPublisher::Impl::Goodbye() {
    std::unique_lock lock(mutex);
    if (!connected)
        return;
    const auto busy = [this] {
        return !queue.Empty() || !answers.empty() || !inFlight.empty() || retained.AnyDue();
    };
    while (busy() && std::chrono::steady_clock::now() < drainUntil && connected) {
        lock.unlock();
        mosquitto_loop(client, kLoopMillis / 5, 1);
        lock.lock();
    }
    retained.Set(topics.Status(), kOffline);
    PumpLocked();
    const auto until = std::chrono::steady_clock::now() + kGoodbye;
    while (!inFlight.empty() && connected && std::chrono::steady_clock::now() < until) {
        lock.unlock();
        mosquitto_loop(client, kLoopMillis / 5, 1);
        lock.lock();
    }
    connected = false;
    lock.unlock();
    mosquitto_disconnect(client);
    // The DISCONNECT goes out in the loop; the library closes the socket once it is written.
    while (mosquitto_socket(client) >= 0 && std::chrono::steady_clock::now() < until + kGoodbye)
        mosquitto_loop(client, kLoopMillis / 5, 1);
}
