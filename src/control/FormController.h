#pragma once

#include "control/CountedMessageBoxes.h"
#include "exchange/FormContext.h"

#include <chrono>

// Routes every event of frmMain to its handler. The Qt window and the tests' doubles deliver
// events here; the controller owns the window variables and the line's transactions.
class FormController {
public:
    FormController(FormView& view, CommControl& comm, MessageBoxes& boxes, PollTimer& timer,
                   LineTimer& lineTimer);

    FormState& State() { return m_state; }
    FormContext& Context() { return m_context; }
    // Every box of the window goes through here, so that one shows at a time.
    CountedMessageBoxes& Boxes() { return m_boxes; }
    // Told of each decoded poll reply from now on; nullptr to stop.
    void SetMeasurementSink(MeasurementSink* sink) { m_context.measurements = sink; }
    // A turnaround allowance for every device, in place of the one learned from its replies.
    void SetReplyTimeout(std::chrono::milliseconds allowance) { m_line.fixedAllowance = allowance; }
    // 单次 and 循环 send the standard 8-byte read instead of the 9-byte poll.
    void SetStandardPoll(bool standard) { m_context.standardPoll = standard; }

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
    // The line timer's wake-up: the line may be free for a request that waits.
    void LineFree();

private:
    FormState m_state;
    LineState m_line;
    // Every handler shows its boxes through here. The timer ticks on while a box is open (a
    // click's or a tick's own); a tick then does nothing, so one message shows at a time.
    CountedMessageBoxes m_boxes;
    FormContext m_context;
};
