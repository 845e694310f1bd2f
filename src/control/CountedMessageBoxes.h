#pragma once

#include "form/MessageBoxes.h"

// Shows boxes through another MessageBoxes and knows whether one is open. A modal box runs the
// event loop until it is closed, so other events (a timer tick) arrive while it is open.
class CountedMessageBoxes : public MessageBoxes {
public:
    explicit CountedMessageBoxes(MessageBoxes& boxes) : m_boxes(boxes) {}

    void Show(const std::string& prompt, MessageIcon icon = MessageIcon::None,
              const std::string& title = {}) override;

    bool AnyOpen() const { return m_open > 0; }

private:
    MessageBoxes& m_boxes;
    int m_open = 0;
};
