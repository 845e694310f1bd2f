#pragma once

#include "control/CountedMessageBoxes.h"
#include "serial/FormContext.h"

// Routes every event of frmMain to its handler. The Qt window and the tests' doubles deliver
// events here; the controller owns nothing but the window variables.
class FormController {
public:
    FormController(FormView& view, CommControl& comm, MessageBoxes& boxes, PollTimer& timer);

    FormState& State() { return m_state; }
    FormContext& Context() { return m_context; }
    // Told of each decoded poll reply from now on; nullptr to stop.
    void SetMeasurementSink(MeasurementSink* sink) { m_context.measurements = sink; }

    void Load();
    void lblurlClick();
    void ListClick(List list); // Combo1: port choice; Combo2: rate choice
    void cmdComClick();
    void Command1Click();
    void comDoOnceClick();
    void cmdOneMClick();
    void cmdStopOnceClick();
    void Timer2Tick();
    void cmdSetClick(int index);
    void cmdReadAddClick();
    void cmdChangeIDClick();
    void MSComm1OnComm();

private:
    FormState m_state;
    // Every handler shows its boxes through here. The timer ticks on while a box is open (a
    // click's or a tick's own); a tick then does nothing, so one message shows at a time.
    CountedMessageBoxes m_boxes;
    FormContext m_context;
};
