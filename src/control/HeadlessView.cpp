/*
 * Keeps the window's texts, captions, lists, button states and indicator in maps, so reply
 * handlers can write to it with nothing shown. A key never set reads as empty text, no items,
 * selection -1 or a disabled button, and out-of-range list positions are clamped, not rejected.
 */
#include "control/HeadlessView.h"

HeadlessView::HeadlessView() {
    // Each Field from 0 through txtValue9 starts at its design text; of the labels, only the two
    // counters get design captions, and the others read empty until set.
    for (int f = 0; f <= static_cast<int>(Field::txtValue9); ++f)
        m_texts[static_cast<Field>(f)] = DesignText(static_cast<Field>(f));
    for (Label label : {Label::lblErrCounter, Label::lblCounter})
        m_captions[label] = DesignCaption(label);
}

std::string HeadlessView::Text(Field field) const {
    const auto it = m_texts.find(field);
    return it == m_texts.end() ? std::string() : it->second;
}

std::string HeadlessView::Caption(Label label) const {
    const auto it = m_captions.find(label);
    return it == m_captions.end() ? std::string() : it->second;
}

const HeadlessView::ListData* HeadlessView::Find(List list) const {
    const auto it = m_lists.find(list);
    return it == m_lists.end() ? nullptr : &it->second;
}

// Replacing the entry also resets its selection to -1.
void HeadlessView::ClearList(List list) { m_lists[list] = {}; }

void HeadlessView::AddListItem(List list, int position, const std::string& text) {
    auto& items = m_lists[list].items;
    // A position outside 0..size appends: in a three-item list, -1 or 5 inserts at index 3.
    if (position < 0 || position > static_cast<int>(items.size()))
        position = static_cast<int>(items.size());
    items.insert(items.begin() + position, text);
}

std::string HeadlessView::ListItem(List list, int position) const {
    const ListData* data = Find(list);
    if (data == nullptr || position < 0 || position >= static_cast<int>(data->items.size()))
        return {};
    return data->items[static_cast<std::size_t>(position)];
}

int HeadlessView::ListCount(List list) const {
    const ListData* data = Find(list);
    return data == nullptr ? 0 : static_cast<int>(data->items.size());
}

int HeadlessView::ListIndex(List list) const {
    const ListData* data = Find(list);
    return data == nullptr ? -1 : data->index;
}

void HeadlessView::SetListIndex(List list, int position) {
    ListData& data = m_lists[list];
    // An out-of-range position clears the selection to -1 rather than keeping the old one.
    data.index = position >= 0 && position < static_cast<int>(data.items.size()) ? position : -1;
}

std::string HeadlessView::ListText(List list) const {
    const int index = ListIndex(list);
    return index < 0 ? std::string() : ListItem(list, index);
}

bool HeadlessView::ButtonEnabled(Button button) const {
    const auto it = m_enabled.find(button);
    return it != m_enabled.end() && it->second;
}
