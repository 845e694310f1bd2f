#pragma once

#include "FakeView.h"
#include "Pty.h"
#include "serial/QSerialCommPort.h"
#include "window/frmMain.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// The real window on the real serial port, with COM1 on a pseudo-terminal (or on a device that
// does not exist) and the message boxes recorded instead of shown.
class WindowFixture : public ::testing::Test {
protected:
    static constexpr const char* kMissingDevice = "/dev/px95r72-no-such-port";

    void TearDown() override {
        window.reset();
        port.reset();
        for (const std::string& name : m_envNames)
            unsetenv(name.c_str());
    }

    // COMn opens `device` from now on.
    void MapPort(int n, const std::string& device) {
        const std::string name = "PX95R72_COM" + std::to_string(n);
        setenv(name.c_str(), device.c_str(), 1);
        m_envNames.push_back(name);
    }

    // Creates the window, which runs its start-up; COM1 is the pseudo-terminal unless mapped.
    void Create(const std::string& com1Device = {},
                frmMain::PortAtStart portAtStart = frmMain::PortAtStart::Now) {
        MapPort(1, com1Device.empty() ? com1.SlavePath() : com1Device);
        port = std::make_unique<QSerialCommPort>();
        window = std::make_unique<frmMain>(*port, &boxes, nullptr, portAtStart);
    }

    template <typename T = QWidget> T* Find(const char* name) const {
        T* widget = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // What the tool writes to the line, with the event loop running so the port can send.
    static std::vector<std::uint8_t>
    ReadLine(Pty& pty, std::size_t count,
             std::chrono::milliseconds wait = std::chrono::seconds(5)) {
        std::vector<std::uint8_t> bytes;
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            const auto got = pty.Read(count - bytes.size(), std::chrono::milliseconds(10));
            bytes.insert(bytes.end(), got.begin(), got.end());
        }
        return bytes;
    }

    std::string Text(Field field) const { return window->Text(field); }
    FormState& State() { return window->Controller().State(); }

    Pty com1;
    FakeBoxes boxes;
    std::unique_ptr<QSerialCommPort> port;
    std::unique_ptr<frmMain> window;

private:
    std::vector<std::string> m_envNames;
};

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
