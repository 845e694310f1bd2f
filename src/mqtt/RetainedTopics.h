#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// The retained messages of a gateway (status, each sensor's availability and discovery, the
// dropped count): only the latest value of a topic matters, so a topic holds one value and is
// sent once however often it changed while the broker was away. Topics go out in the order
// they were first set (status first), then in the order they changed.
class RetainedTopics {
public:
    struct Message {
        std::string topic;
        std::string payload;
    };

    // Sets a topic's value; it is due to go out when it is new or differs from the last value.
    void Set(const std::string& topic, std::string payload);
    // Every topic is due again: a broker that restarted may have lost them all.
    void AllDue();
    // The next topic due, which is no longer due once taken; none when nothing is due.
    std::optional<Message> TakeDue();

    bool AnyDue() const { return !m_due.empty(); }
    std::size_t Size() const { return m_entries.size(); }

private:
    struct Entry {
        Message message;
        bool due = false;
    };
    void MakeDue(std::size_t index);

    std::vector<Entry> m_entries;                         // in the order first set
    std::unordered_map<std::string, std::size_t> m_index; // topic -> entry
    std::deque<std::size_t> m_due;                        // entries to send, in order
};
