#pragma once

#include "control/CountedMessageBoxes.h"
#include "exchange/FormContext.h"

#include <deque>

// Routes every event of frmMain to its handler. The Qt window and the tests' doubles deliver
// events here; the controller owns nothing but the window variables.
class FormController {
public:
    FormController(FormView& view, CommControl& comm, MessageBoxes& boxes, PollTimer& timer,
                   LineTimer& lineTimer);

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
    // The line timer's wake-up: the line may be free for a request that waits.
    void LineFree();

private:
    // The requests, which go out one at a time: each waits until the reply of the one before is
    // in or overdue and the line has been silent for a frame gap.
    enum class Request { Tick, Poll, Write, ReadAddress, ChangeAddress };
    struct Waiting {
        Request request;
        int index = 0; // cmdSet's index, for Write
    };

    void Ask(Waiting waiting);
    void RunWaiting();
    void Run(const Waiting& waiting);

    FormState m_state;
    // Every handler shows its boxes through here. The timer ticks on while a box is open (a
    // click's or a tick's own); a tick then does nothing, so one message shows at a time.
    CountedMessageBoxes m_boxes;
    FormContext m_context;
    std::deque<Waiting> m_waiting;
    // A request whose handler shows a message box is still running while the box is open; what
    // comes meanwhile waits until it returns.
    bool m_running = false;
};
