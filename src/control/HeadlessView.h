#pragma once

#include "form/FormView.h"

#include <map>
#include <string>
#include <vector>

// The window as texts in memory, for requests made without a window (the command line, the bus
// scan): the reply handlers write their logs, counters and values here as they would into the
// window, and nothing shows them. Fields start at their design texts.
class HeadlessView : public FormView {
public:
    HeadlessView();

    std::string Text(Field field) const override;
    void SetText(Field field, const std::string& text) override { m_texts[field] = text; }
    std::string Caption(Label label) const override;
    void SetCaption(Label label, const std::string& caption) override {
        m_captions[label] = caption;
    }
    void ShowIndicator(Indicator state) override { m_indicator = state; }
    Indicator ShownIndicator() const override { return m_indicator; }
    void ClearList(List list) override;
    void AddListItem(List list, int position, const std::string& text) override;
    std::string ListItem(List list, int position) const override;
    int ListCount(List list) const override;
    int ListIndex(List list) const override;
    // Selects without raising anything: no handler listens here.
    void SetListIndex(List list, int position) override;
    std::string ListText(List list) const override;
    void SetButtonEnabled(Button button, bool enabled) override { m_enabled[button] = enabled; }
    bool ButtonEnabled(Button button) const override;
    // There is no desktop to ask.
    void OpenWebAddress(const std::string&) override {}

private:
    struct ListData {
        std::vector<std::string> items;
        int index = -1;
    };
    const ListData* Find(List list) const;

    std::map<Field, std::string> m_texts;
    std::map<Label, std::string> m_captions;
    std::map<List, ListData> m_lists;
    std::map<Button, bool> m_enabled;
    Indicator m_indicator = Indicator::Connected;
};
