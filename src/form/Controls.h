#pragma once

#include <optional>
#include <string>

// The controls of frmMain that the handlers read or write, named as the window names them.
// Control arrays (txtValue, txtSetID, cmdSet) are reached through the functions below,
// which fail for an index that has no element.

enum class Field {
    txtStationID,
    txtFunID,
    txtStartID,
    txtDataLength,
    txtTimerSet,
    txtCommand,
    txtState,
    txtSetID0,
    txtSetID1,
    txtValue0,
    txtValue1,
    txtValue2,
    txtValue3,
    txtValue4,
    txtValue5,
    txtValue6,
    txtValue7,
    txtValue8,
    txtValue9,
};

inline constexpr int kValueFieldCount = 10;
inline constexpr int kSetButtonCount = 8;
// The row the form greys out: its register is unused, and its field takes no typing.
inline constexpr int kGreyedValueRow = 4;

// txtValue(0) .. txtValue(9); no value for any other index.
std::optional<Field> txtValue(int index);
// txtSetID(0) .. txtSetID(1); no value for any other index.
std::optional<Field> txtSetID(int index);

// Labels whose captions the handlers read and write: the two counters.
enum class Label {
    lblErrCounter,
    lblCounter,
};

// The two lists whose Click events the handlers answer.
enum class List {
    Combo1, // port: "COM1" .. "COM25"
    Combo2, // baud rate
};

// Buttons whose enabled state is set from code.
enum class Button {
    cmdSet0,
    cmdSet1,
    cmdSet2,
    cmdSet3,
    cmdSet4,
    cmdSet5,
    cmdSet6,
    cmdSet7,
};

// cmdSet(0) .. cmdSet(7); no value for any other index.
std::optional<Button> cmdSet(int index);

// The status indicator: which of the three stacked lamps is in front.
enum class Indicator {
    Connected,    // imgConnected, green
    Busy,         // ImgYellow, yellow
    NotConnected, // imgNotConnected, red
};

// The text a field holds when the window is created, before start-up changes anything.
std::string DesignText(Field field);
// The caption a counter label holds when the window is created.
std::string DesignCaption(Label label);
