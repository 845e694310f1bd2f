#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Where the device that CommPort n opens comes from, strongest first.
enum class PortSource {
    CommandLine,  // --port COMn=DEVICE
    Environment,  // the variable PX95R72_COMn, set and not empty (not on Windows)
    FoundUsb,     // a USB adapter the system reports, by its name under /dev/serial/by-id
    FoundBuiltIn, // a port with hardware behind it that is not USB, e.g. a UART at /dev/ttyS0
    Default,      // COMn on Windows, /dev/ttyS(n-1) elsewhere
};

struct PortMapping {
    std::string device; // a path, or tcp://HOST:PORT for a serial device server
    PortSource source = PortSource::Default;
};

// The window offers COM1 to COM25; explicit mappings of all of them are weighed whichever port
// is asked for, so that every port sees the same assignment.
inline constexpr int kMappedPortCount = 25;

// The n of a port name "COMn" (any case), whether or not the window offers it: 0 for a number with
// a leading zero, the largest int for one too long. None for a name that is not COM and digits:
// a device. Whoever takes a COMn refuses numbers outside 1 to kMappedPortCount.
std::optional<int> CommPortNumber(std::string_view name);

// The command line's COMn -> device assignments, set once by main before the window opens.
// Replaces any earlier set; an empty map removes them.
void SetPortOverrides(std::map<int, std::string> overrides);

// The device that CommPort n opens and why, as the system is at the moment of the call (an
// adapter plugged in since changes the answer):
// - an override of the command line;
// - on Windows COMn and nothing else;
// - the path in the environment variable PX95R72_COMn when it is set and not empty;
// - else the ports found: the COMn that have no mapping above take, from COM1 up, first the USB
//   adapters by their names under /dev/serial/by-id (sorted, so that an adapter keeps its number
//   when replugged), then the built-in ports with hardware behind them; a port that a mapping
//   above already names is not given a second number;
// - else /dev/ttyS(n-1).
PortMapping PortMappingOf(int port);
// COM1 to COM<count> from one look at the system.
std::vector<PortMapping> PortMappings(int count);
std::string PortDevice(int port);

// The device of the last rule: COMn on Windows, /dev/ttyS(n-1) elsewhere.
std::string DefaultDevice(int port);

// "PX95R72_COMn".
std::string PortVariable(int port);
