#include "control/StartUp.h"

#include "control/PortControl.h"
#include "form/FieldText.h"
#include "serial/LineSettings.h"

#include <string>

namespace {

// The lists are searched at positions 0 to 23 whatever their length; a position past the last
// entry reads empty.
constexpr int kSearchedPositions = 24;

void SelectFirst(FormView& view, List list, const std::string& text) {
    for (int position = 0; position < kSearchedPositions; ++position) {
        if (view.ListItem(list, position) == text) {
            view.SetListIndex(list, position); // raises the list's Click
            return;
        }
    }
}

void EnableSetButtons(FormView& view, bool enabled) {
    for (int index = 0; index < kSetButtonCount; ++index)
        view.SetButtonEnabled(*cmdSet(index), enabled);
}

} // namespace

// Reports nothing and leaves the indicator alone: a COM1 that cannot be opened stays closed
// silently, and the first poll says so.
void StartUp(FormContext& form) {
    FormView& view = form.view;
    FormState& state = form.state;
    CommControl& comm = form.MSComm1;

    EnableSetButtons(view, false);
    view.SetText(Field::txtStationID, "1");

    view.ClearList(List::Combo2);
    for (std::size_t i = 0; i < kLineRates.size(); ++i)
        view.AddListItem(List::Combo2, static_cast<int>(i), std::to_string(kLineRates[i]));

    state.CommNum = 1;
    view.SetText(Field::txtDataLength, "10");
    view.SetText(Field::txtStationID, "1");
    state.CommRate = 9600;

    // The port is still closed: the rate choice only stores the settings.
    SelectFirst(view, List::Combo2, "9600");

    comm.SetCommPort(1);
    comm.SetInputMode(kInputModeBinary);
    comm.SetInputLen(0);
    comm.SetInBufferCount(0);
    comm.SetOutBufferCount(0);
    comm.SetSThreshold(0);
    comm.SetRThreshold(1);
    comm.SetInputMode(kInputModeBinary);
    comm.SetSettings(LineSettingsText(state.CommRate));

    // The port choice opens COM1.
    SelectFirst(view, List::Combo1, "COM" + NumberToText(state.CommNum));

    EnableSetButtons(view, true);
    state.PollEnabled = true;
}
