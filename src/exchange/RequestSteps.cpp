/*
 * Shared steps of sending a request on the window's port: checking a converted station address
 * against the bus range, preparing the port to receive, and logging then writing a frame.
 * LogAndSend records the frame in SentRequest before SendRequest writes it. SendRequest marks the
 * line busy through RequestSent only after the port has accepted the bytes.
 */
#include "exchange/RequestSteps.h"

#include "exchange/LinePacing.h"
#include "rtu/FrameText.h"

std::optional<std::uint8_t> BusAddress(std::optional<std::uint8_t> converted) {
    // No conversion, 0, and 251 to 255 all give none; 1 and 250 pass through unchanged.
    if (!converted || *converted < kLowestBusAddress || *converted > kHighestBusAddress)
        return std::nullopt;
    return converted;
}

bool SendRequest(FormContext& form, std::span<const std::uint8_t> frame, int replyBytes) {
    if (!form.MSComm1.Output(frame))
        return false;
    // Only a write that the port accepted takes the line. A refused write returns false and leaves
    // the line free.
    RequestSent(form, frame.size(), static_cast<std::size_t>(replyBytes));
    return true;
}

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
    form.state.SentRequest.assign(frame.begin(), frame.end());
    if (form.MSComm1.PortOpen()) {
        form.view.ShowIndicator(Indicator::Connected);
        SendRequest(form, frame, threshold);
    } else {
        form.view.ShowIndicator(Indicator::NotConnected);
    }
}
