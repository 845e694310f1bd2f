#pragma once

#include <string>

// One program a port, whatever name it is opened by: a USB adapter is /dev/ttyUSB0 and also
// /dev/serial/by-id/usb-..., and a pseudo-terminal may have links of its own. Root passes the
// terminal's own exclusive mode, so the opened device itself is locked as well.

// The device's own path: symbolic links resolved. The path as given when it cannot be resolved.
std::string ResolvedDevice(const std::string& device);

// An exclusive advisory lock on the open device `fd`, held until it is closed. False when
// another program holds one, through whatever name it opened the device.
bool LockOpenDevice(int fd);

// Who holds the device at `resolved`: "px95r72-cli (pid 4242)", from the lock the system lists
// on its node, else from the lock file of its name; empty when neither names a running process.
std::string DeviceHolder(const std::string& resolved);
