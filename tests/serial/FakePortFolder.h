#pragma once

#include "EnvVar.h"

#include <QtGlobal>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

// The machine's own adapters and UARTs stay out of the tests: called first by the mains of the
// test programs that look for ports, it leaves the port discovery (of the tests and of the tool
// processes they start) a system without serial ports unless a test registers some.
inline void HideSystemPorts() {
    if (!qEnvironmentVariableIsSet("PX95R72_TEST_PORTS"))
        qputenv("PX95R72_TEST_PORTS", "/nonexistent/px95r72-no-serial-ports");
}

// A folder standing in for the system's serial ports while the object lives: the discovery of a
// build with the tests reads it instead of /dev/serial/by-id and QSerialPortInfo, here and in
// the tool's processes started meanwhile (PX95R72_TEST_PORTS). Fake USB adapters are links in its
// by-id/, built-in ports links in its builtin/, each to a device such as a pseudo-terminal.
class FakePortFolder {
public:
    FakePortFolder() : m_path(MakeFolder()), m_variable("PX95R72_TEST_PORTS", m_path) {}
    ~FakePortFolder() {
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }
    FakePortFolder(const FakePortFolder&) = delete;
    FakePortFolder& operator=(const FakePortFolder&) = delete;

    // Plugs in an adapter that udev would name by-id/<name>; returns the link's path.
    std::string AddUsbAdapter(const std::string& name, const std::string& device) {
        return AddLink("by-id", name, device);
    }
    std::string AddBuiltIn(const std::string& name, const std::string& device) {
        return AddLink("builtin", name, device);
    }
    void Unplug(const std::string& link) { std::filesystem::remove(link); }

private:
    static std::string MakeFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "px95r72-ports-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        return pattern;
    }

    std::string AddLink(const char* part, const std::string& name, const std::string& device) {
        const std::filesystem::path folder = std::filesystem::path(m_path) / part;
        std::filesystem::create_directories(folder);
        const std::filesystem::path link = folder / name;
        std::filesystem::create_symlink(device, link);
        return link.string();
    }

    std::string m_path;
    EnvVar m_variable;
};
