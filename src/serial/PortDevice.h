#pragma once

#include <map>
#include <string>

// Where the device that CommPort n opens comes from, strongest first.
enum class PortSource {
    CommandLine, // --port COMn=DEVICE
    Environment, // the variable PX95R72_COMn, set and not empty (not on Windows)
    Default,     // COMn on Windows, /dev/ttyS(n-1) elsewhere
};

struct PortMapping {
    std::string device;
    PortSource source = PortSource::Default;
};

// The command line's COMn -> device assignments, set once by main before the window opens.
// Replaces any earlier set; an empty map removes them.
void SetPortOverrides(std::map<int, std::string> overrides);

// The device that CommPort n opens and why: an override of the command line, else on Windows
// COMn, elsewhere the path in the environment variable PX95R72_COMn when it is set and not empty,
// else /dev/ttyS(n-1).
PortMapping PortMappingOf(int port);
std::string PortDevice(int port);

// "PX95R72_COMn".
std::string PortVariable(int port);
