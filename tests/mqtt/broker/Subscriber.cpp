/*
 * Wraps a libmosquitto client as a test subscriber. The constructor connects and starts the
 * library's network thread, and every callback runs on that thread. The callbacks record the
 * subscription state and each received message under one mutex, then wake waiters on one condition
 * variable. OnConnect subscribes again after each connect, and OnDisconnect clears the flag until
 * the next SUBACK. WaitSubscribed and WaitFor block on that condition, while Messages and On
 * return copies.
 */
#include "Subscriber.h"

#include <mosquitto.h>

#include <stdexcept>

Subscriber::Subscriber(int port, std::vector<std::string> topics, std::string session,
                       const std::string& user, const std::string& password)
    : m_topics(std::move(topics)) {
    mosquitto_lib_init();
    // Without a session the id is null and clean session is true, so the broker keeps nothing.
    // With one, the id is fixed and the session persists. `this` is the user data each callback
    // casts back.
    m_client = mosquitto_new(session.empty() ? nullptr : session.c_str(), session.empty(), this);
    if (m_client == nullptr)
        throw std::runtime_error("mosquitto_new failed");
    mosquitto_connect_callback_set(m_client, &OnConnect);
    mosquitto_disconnect_callback_set(m_client, &OnDisconnect);
    mosquitto_subscribe_callback_set(m_client, &OnSubscribe);
    mosquitto_message_callback_set(m_client, &OnMessage);
    if (!user.empty())
        mosquitto_username_pw_set(m_client, user.c_str(), password.c_str());
    // Back within a second of a broker's restart.
    mosquitto_reconnect_delay_set(m_client, 1, 1, false);
    // Callbacks start on the loop thread from here, so the destructor must stop that thread before
    // freeing the client.
    if (mosquitto_connect(m_client, "127.0.0.1", port, 60) != MOSQ_ERR_SUCCESS ||
        mosquitto_loop_start(m_client) != MOSQ_ERR_SUCCESS)
        throw std::runtime_error("the subscriber cannot connect");
}

Subscriber::~Subscriber() {
    // Disconnecting first lets the loop thread end, since loop_stop without force waits for it.
    mosquitto_disconnect(m_client);
    mosquitto_loop_stop(m_client, false);
    mosquitto_destroy(m_client);
}

void Subscriber::OnConnect(mosquitto* client, void* self, int rc) {
    auto& s = *static_cast<Subscriber*>(self);
    // A refused connect subscribes to nothing.
    if (rc != 0)
        return;
    // One request for all, so that its one SUBACK means every topic is subscribed.
    std::vector<char*> topics;
    // These pointers stay valid because m_topics is only read after construction.
    for (std::string& topic : s.m_topics)
        topics.push_back(topic.data());
    mosquitto_subscribe_multiple(client, nullptr, static_cast<int>(topics.size()), topics.data(), 1,
                                 0, nullptr);
}

void Subscriber::OnDisconnect(mosquitto*, void* self, int) {
    auto& s = *static_cast<Subscriber*>(self);
    std::lock_guard lock(s.m_mutex);
    // Cleared so a wait after a reconnect needs the new SUBACK, not the old one.
    s.m_subscribed = false;
}

void Subscriber::OnSubscribe(mosquitto*, void* self, int, int, const int*) {
    auto& s = *static_cast<Subscriber*>(self);
    {
        std::lock_guard lock(s.m_mutex);
        s.m_subscribed = true;
    }
    s.m_changed.notify_all();
}

void Subscriber::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto& s = *static_cast<Subscriber*>(self);
    {
        std::lock_guard lock(s.m_mutex);
        // The payload is copied by its length; a zero-length one, such as a removed retained
        // message, becomes an empty string.
        s.m_messages.push_back({message->topic,
                                std::string(static_cast<const char*>(message->payload),
                                            static_cast<std::size_t>(message->payloadlen)),
                                message->qos, message->retain});
    }
    s.m_changed.notify_all();
}

bool Subscriber::WaitSubscribed(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    // Returns the predicate's last value, false only if the limit passed while still unsubscribed.
    return m_changed.wait_for(lock, limit, [this] { return m_subscribed; });
}

bool Subscriber::WaitFor(const std::function<bool(const std::vector<Message>&)>& done,
                         std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    // `done` runs with m_mutex held, so calling back into the subscriber would deadlock.
    return m_changed.wait_for(lock, limit, [&] { return done(m_messages); });
}

std::vector<Subscriber::Message> Subscriber::Messages() const {
    std::lock_guard lock(m_mutex);
    return m_messages;
}

std::vector<Subscriber::Message> Subscriber::On(const std::string& topic) const {
    return OnTopic(Messages(), topic);
}

std::vector<Subscriber::Message> OnTopic(const std::vector<Subscriber::Message>& messages,
                                         const std::string& topic) {
    std::vector<Subscriber::Message> out;
    for (const Subscriber::Message& m : messages)
        if (m.topic == topic)
            out.push_back(m);
    return out;
}

std::optional<Subscriber::Message> Retained(int port, const std::string& topic) {
    // No retained message within three seconds gives nullopt.
    Subscriber late(port, {topic});
    if (!late.WaitFor([](const auto& messages) { return !messages.empty(); },
                      std::chrono::seconds(3)))
        return std::nullopt;
    return late.Messages().front();
}
