#include "exchange/RequestSteps.h"

#include "rtu/FrameText.h"

void ReceiveSetUp(CommControl& comm) {
    comm.SetInBufferCount(0);
    comm.SetInputLen(0);
    comm.SetInputMode(kInputModeBinary);
    comm.SetRThreshold(0);
}

void LogAndSend(FormContext& form, const RequestBytes& frame, int threshold) {
    form.state.SendText += SendLogText(frame, Rendering::FormatHex);
    form.MSComm1.SetRThreshold(threshold);
    form.view.SetText(Field::txtCommand, form.state.SendText);
    if (form.MSComm1.PortOpen()) {
        form.view.ShowIndicator(Indicator::Connected);
        form.MSComm1.Output(frame);
    } else {
        form.view.ShowIndicator(Indicator::NotConnected);
    }
}
