#pragma once

#include "form/FormView.h"
#include "form/LineTimer.h"
#include "form/MessageBoxes.h"
#include "form/PollTimer.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The window as data: fields start at their design texts, cmdSet(2) starts disabled and the
// indicator shows Connected, as the real window does when it is created.
class FakeView : public FormView {
public:
    FakeView();

    std::function<void(List)> onListClick; // raised by SetListIndex, like a user's choice
    std::vector<std::string> openedAddresses;
    std::vector<Indicator> indicatorHistory;

    std::string Text(Field field) const override { return m_texts.at(field); }
    void SetText(Field field, const std::string& text) override { m_texts[field] = text; }
    std::string Caption(Label label) const override { return m_captions.at(label); }
    void SetCaption(Label label, const std::string& caption) override {
        m_captions[label] = caption;
    }
    void ShowIndicator(Indicator state) override {
        m_indicator = state;
        indicatorHistory.push_back(state);
    }
    Indicator ShownIndicator() const override { return m_indicator; }
    void ClearList(List list) override;
    void AddListItem(List list, int position, const std::string& text) override;
    std::string ListItem(List list, int position) const override;
    int ListCount(List list) const override;
    int ListIndex(List list) const override { return m_lists.at(list).index; }
    void SetListIndex(List list, int position) override;
    std::string ListText(List list) const override { return m_lists.at(list).text; }
    void SetButtonEnabled(Button button, bool enabled) override { m_enabled[button] = enabled; }
    bool ButtonEnabled(Button button) const override { return m_enabled.at(button); }
    void OpenWebAddress(const std::string& address) override { openedAddresses.push_back(address); }

    // Test helpers: what a user's typing or choice would do.
    void TypeListText(List list, const std::string& text);

private:
    struct ListData {
        std::vector<std::string> items;
        int index = -1;
        std::string text;
    };
    std::map<Field, std::string> m_texts;
    std::map<Label, std::string> m_captions;
    std::map<List, ListData> m_lists;
    std::map<Button, bool> m_enabled;
    Indicator m_indicator = Indicator::Connected;
};

struct ShownMessage {
    std::string prompt;
    MessageIcon icon;
    std::string title;
};

class FakeBoxes : public MessageBoxes {
public:
    std::vector<ShownMessage> shown;
    std::function<void()> whileOpen; // runs while the modal box is "open"
    void Show(const std::string& prompt, MessageIcon icon, const std::string& title) override {
        shown.push_back({prompt, icon, title});
        if (whileOpen)
            whileOpen();
    }
    std::vector<std::string> Prompts() const {
        std::vector<std::string> out;
        for (const auto& m : shown)
            out.push_back(m.prompt);
        return out;
    }
};

// The line's clock stands still until a test moves it; the wake-up is only recorded.
class FakeLineTimer : public LineTimer {
public:
    Clock::time_point now{std::chrono::hours(1)};
    std::optional<Clock::time_point> wake;

    Clock::time_point Now() const override { return now; }
    void WakeAt(Clock::time_point when) override { wake = when; }
    void Cancel() override { wake.reset(); }
    void Advance(std::chrono::microseconds by) { now += by; }
};

class FakeTimer : public PollTimer {
public:
    void SetInterval(int milliseconds) override { m_interval = milliseconds; }
    int Interval() const override { return m_interval; }
    void SetEnabled(bool enabled) override { m_enabled = enabled; }
    bool Enabled() const override { return m_enabled; }

private:
    int m_interval = 0; // the layout leaves Timer2 enabled with interval 0
    bool m_enabled = true;
};
