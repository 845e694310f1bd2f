#pragma once

#include "form/Controls.h"

#include <string>

// What the handlers need of the window: texts, captions, lists, the indicator, buttons'
// enabled state and the web page. The Qt window implements it; tests use a double.
// Texts are UTF-8.
class FormView {
public:
    virtual ~FormView() = default;

    virtual std::string Text(Field field) const = 0;
    virtual void SetText(Field field, const std::string& text) = 0;

    virtual std::string Caption(Label label) const = 0;
    virtual void SetCaption(Label label, const std::string& caption) = 0;

    // Brings the state's lamp to the front; changes nothing else.
    virtual void ShowIndicator(Indicator state) = 0;
    virtual Indicator ShownIndicator() const = 0;

    virtual void ClearList(List list) = 0;
    virtual void AddListItem(List list, int position, const std::string& text) = 0;
    // Empty for a position past the last item.
    virtual std::string ListItem(List list, int position) const = 0;
    virtual int ListCount(List list) const = 0;
    // -1 when nothing is selected.
    virtual int ListIndex(List list) const = 0;
    // Selecting from code raises the list's Click event exactly as a user's choice does.
    virtual void SetListIndex(List list, int position) = 0;
    // The text part of the list; during its Click event, the selected item's text.
    virtual std::string ListText(List list) const = 0;

    virtual void SetButtonEnabled(Button button, bool enabled) = 0;
    virtual bool ButtonEnabled(Button button) const = 0;

    // Asks the desktop to open a web address; the outcome is not reported.
    virtual void OpenWebAddress(const std::string& address) = 0;
};
