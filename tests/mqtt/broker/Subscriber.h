#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct mosquitto;

// A subscriber made with libmosquitto: subscribes to its topics at QoS 1 on every connect and
// keeps what it receives, in order. With `session` set it has a fixed client id and asks the
// broker to keep its session (and queue its messages) while it is away.
class Subscriber {
public:
    struct Message {
        std::string topic;
        std::string payload;
        int qos = 0;
        bool retain = false;
    };

    // `user` and `password`: a login, for a broker that takes no anonymous clients.
    Subscriber(int port, std::vector<std::string> topics, std::string session = {},
               const std::string& user = {}, const std::string& password = {});
    ~Subscriber();
    Subscriber(const Subscriber&) = delete;
    Subscriber& operator=(const Subscriber&) = delete;

    // Waits until the broker has confirmed the subscriptions of the current connection.
    bool WaitSubscribed(std::chrono::milliseconds limit = std::chrono::seconds(5));
    // Waits until `done` holds for the messages received so far (given to it: it must not call
    // the subscriber).
    bool WaitFor(const std::function<bool(const std::vector<Message>&)>& done,
                 std::chrono::milliseconds limit = std::chrono::seconds(10));
    std::vector<Message> Messages() const;
    // The messages on `topic`, in order.
    std::vector<Message> On(const std::string& topic) const;

private:
    static void OnConnect(mosquitto*, void* self, int rc);
    static void OnDisconnect(mosquitto*, void* self, int rc);
    static void OnSubscribe(mosquitto*, void* self, int mid, int count, const int* granted);
    static void OnMessage(mosquitto*, void* self, const struct mosquitto_message* message);

    std::vector<std::string> m_topics;
    mosquitto* m_client = nullptr;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Message> m_messages;
    bool m_subscribed = false;
};

// The messages of `messages` on `topic`, in order.
std::vector<Subscriber::Message> OnTopic(const std::vector<Subscriber::Message>& messages,
                                         const std::string& topic);

// The first message on `topic` that a new subscriber gets: the retained one, if any.
std::optional<Subscriber::Message> Retained(int port, const std::string& topic);
