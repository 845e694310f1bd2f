#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct mosquitto;

// A client of the test's own that publishes commands, as Home Assistant or a technician's
// mosquitto_pub would: QoS 1, each acknowledged by the broker before Publish() returns. A broker
// whose ACL denies the publish acknowledges it all the same and passes it to no one.
class Commander {
public:
    // `user` and `password`: a login, for a broker that takes no anonymous clients.
    explicit Commander(int port, const std::string& user = {}, const std::string& password = {});
    ~Commander();
    Commander(const Commander&) = delete;
    Commander& operator=(const Commander&) = delete;

    // False when the broker did not take the connection or the message in time.
    bool Publish(const std::string& topic, const std::string& payload, bool retain = false);
    // Each message in order, without waiting between them; true once all are acknowledged.
    bool PublishAll(const std::vector<std::pair<std::string, std::string>>& messages,
                    std::chrono::milliseconds limit = std::chrono::seconds(30));

private:
    static void OnConnect(mosquitto*, void* self, int rc);
    static void OnPublish(mosquitto*, void* self, int mid);
    bool Send(const std::vector<std::pair<std::string, std::string>>& messages, bool retain,
              std::chrono::milliseconds limit);
    bool WaitAcknowledged(std::size_t count, std::chrono::milliseconds limit);

    mosquitto* m_client = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_connected = false;
    std::size_t m_sent = 0;
    std::size_t m_acknowledged = 0;
};
