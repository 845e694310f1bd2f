#include "control/FormController.h"

#include "control/MakerLink.h"
#include "control/StartUp.h"
#include "exchange/AddressChange.h"
#include "exchange/CyclicPolling.h"
#include "exchange/ParameterWrite.h"
#include "exchange/ReplyDispatch.h"
#include "exchange/SinglePoll.h"
#include "serial/PortControl.h"

FormController::FormController(FormView& view, CommControl& comm, MessageBoxes& boxes,
                               PollTimer& timer)
    : m_boxes(boxes), m_context{m_state, view, comm, m_boxes, timer} {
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

void FormController::comDoOnceClick() { SinglePoll(m_context); }

void FormController::cmdOneMClick() { StartCyclicPolling(m_context); }

void FormController::cmdStopOnceClick() { StopCyclicPolling(m_context); }

void FormController::Timer2Tick() {
    if (m_boxes.AnyOpen())
        return;
    TimerTick(m_context);
}

void FormController::cmdSetClick(int index) { WriteParameter(m_context, index); }

void FormController::cmdReadAddClick() { ReadAddress(m_context); }

void FormController::cmdChangeIDClick() { ChangeAddress(m_context); }

void FormController::MSComm1OnComm() { HandleOnComm(m_context); }
