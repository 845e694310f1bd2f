#pragma once

#include "serial/PortDevice.h"

#include <map>
#include <set>
#include <string>
#include <vector>

// The serial ports the system has, and how the COM numbers without an explicit mapping take
// them.

// A link under /dev/serial/by-id: udev names a USB adapter there by its maker, model and serial
// number, a name that stays the same whatever socket it is in and whatever else is plugged in.
struct ByIdLink {
    std::string link;   // the link's path
    std::string target; // the device it names now, e.g. /dev/ttyUSB0
};

// A port the system reports with hardware behind it (QSerialPortInfo).
struct HardwarePort {
    std::string device;
    bool usb = false;
};

struct PortScan {
    std::vector<ByIdLink> byId;
    std::vector<HardwarePort> hardware;
};

struct FoundPort {
    std::string device; // what the COMn opens
    std::string target; // the device itself, for recognising it under another name
    PortSource source = PortSource::FoundUsb;
};

// The order in which COM numbers take the ports: USB adapters by their by-id links (sorted by
// name), USB ports that have no such link (by device), then the built-in ports (by device, with
// numbers compared as numbers: ttyS2 before ttyS10). A device comes once.
std::vector<FoundPort> OrderFoundPorts(const PortScan& scan);

// COM1 to COM<count>: the explicit mappings at their numbers; the found ports at the other
// numbers from COM1 up, in order, leaving out one whose device or target is in `taken` (what the
// explicit mappings open); DefaultDevice for the rest.
std::vector<PortMapping> AssignPorts(int count, const std::map<int, PortMapping>& explicitMappings,
                                     const std::vector<FoundPort>& found,
                                     const std::set<std::string>& taken);

// The system's ports: the links in /dev/serial/by-id and the ports QSerialPortInfo reports.
//
// For tests only: in a build with the tests (the definition PX_TEST_PORT_FOLDER), when the
// environment variable PX95R72_TEST_PORTS names a folder, that folder stands in for the system:
// its by-id/ holds the links of fake USB adapters, the links in its builtin/ name the built-in
// ports, and a part that is missing has no ports. Other builds never read the variable.
PortScan ScanPorts();
