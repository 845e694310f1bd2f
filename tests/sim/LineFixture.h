#pragma once

// The simulator's line served in a thread of the test, for sensors the test makes; the test
// plays the tool.

#include "FaultInjector.h"
#include "SensorBus.h"
#include "SimLine.h"
#include "SimTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>

class LineFixture : public ::testing::Test {
protected:
    // Serves `sensors` (address 1 with illuminance 12345 unless given) on a line of `options`.
    void Serve(LineOptions options, FaultOptions faults = {},
               std::vector<SensorModel> sensors = SensorBus::Make({1}, 12345)) {
        m_sensors = std::move(sensors);
        m_bus = std::make_unique<SensorBus>(m_sensors);
        m_faults = std::make_unique<FaultInjector>(faults);
        m_line = std::make_unique<SimLine>(*m_bus, *m_faults, std::move(options));
        m_line->Open();
        m_thread = std::thread([this] {
            m_line->Run([this](const std::string& text) {
                std::lock_guard lock(m_mutex);
                m_log.push_back(text);
            });
        });
    }

    void TearDown() override {
        if (m_line)
            m_line->Stop();
        if (m_thread.joinable())
            m_thread.join();
        m_line.reset();
    }

    const std::string& Name() const { return m_line->DevicePath(); }

    std::vector<std::string> Log() {
        std::lock_guard lock(m_mutex);
        return m_log;
    }

    // The first log line from `from` on that starts with `prefix`, waiting for it up to `wait`;
    // "" when none came. The line logs a frame after handling it, so a reply can reach the test
    // before its log line is in.
    std::string LogLine(const std::string& prefix, std::size_t from = 0,
                        std::chrono::milliseconds wait = 2s) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            const auto log = Log();
            for (std::size_t k = from; k < log.size(); ++k)
                if (log[k].rfind(prefix, 0) == 0)
                    return log[k];
            if (std::chrono::steady_clock::now() >= deadline)
                return "";
            std::this_thread::sleep_for(2ms);
        }
    }

    std::vector<SensorModel> m_sensors;
    std::unique_ptr<SensorBus> m_bus;
    std::unique_ptr<FaultInjector> m_faults;
    std::unique_ptr<SimLine> m_line;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::string> m_log;
};
