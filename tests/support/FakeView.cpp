/*
 * Serves as a view double keeping texts, captions, list contents and button states in maps keyed
 * by control. The list calls act like a combo box: index -1 means no selection, and the text can
 * differ from any item. A test selecting an item also fires onListClick as a click would.
 */
#include "FakeView.h"

// Starts from design texts for every field up to txtValue9, a port list COM1 to COM25 showing
// COM4, and all set buttons enabled but cmdSet2.
FakeView::FakeView() {
    for (int f = 0; f <= static_cast<int>(Field::txtValue9); ++f)
        m_texts[static_cast<Field>(f)] = DesignText(static_cast<Field>(f));
    m_captions[Label::lblErrCounter] = DesignCaption(Label::lblErrCounter);
    m_captions[Label::lblCounter] = DesignCaption(Label::lblCounter);
    auto& ports = m_lists[List::Combo1];
    for (int n = 1; n <= 25; ++n)
        ports.items.push_back("COM" + std::to_string(n));
    ports.text = "COM4";
    m_lists[List::Combo2].text = "9600";
    for (int b = 0; b < kSetButtonCount; ++b)
        m_enabled[*cmdSet(b)] = true;
    m_enabled[Button::cmdSet2] = false;
}

void FakeView::ClearList(List list) {
    auto& l = m_lists[list];
    l.items.clear();
    l.index = -1;
}

void FakeView::AddListItem(List list, int position, const std::string& text) {
    auto& items = m_lists[list].items;
    // An out-of-range position appends, for example position 5 in a list of 3 inserts at index 3.
    if (position < 0 || position > static_cast<int>(items.size()))
        position = static_cast<int>(items.size());
    items.insert(items.begin() + position, text);
}

std::string FakeView::ListItem(List list, int position) const {
    const auto& items = m_lists.at(list).items;
    if (position < 0 || position >= static_cast<int>(items.size()))
        return {};
    return items[static_cast<std::size_t>(position)];
}

int FakeView::ListCount(List list) const { return static_cast<int>(m_lists.at(list).items.size()); }

void FakeView::SetListIndex(List list, int position) {
    auto& l = m_lists[list];
    // An invalid position clears the selection but keeps the shown text, and onListClick fires
    // either way.
    l.index = (position >= 0 && position < static_cast<int>(l.items.size())) ? position : -1;
    if (l.index >= 0)
        l.text = l.items[static_cast<std::size_t>(l.index)];
    if (onListClick)
        onListClick(list);
}

void FakeView::TypeListText(List list, const std::string& text) {
    auto& l = m_lists[list];
    l.text = text;
    // Typed text selects no item, even if it matches one.
    l.index = -1;
}
