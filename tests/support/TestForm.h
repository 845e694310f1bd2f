#pragma once

#include "FakeComm.h"
#include "FakeView.h"
#include "exchange/FormContext.h"
#include "exchange/Line.h"

#include <chrono>

// One window's worth of doubles, wired as a handler sees them.
struct TestForm {
    TestForm() { state.CommRate = 9600; }

    FormState state;
    FakeView view;
    FakeComm comm;
    FakeBoxes boxes;
    FakeTimer timer;
    FakeLineTimer lineTimer;
    LineState line;
    FormContext form{state, view, comm, boxes, timer, lineTimer, line};

    // The line's clock moves past the reply of the request on it and the frame gap after it, so
    // that the next request goes out at once.
    void FreeLine() {
        lineTimer.Advance(std::chrono::seconds(2));
        RunWaiting(form);
    }
};
