/*
 * Keeps one latest payload per topic, plus a queue of entry indices due to be sent. The due flag
 * keeps any entry in the queue at most once, so many changes made before it is taken send only the
 * last value.
 */
#include "mqtt/RetainedTopics.h"

#include <utility>

void RetainedTopics::Set(const std::string& topic, std::string payload) {
    // try_emplace stores an index only for a topic not yet known, and the vector's size before
    // push_back is that new entry's index.
    const auto [it, added] = m_index.try_emplace(topic, m_entries.size());
    if (added) {
        m_entries.push_back({{topic, std::move(payload)}, false});
    } else {
        Entry& entry = m_entries[it->second];
        if (entry.message.payload == payload)
            return;
        entry.message.payload = std::move(payload);
    }
    MakeDue(it->second);
}

void RetainedTopics::AllDue() {
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        MakeDue(i);
}

std::optional<RetainedTopics::Message> RetainedTopics::TakeDue() {
    if (m_due.empty())
        return std::nullopt;
    Entry& entry = m_entries[m_due.front()];
    m_due.pop_front();
    entry.due = false;
    // Returns a copy, because the entry stays to be compared by later Set calls and re-queued by
    // AllDue.
    return entry.message;
}

void RetainedTopics::MakeDue(std::size_t index) {
    if (m_entries[index].due)
        return;
    m_entries[index].due = true;
    m_due.push_back(index);
}
