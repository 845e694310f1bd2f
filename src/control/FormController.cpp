#include "control/FormController.h"

#include "control/MakerLink.h"
#include "control/StartUp.h"
#include "exchange/AddressChange.h"
#include "exchange/CyclicPolling.h"
#include "exchange/LinePacing.h"
#include "exchange/ParameterWrite.h"
#include "exchange/ReplyDispatch.h"
#include "exchange/SinglePoll.h"
#include "control/PortControl.h"

#include <algorithm>

FormController::FormController(FormView& view, CommControl& comm, MessageBoxes& boxes,
                               PollTimer& timer, LineTimer& lineTimer)
    : m_boxes(boxes), m_context{m_state, view, comm, m_boxes, timer, lineTimer} {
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

void FormController::comDoOnceClick() { Ask({Request::Poll}); }

void FormController::cmdOneMClick() { StartCyclicPolling(m_context); }

void FormController::cmdStopOnceClick() {
    StopCyclicPolling(m_context);
    // No tick comes after a stop, not even one that was waiting for the line.
    std::erase_if(m_waiting, [](const Waiting& w) { return w.request == Request::Tick; });
}

void FormController::Timer2Tick() {
    // While any message box is open, a tick does nothing: one message at a time.
    if (m_boxes.AnyOpen())
        return;
    // A tick that already waits for the line is enough: a sensor slower than the interval is
    // polled as fast as it answers, not with a backlog of ticks.
    if (std::any_of(m_waiting.begin(), m_waiting.end(),
                    [](const Waiting& w) { return w.request == Request::Tick; }))
        return;
    Ask({Request::Tick});
}

void FormController::cmdSetClick(int index) { Ask({Request::Write, index}); }

void FormController::cmdReadAddClick() { Ask({Request::ReadAddress}); }

void FormController::cmdChangeIDClick() { Ask({Request::ChangeAddress}); }

void FormController::MSComm1OnComm() {
    HandleOnComm(m_context);
    // A reply in frees the line a frame gap later.
    RunWaiting();
}

void FormController::LineFree() { RunWaiting(); }

void FormController::Ask(Waiting waiting) {
    m_waiting.push_back(waiting);
    RunWaiting();
}

void FormController::RunWaiting() {
    // A handler inside a message box runs the rest when its box closes.
    if (m_running)
        return;
    m_running = true;
    while (!m_waiting.empty()) {
        if (WaitForFrameEnd(m_context)) {
            // Its receive event runs the rest; the wake-up is for a frame that never ends.
            m_context.lineTimer.WakeAt(FrameEndWaitLimit(m_context));
            break;
        }
        if (LineBusy(m_context)) {
            m_context.lineTimer.WakeAt(LineFreeAt(m_context));
            break;
        }
        const Waiting next = m_waiting.front();
        m_waiting.pop_front();
        Run(next);
    }
    m_running = false;
}

void FormController::Run(const Waiting& waiting) {
    switch (waiting.request) {
    case Request::Tick: TimerTick(m_context); break;
    case Request::Poll: SinglePoll(m_context); break;
    case Request::Write: WriteParameter(m_context, waiting.index); break;
    case Request::ReadAddress: ReadAddress(m_context); break;
    case Request::ChangeAddress: ChangeAddress(m_context); break;
    }
}
