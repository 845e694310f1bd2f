#pragma once

#include <string>

enum class MessageIcon { None, Exclamation };

// Modal message box with one OK button; returns when the user closes it.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // An empty title shows the application's title.
    virtual void Show(const std::string& prompt, MessageIcon icon = MessageIcon::None,
                      const std::string& title = {}) = 0;
};
