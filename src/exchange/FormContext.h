#pragma once

#include "exchange/Line.h"
#include "exchange/MeasurementSink.h"
#include "exchange/ReplyObserver.h"
#include "form/FormState.h"
#include "form/FormView.h"
#include "form/LineTimer.h"
#include "form/MessageBoxes.h"
#include "form/PollTimer.h"
#include "serial/CommControl.h"

// Everything a handler works on: the window variables, the window, the serial port, the
// message boxes, the polling timer, the clock the line is paced by and the line's transactions.
struct FormContext {
    FormState& state;
    FormView& view;
    CommControl& MSComm1;
    MessageBoxes& boxes;
    PollTimer& Timer2;
    LineTimer& lineTimer;
    LineState& line;
    // Optional: told of each decoded poll reply.
    MeasurementSink* measurements = nullptr;
    // Optional: told of each frame received and the verdict of its check.
    ReplyObserver* replies = nullptr;
    // The poll goes out as the standard 8-byte read, for a bus shared with devices that frame
    // by length; otherwise as the 9 bytes the sensor is used to.
    bool standardPoll = false;
};
