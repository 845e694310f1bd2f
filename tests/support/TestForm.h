#pragma once

#include "FakeComm.h"
#include "FakeView.h"
#include "control/FormContext.h"
#include "control/WindowLine.h"
#include "exchange/LineSession.h"

#include <chrono>

// One window's worth of doubles, wired as a handler sees them: the port's events reach the line
// when a test raises them (session.OnComm()), the line's wake-ups when it calls session.LineFree().
struct TestForm {
    TestForm() { state.CommRate = 9600; }

    FormState state;
    FakeView view;
    FakeComm comm;
    FakeBoxes boxes;
    FakeTimer timer;
    FakeLineTimer lineTimer;
    LineSession session{comm, lineTimer};
    WindowLine window{state, view, session};
    LineState& line = session.State();
    FormContext form{state, view, comm, boxes, timer, session, window};

    // The line's clock moves past the reply of the request on it and the frame gap after it, so
    // that the next request goes out at once.
    void FreeLine() {
        lineTimer.Advance(std::chrono::seconds(2));
        session.LineFree();
    }
};
