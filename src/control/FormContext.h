#pragma once

#include "control/WindowLine.h"
#include "exchange/LineSession.h"
#include "form/FormState.h"
#include "form/FormView.h"
#include "form/MessageBoxes.h"
#include "form/PollTimer.h"
#include "serial/CommControl.h"

// Everything a click handler works on: the window variables, the window, the serial port, the
// message boxes, the polling timer, the line and the window's side of it, which its requests go
// through.
struct FormContext {
    FormState& state;
    FormView& view;
    CommControl& MSComm1;
    MessageBoxes& boxes;
    PollTimer& Timer2;
    LineSession& line;
    WindowLine& window;
    // The poll goes out as the standard 8-byte read, for a bus shared with devices that frame
    // by length; otherwise as the 9 bytes the sensor is used to.
    bool standardPoll = false;
};
