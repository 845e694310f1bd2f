#pragma once

#include "form/MessageBoxes.h"

#include <QPointer>
#include <QWidget>

// The application's title: boxes shown without a title of their own carry it.
inline constexpr const char* kApplicationTitle = "PX95R72";

// Modal QMessageBox with one OK button, over the given window.
class QtMessageBoxes : public MessageBoxes {
public:
    explicit QtMessageBoxes(QWidget* owner = nullptr) : m_owner(owner) {}

    void Show(const std::string& prompt, MessageIcon icon = MessageIcon::None,
              const std::string& title = {}) override;

private:
    QPointer<QWidget> m_owner;
};
