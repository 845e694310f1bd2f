/*
 * Builds the port report in two parts. The first lists the ports Qt reports, each with the COM
 * numbers that open it. The second lists what each of COM1 to COM25 opens, where that mapping
 * comes from and whether the device is usable. SystemPorts and CommPortLines gather the data and
 * PortListText only formats it. CommPortLines takes all 25 mappings from a single PortMappings
 * call.
 */
#include "serial/PortList.h"

#include "serial/TcpAddress.h"

#include <QSerialPortInfo>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string_view>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

std::string Hex4(std::uint16_t value) {
    char text[8];
    // "%04x" gives four lowercase hex digits, so 0x403 prints "0403"; eight bytes hold any 16-bit
    // value and the terminator.
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

std::string SourceText(const CommPortLine& line) {
    switch (line.mapping.source) {
    case PortSource::CommandLine: return "--port";
    // Names the variable of that very number, for example PX95R72_COM3.
    case PortSource::Environment: return PortVariable(line.port);
    case PortSource::FoundUsb: return "found (USB)";
    case PortSource::FoundBuiltIn: return "found (built-in)";
    case PortSource::Default: return "default";
    }
    return {};
}

std::string AccessText(DeviceAccess access) {
    switch (access) {
    case DeviceAccess::ReadWrite: return "ok";
    case DeviceAccess::Missing: return "not found";
    case DeviceAccess::NoPermission: return "no read/write permission (dialout group?)";
    case DeviceAccess::Network: return "device server, not tried";
    // Prints nothing; PortListText then trims the padding left before it.
    case DeviceAccess::Unknown: return "";
    }
    return {};
}

// Never shortens the text, so a longer value pushes the following columns to the right.
std::string Padded(std::string text, std::size_t width) {
    if (text.size() < width)
        text.append(width - text.size(), ' ');
    return text;
}

} // namespace

DeviceAccess DeviceAccessOf(const std::string& device) {
    // Devices that IsTcpDevice accepts are not looked up as files.
    if (IsTcpDevice(device))
        return DeviceAccess::Network;
#ifdef _WIN32
    (void)device;
    return DeviceAccess::Unknown;
#else
    // F_OK is checked first to tell a missing path from one that this process may not read and
    // write; access checks against the real user and group.
    if (::access(device.c_str(), F_OK) != 0)
        return DeviceAccess::Missing;
    return ::access(device.c_str(), R_OK | W_OK) == 0 ? DeviceAccess::ReadWrite
                                                      : DeviceAccess::NoPermission;
#endif
}

std::vector<SystemPort> SystemPorts() {
    std::vector<SystemPort> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        SystemPort port;
        port.device = info.systemLocation().toStdString();
        port.description = info.description().toStdString();
        port.manufacturer = info.manufacturer().toStdString();
        port.serialNumber = info.serialNumber().toStdString();
        // The ids stay empty when Qt has none, and the USB id line is printed only when both are
        // present.
        if (info.hasVendorIdentifier())
            port.vendorId = info.vendorIdentifier();
        if (info.hasProductIdentifier())
            port.productId = info.productIdentifier();
        ports.push_back(std::move(port));
    }
    // This uses plain string order, so /dev/ttyS10 comes before /dev/ttyS2.
    std::sort(ports.begin(), ports.end(),
              [](const SystemPort& a, const SystemPort& b) { return a.device < b.device; });
    return ports;
}

std::vector<CommPortLine> CommPortLines() {
    std::vector<CommPortLine> lines;
    const std::vector<PortMapping> mappings = PortMappings(kMappedPortCount);
    for (int port = 1; port <= kMappedPortCount; ++port) {
        CommPortLine line;
        line.port = port;
        // AssignPorts gives one mapping per number starting at COM1, so COM n is at index n-1.
        line.mapping = mappings[static_cast<std::size_t>(port - 1)];
        std::error_code error;
        // Resolving lets a by-id link match the ttyUSB path that Qt reports; on an error, such as
        // a missing device, the path stays as written.
        const auto canonical = std::filesystem::canonical(line.mapping.device, error);
        line.resolved = error ? line.mapping.device : canonical.string();
        line.access = DeviceAccessOf(line.mapping.device);
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string PortListText(const std::vector<SystemPort>& ports,
                         const std::vector<CommPortLine>& lines) {
    std::string text = "Serial ports of this system:\n";
    if (ports.empty())
        text += "  none found\n";
    for (const SystemPort& port : ports) {
        text += "  " + port.device;
        std::string openedBy;
        for (const CommPortLine& line : lines) {
            // Either name may match, and two numbers on one device read "(opened by COM1, COM4)".
            if (line.resolved == port.device || line.mapping.device == port.device)
                openedBy += (openedBy.empty() ? "" : ", ") + ("COM" + std::to_string(line.port));
        }
        text += openedBy.empty() ? "\n" : "  (opened by " + openedBy + ")\n";
        // Empty values are skipped, and names are padded to 15 columns, one more than "serial
        // number:".
        const auto field = [&text](std::string_view name, const std::string& value) {
            if (!value.empty())
                text += "      " + Padded(std::string(name) + ":", 15) + value + "\n";
        };
        field("description", port.description);
        field("manufacturer", port.manufacturer);
        field("serial number", port.serialNumber);
        if (port.vendorId && port.productId)
            field("USB id", Hex4(*port.vendorId) + ":" + Hex4(*port.productId));
    }

    std::size_t deviceWidth = 0;
    std::size_t sourceWidth = 0;
    // Column widths come from the longest device and the longest source over all 25 rows, plus two
    // blanks.
    for (const CommPortLine& line : lines) {
        deviceWidth = std::max(deviceWidth, line.mapping.device.size());
        sourceWidth = std::max(sourceWidth, SourceText(line).size());
    }
    text += "\nWhat COM1 to COM25 open (--port, else PX95R72_COMn, else the ports found, else "
            "the default):\n";
    for (const CommPortLine& line : lines) {
        std::string row = "  " + Padded("COM" + std::to_string(line.port), 7) +
                          Padded(line.mapping.device, deviceWidth + 2) +
                          Padded(SourceText(line), sourceWidth + 2) + AccessText(line.access);
        // Trailing blanks are removed, for example when the access text is empty.
        while (!row.empty() && row.back() == ' ')
            row.pop_back();
        text += row + "\n";
    }
    return text;
}
