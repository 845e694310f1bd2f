#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A poll reply that passed its checks and was decoded into the value fields.
struct Measurement {
    std::uint8_t address = 0;             // the device that answered
    std::vector<std::uint16_t> registers; // the reply's registers, in order, as received
    std::string illuminance;              // txtValue(0) as shown after decoding
    std::string current;                  // txtValue(1) as shown after decoding
};

// Told of every decoded poll reply, after the window shows it: the trend and the recorder
// listen here. A rejected reply is never reported.
class MeasurementSink {
public:
    virtual ~MeasurementSink() = default;
    virtual void MeasurementDecoded(const Measurement& measurement) = 0;
};
