#include "serial/PortDevice.h"

#include <cstdlib>

std::string PortDevice(int port) {
#ifdef _WIN32
    // QSerialPort maps "COM10" and above to \\.\COM10 itself.
    return "COM" + std::to_string(port);
#else
    // Lets a test or a machine without ttyS ports point CommPort n at a pseudo-terminal or a USB
    // adapter, e.g. PX95R72_COM1=/dev/ttyUSB0.
    const std::string variable = "PX95R72_COM" + std::to_string(port);
    if (const char* path = std::getenv(variable.c_str()); path && *path)
        return path;
    return "/dev/ttyS" + std::to_string(port - 1);
#endif
}
