#pragma once

#include "mqtt/MqttPublisher.h"

#include <mutex>
#include <vector>

// The events a publisher reports on its own thread, kept for the test to look at.
class Events {
public:
    MqttPublisher::EventHandler Handler() {
        return [this](const MqttEvent& event) {
            std::lock_guard lock(m_mutex);
            m_events.push_back(event);
        };
    }
    std::vector<MqttEvent> Of(MqttEvent::Kind kind) const {
        std::lock_guard lock(m_mutex);
        std::vector<MqttEvent> out;
        for (const MqttEvent& e : m_events)
            if (e.kind == kind)
                out.push_back(e);
        return out;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<MqttEvent> m_events;
};
