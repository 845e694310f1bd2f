#include "serial/PortDevice.h"

#include "serial/PortDiscovery.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

namespace {

// Written by main before any port opens, read afterwards on the window's thread only.
std::map<int, std::string>& Overrides() {
    static std::map<int, std::string> overrides;
    return overrides;
}

// The command line's mapping of a port, else (not on Windows) its environment variable's.
std::optional<PortMapping> ExplicitMapping(int port) {
    if (auto it = Overrides().find(port); it != Overrides().end())
        return PortMapping{it->second, PortSource::CommandLine};
#ifndef _WIN32
    // Lets a test or a machine without ttyS ports point CommPort n at a pseudo-terminal or a USB
    // adapter, e.g. PX95R72_COM1=/dev/ttyUSB0.
    if (const char* path = std::getenv(PortVariable(port).c_str()); path && *path)
        return PortMapping{path, PortSource::Environment};
#endif
    return std::nullopt;
}

} // namespace

std::optional<int> CommPortNumber(std::string_view name) {
    if (name.size() < 4 || std::toupper(static_cast<unsigned char>(name[0])) != 'C' ||
        std::toupper(static_cast<unsigned char>(name[1])) != 'O' ||
        std::toupper(static_cast<unsigned char>(name[2])) != 'M')
        return std::nullopt;
    const std::string_view digits = name.substr(3);
    if (!std::all_of(digits.begin(), digits.end(),
                     [](unsigned char c) { return std::isdigit(c) != 0; }))
        return std::nullopt;
    if (digits.front() == '0')
        return 0;
    int n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    return ec == std::errc() ? n : INT_MAX;
}

void SetPortOverrides(std::map<int, std::string> overrides) { Overrides() = std::move(overrides); }

std::string PortVariable(int port) { return "PX95R72_COM" + std::to_string(port); }

std::string DefaultDevice(int port) {
#ifdef _WIN32
    // QSerialPort maps "COM10" and above to \\.\COM10 itself.
    return "COM" + std::to_string(port);
#else
    return "/dev/ttyS" + std::to_string(port - 1);
#endif
}

std::vector<PortMapping> PortMappings(int count) {
    std::map<int, PortMapping> explicitMappings;
    for (int port = 1; port <= std::max(count, kMappedPortCount); ++port) {
        if (auto mapping = ExplicitMapping(port))
            explicitMappings.emplace(port, std::move(*mapping));
    }
    for (const auto& [port, device] : Overrides())
        explicitMappings.try_emplace(port, PortMapping{device, PortSource::CommandLine});

#ifdef _WIN32
    return AssignPorts(count, explicitMappings, {}, {});
#else
    bool allExplicit = true;
    for (int port = 1; port <= count; ++port)
        allExplicit = allExplicit && explicitMappings.contains(port);
    if (allExplicit)
        return AssignPorts(count, explicitMappings, {}, {});

    // A device named explicitly, by whatever name, gets no second number.
    std::set<std::string> taken;
    for (const auto& [port, mapping] : explicitMappings) {
        taken.insert(mapping.device);
        std::error_code error;
        const auto target = std::filesystem::canonical(mapping.device, error);
        if (!error)
            taken.insert(target.string());
    }
    return AssignPorts(count, explicitMappings, OrderFoundPorts(ScanPorts()), taken);
#endif
}

PortMapping PortMappingOf(int port) {
    if (port < 1)
        return {DefaultDevice(port), PortSource::Default};
    // Needs no look at the system.
    if (auto mapping = ExplicitMapping(port))
        return *mapping;
    return PortMappings(port).back();
}

std::string PortDevice(int port) { return PortMappingOf(port).device; }
