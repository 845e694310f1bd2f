/*
 * A mosquitto client for publishing commands. Its library loop thread runs the callbacks, which
 * update the shared connection flag and acknowledgement count under m_mutex and wake waiters
 * through m_changed. Send() first waits for the connection. It then publishes each message at QoS
 * 1, counting them in m_sent, and waits until the acknowledgements reach that cumulative total.
 */
#include "Commander.h"

#include <mosquitto.h>

#include <stdexcept>

Commander::Commander(int port, const std::string& user, const std::string& password) {
    mosquitto_lib_init();
    // A null id lets the library make one up, and true asks for a clean session. `this` is passed
    // as user data, so the static callbacks can reach the object.
    m_client = mosquitto_new(nullptr, true, this);
    if (m_client == nullptr)
        throw std::runtime_error("mosquitto_new failed");
    mosquitto_connect_callback_set(m_client, &OnConnect);
    mosquitto_publish_callback_set(m_client, &OnPublish);
    // A flood goes out as fast as the broker takes it.
    mosquitto_int_option(m_client, MOSQ_OPT_SEND_MAXIMUM, 100);
    if (!user.empty())
        mosquitto_username_pw_set(m_client, user.c_str(), password.c_str());
    if (mosquitto_connect(m_client, "127.0.0.1", port, 60) != MOSQ_ERR_SUCCESS ||
        mosquitto_loop_start(m_client) != MOSQ_ERR_SUCCESS)
        throw std::runtime_error("the commander cannot connect");
}

Commander::~Commander() {
    mosquitto_disconnect(m_client);
    mosquitto_loop_stop(m_client, false);
    mosquitto_destroy(m_client);
}

// rc 0 means the broker took the connection; any other value clears the flag.
void Commander::OnConnect(mosquitto*, void* self, int rc) {
    auto& c = *static_cast<Commander*>(self);
    {
        std::lock_guard lock(c.m_mutex);
        c.m_connected = rc == 0;
    }
    c.m_changed.notify_all();
}

// Called for each QoS 1 message once the broker acknowledges it.
void Commander::OnPublish(mosquitto*, void* self, int) {
    auto& c = *static_cast<Commander*>(self);
    {
        std::lock_guard lock(c.m_mutex);
        ++c.m_acknowledged;
    }
    c.m_changed.notify_all();
}

bool Commander::WaitAcknowledged(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_acknowledged >= count; });
}

bool Commander::Publish(const std::string& topic, const std::string& payload, bool retain) {
    return Send({{topic, payload}}, retain, std::chrono::seconds(10));
}

bool Commander::PublishAll(const std::vector<std::pair<std::string, std::string>>& messages,
                           std::chrono::milliseconds limit) {
    return Send(messages, false, limit);
}

bool Commander::Send(const std::vector<std::pair<std::string, std::string>>& messages, bool retain,
                     std::chrono::milliseconds limit) {
    {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_connected; }))
            return false;
    }
    for (const auto& [topic, payload] : messages) {
        if (mosquitto_publish(m_client, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                              payload.data(), 1, retain) != MOSQ_ERR_SUCCESS)
            return false;
        std::lock_guard lock(m_mutex);
        ++m_sent;
    }
    std::size_t sent = 0;
    {
        std::lock_guard lock(m_mutex);
        sent = m_sent;
    }
    // Both counters are totals over the object's life, so a call also waits for anything still
    // unacknowledged from earlier calls.
    return WaitAcknowledged(sent, limit);
}
