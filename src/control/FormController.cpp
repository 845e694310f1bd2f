#include "control/FormController.h"

#include "control/MakerLink.h"
#include "control/PortControl.h"
#include "control/StartUp.h"
#include "exchange/AddressChange.h"
#include "exchange/CyclicPolling.h"
#include "exchange/Line.h"
#include "exchange/ParameterWrite.h"
#include "exchange/ReplyDispatch.h"
#include "exchange/SinglePoll.h"

FormController::FormController(FormView& view, CommControl& comm, MessageBoxes& boxes,
                               PollTimer& timer, LineTimer& lineTimer)
    : m_boxes(boxes), m_context{m_state, view, comm, m_boxes, timer, lineTimer, m_line} {
    comm.SetOnComm([this] { MSComm1OnComm(); });
}

void FormController::Load() { StartUp(m_context); }

void FormController::lblurlClick() { OpenWebPage(m_context.view); }

void FormController::ListClick(List list) {
    if (list == List::Combo1)
        PortChoice(m_context);
    else
        RateChoice(m_context);
}

void FormController::cmdComClick() { OpenPort(m_context); }

void FormController::Command1Click() { ClosePort(m_context); }

// A poll that waits for the line is replaced by one made from the fields as they are now (the
// line keeps one poll waiting at most): an address typed since goes out with this click.
void FormController::comDoOnceClick() { SinglePoll(m_context, PollSource::Click); }

void FormController::cmdOneMClick() { StartCyclicPolling(m_context); }

void FormController::cmdStopOnceClick() {
    StopCyclicPolling(m_context);
    // No tick goes out after a stop, not even one that was waiting for the line.
    DropWaitingTicks(m_line);
}

void FormController::Timer2Tick() {
    // While any message box is open, a tick does nothing: one message at a time.
    if (m_boxes.AnyOpen())
        return;
    // A poll that already waits for the line is enough: a sensor slower than the interval is
    // polled as fast as it answers, not with a backlog of ticks.
    if (PollWaiting(m_line))
        return;
    TimerTick(m_context);
}

// Writes and address requests wait in turn, a few at most; a click beyond them changes nothing.
void FormController::cmdSetClick(int index) {
    if (WritesWaiting(m_line) < kMostWaitingWrites)
        WriteParameter(m_context, index);
}

void FormController::cmdReadAddClick() {
    if (WritesWaiting(m_line) < kMostWaitingWrites)
        ReadAddress(m_context);
}

void FormController::cmdChangeIDClick() {
    if (WritesWaiting(m_line) < kMostWaitingWrites)
        ChangeAddress(m_context);
}

void FormController::MSComm1OnComm() {
    HandleOnComm(m_context);
    // A reply in frees the line a frame gap later.
    RunWaiting(m_context);
}

void FormController::LineFree() { RunWaiting(m_context); }
