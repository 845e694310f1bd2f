#pragma once

#include "serial/PortDevice.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What `px95r72 --list-ports` and `px95r72-cli ports` print: the serial ports the system reports,
// and which device each of the window's COM1 to COM25 opens under the current mapping.

struct SystemPort {
    std::string device; // e.g. /dev/ttyUSB0
    std::string description;
    std::string manufacturer;
    std::string serialNumber;
    std::optional<std::uint16_t> vendorId; // USB devices only
    std::optional<std::uint16_t> productId;
};

// Whether this user can open the device: a missing one is often an unplugged adapter or a wrong
// name, one without permission a user outside the dialout group.
// A device server (tcp://) is not tried: connecting could take seconds, and would hold the
// server's one connection.
enum class DeviceAccess { ReadWrite, Missing, NoPermission, Network, Unknown };

// Whether this user can open `device` now.
DeviceAccess DeviceAccessOf(const std::string& device);

struct CommPortLine {
    int port = 0;
    PortMapping mapping;
    std::string resolved; // the device with links followed (/dev/serial/by-id/... -> /dev/ttyUSB0)
    DeviceAccess access = DeviceAccess::Unknown;
};

// The ports QSerialPortInfo finds.
std::vector<SystemPort> SystemPorts();
// COM1 to COM25 under the current mapping (PortMappings), from one look at the system.
std::vector<CommPortLine> CommPortLines();

std::string PortListText(const std::vector<SystemPort>& ports,
                         const std::vector<CommPortLine>& lines);
