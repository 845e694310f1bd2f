#pragma once

#include "form/FormState.h"
#include "form/FormView.h"
#include "form/LineTimer.h"
#include "exchange/MeasurementSink.h"
#include "form/MessageBoxes.h"
#include "form/PollTimer.h"
#include "serial/CommControl.h"

// Everything a handler works on: the window variables, the window, the serial port, the
// message boxes, the polling timer and the clock the line is paced by.
struct FormContext {
    FormState& state;
    FormView& view;
    CommControl& MSComm1;
    MessageBoxes& boxes;
    PollTimer& Timer2;
    LineTimer& lineTimer;
    // Optional: told of each decoded poll reply.
    MeasurementSink* measurements = nullptr;
};
