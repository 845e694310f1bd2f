#include "serial/PortDevice.h"

#include <cstdlib>
#include <utility>

namespace {

// Written by main before any port opens, read afterwards on the window's thread only.
std::map<int, std::string>& Overrides() {
    static std::map<int, std::string> overrides;
    return overrides;
}

} // namespace

void SetPortOverrides(std::map<int, std::string> overrides) { Overrides() = std::move(overrides); }

std::string PortVariable(int port) { return "PX95R72_COM" + std::to_string(port); }

PortMapping PortMappingOf(int port) {
    if (auto it = Overrides().find(port); it != Overrides().end())
        return {it->second, PortSource::CommandLine};
#ifdef _WIN32
    // QSerialPort maps "COM10" and above to \\.\COM10 itself.
    return {"COM" + std::to_string(port), PortSource::Default};
#else
    // Lets a test or a machine without ttyS ports point CommPort n at a pseudo-terminal or a USB
    // adapter, e.g. PX95R72_COM1=/dev/ttyUSB0.
    if (const char* path = std::getenv(PortVariable(port).c_str()); path && *path)
        return {path, PortSource::Environment};
    return {"/dev/ttyS" + std::to_string(port - 1), PortSource::Default};
#endif
}

std::string PortDevice(int port) { return PortMappingOf(port).device; }
