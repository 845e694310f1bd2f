#include "control/PortControl.h"

#include "form/FieldText.h"
#include "serial/LineSettings.h"

namespace {

constexpr const char* kChoosePort = "请选择端口";
constexpr const char* kOpenFailed = "串口已打开或被占用！";
constexpr const char* kOpenFailedTitle = "出错提示";

} // namespace

// Every step that fails is skipped: a missing or held port stays closed without a word, and the
// first poll reports it.
void PortChoice(FormContext& form) {
    CommControl& comm = form.MSComm1;
    // No request goes out on another port than the one it was made for.
    form.line.EndAll("串口已更改");
    if (comm.PortOpen())
        comm.SetPortOpen(false);

    const int position = form.view.ListIndex(List::Combo1);
    if (position == -1) {
        form.boxes.Show(kChoosePort);
        return;
    }

    // The entry's text is never parsed: the port number is the position + 1. A refused number
    // leaves the previous one in force, and reading it back keeps CommNum true to it.
    comm.SetCommPort(position + 1);
    form.state.CommNum = static_cast<std::int16_t>(comm.CommPort());
    comm.SetSettings(LineSettingsText(form.state.CommRate));

    // Still open means the close above was refused: leave that port as it is.
    if (comm.PortOpen())
        return;
    comm.SetPortOpen(true);
    OpenOnComm(form);
    form.state.PollEnabled = true;
}

// A rate text that is no whole positive number changes nothing, so CommRate never holds a rate
// the port cannot take. A close or reopen that the port refuses shows NotConnected.
void RateChoice(FormContext& form) {
    const auto rate = TextToInt16(form.view.ListText(List::Combo2));
    if (!rate || *rate <= 0)
        return;
    form.state.CommRate = *rate;
    // Nor at another rate.
    form.line.EndAll("波特率已更改");

    CommControl& comm = form.MSComm1;
    const std::string settings = LineSettingsText(form.state.CommRate);
    if (comm.PortOpen()) {
        if (!comm.SetPortOpen(false)) {
            form.view.ShowIndicator(Indicator::NotConnected);
            return;
        }
        comm.SetSettings(settings);
        if (!comm.SetPortOpen(true))
            form.view.ShowIndicator(Indicator::NotConnected);
    } else {
        comm.SetSettings(settings);
    }
}

// The only handler that reports a failure, once, through its failure branch. Port number,
// receive threshold, input mode and PollEnabled stay as they are, so on an open port this
// closes and reopens the same port with the settings already in force.
void OpenPort(FormContext& form) {
    CommControl& comm = form.MSComm1;
    form.line.EndAll("串口已重新打开");
    bool ok = true;
    if (!comm.PortOpen()) {
        ok = comm.SetSettings(LineSettingsText(form.state.CommRate));
        if (ok)
            form.view.ShowIndicator(Indicator::Connected);
    } else {
        form.view.ShowIndicator(Indicator::Connected);
        ok = comm.SetPortOpen(false);
    }
    if (ok)
        ok = comm.SetPortOpen(true);
    if (!ok) {
        form.view.ShowIndicator(Indicator::NotConnected);
        form.boxes.Show(kOpenFailed, MessageIcon::Exclamation, kOpenFailedTitle);
    }
}

// A refused close leaves the port open; the indicator already says NotConnected and nothing
// else is reported.
void ClosePort(FormContext& form) {
    form.line.EndAll("串口已关闭");
    form.view.ShowIndicator(Indicator::NotConnected);
    if (form.MSComm1.PortOpen())
        form.MSComm1.SetPortOpen(false);
}

void OpenOnComm(FormContext& form) {
    form.MSComm1.SetRThreshold(1);
    form.MSComm1.SetInputMode(kInputModeBinary);
}
