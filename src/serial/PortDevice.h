#pragma once

#include <string>

// The device that CommPort n opens. On Windows COMn. Elsewhere the path in the environment
// variable PX95R72_COMn when it is set and not empty, else /dev/ttyS(n-1).
std::string PortDevice(int port);
