#pragma once

#include "EventLoop.h"
#include "SimTestSupport.h"
#include "WindowFixture.h"

#include <QPushButton>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The real window with COM1 on the simulated sensor's line.
class SimulatorTest : public WindowFixture {
protected:
    // Starts the simulator with a fixed illuminance and opens the window with COM1 on it.
    void Start(std::vector<std::string> args = {}) {
        m_stateFile = TempPath("state");
        args.insert(args.end(), {"--lux", "12345", "--state-file", m_stateFile});
        sim = std::make_unique<RunningSim>(args);
        ASSERT_FALSE(sim->device.empty()) << "the simulator did not start";
        Create(sim->device);
        ASSERT_TRUE(port->PortOpen()) << port->LastError();
    }

    void TearDown() override {
        WindowFixture::TearDown();
        sim.reset(); // kills it by pid
        if (!m_stateFile.empty())
            std::remove(m_stateFile.c_str());
    }

    void Click(const char* name) {
        QPushButton* button = Find<QPushButton>(name);
        ASSERT_NE(button, nullptr);
        button->click();
    }

    void Type(Field field, const std::string& text) { window->SetText(field, text); }

    int Events() const { return std::stoi(window->Caption(Label::lblErrCounter)); }
    int Polls() const { return std::stoi(window->Caption(Label::lblCounter)); }

    // Presses "单次" and waits for the reply's event; false when none comes.
    bool PollOnce(std::chrono::milliseconds wait = std::chrono::seconds(3)) {
        const int before = Events();
        Click("comDoOnce");
        return WaitFor([&] { return Events() > before; }, wait);
    }

    std::optional<SimState> SensorState() const { return ReadStateFile(m_stateFile); }

    std::vector<std::string> Values() const {
        std::vector<std::string> values;
        for (int k = 0; k < kValueFieldCount; ++k)
            values.push_back(Text(*txtValue(k)));
        return values;
    }

    std::unique_ptr<RunningSim> sim;

private:
    std::string m_stateFile;
};
