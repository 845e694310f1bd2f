#pragma once

#include "exchange/Measurement.h"

// Told of every decoded poll reply, after the window shows it: the trend and the recorder
// listen here. A rejected reply is never reported.
class MeasurementSink {
public:
    virtual ~MeasurementSink() = default;
    virtual void MeasurementDecoded(const Measurement& measurement) = 0;
};
