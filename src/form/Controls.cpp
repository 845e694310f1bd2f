/*
 * Maps indexes of the form's control arrays to Field and Button values, and gives the text or
 * caption each field and counter label holds when the window is created. Index lookups count on
 * each array's values being declared one after another.
 */
#include "form/Controls.h"

std::optional<Field> txtValue(int index) {
    if (index < 0 || index >= kValueFieldCount)
        return std::nullopt;
    // txtValue(3) is txtValue0 plus 3, which is txtValue3; indexes outside 0 to 9 were refused
    // above.
    return static_cast<Field>(static_cast<int>(Field::txtValue0) + index);
}

std::optional<Field> txtSetID(int index) {
    if (index == 0)
        return Field::txtSetID0;
    if (index == 1)
        return Field::txtSetID1;
    return std::nullopt;
}

std::optional<Button> cmdSet(int index) {
    if (index < 0 || index >= kSetButtonCount)
        return std::nullopt;
    return static_cast<Button>(static_cast<int>(Button::cmdSet0) + index);
}

std::string DesignText(Field field) {
    switch (field) {
    case Field::txtStationID: return "2";
    case Field::txtFunID: return "3";
    case Field::txtStartID: return "0";
    case Field::txtDataLength: return "4";
    case Field::txtTimerSet: return "1000";
    case Field::txtCommand:
    case Field::txtState: return "";
    case Field::txtSetID0:
    case Field::txtSetID1: return "1";
    default: return "0"; // every txtValue
    }
}

// The label is ignored: both counters start at "0".
std::string DesignCaption(Label) { return "0"; }
