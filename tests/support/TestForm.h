#pragma once

#include "FakeComm.h"
#include "FakeView.h"
#include "exchange/FormContext.h"

// One window's worth of doubles, wired as a handler sees them.
struct TestForm {
    TestForm() { state.CommRate = 9600; }

    FormState state;
    FakeView view;
    FakeComm comm;
    FakeBoxes boxes;
    FakeTimer timer;
    FakeLineTimer lineTimer;
    FormContext form{state, view, comm, boxes, timer, lineTimer};
};
