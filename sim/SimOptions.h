#pragma once

#include "FaultInjector.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The simulator's command line.
struct SimOptions {
    std::string link;      // --link PATH: symlink to the device, removed on exit
    std::string stateFile; // --state-file PATH: registers and address after every change
    int baud = 9600;
    std::uint8_t address = 1;                      // the first of `addresses`
    std::vector<std::uint8_t> addresses{1};        // --address LIST: one sensor each, ascending
    std::optional<std::uint16_t> tcpPort;          // --tcp PORT: TCP on 127.0.0.1 instead of a pty
    std::optional<std::uint16_t> modbusTcpPort;    // --modbus-tcp PORT: behind a MODBUS TCP gateway
    std::chrono::milliseconds gatewayTimeout{100}; // --gateway-timeout MS: then 0B
    std::string muteFile;                          // --mute-file PATH
    bool paced = false;
    bool halfDuplex = false;    // implies paced
    bool strictFraming = false; // --strict-framing: requests framed by length (StrictFramer)
    std::chrono::milliseconds turnaround{5};
    std::optional<std::chrono::milliseconds> latencyTimer; // implies paced
    std::optional<std::uint16_t> lux; // --lux N: fixed raw illuminance register
    FaultOptions faults;
    bool help = false;
};

struct ParsedOptions {
    SimOptions options;
    std::string error; // non-empty when the command line is wrong
};

ParsedOptions ParseSimOptions(const std::vector<std::string>& args); // without argv[0]
std::string SimUsage();
