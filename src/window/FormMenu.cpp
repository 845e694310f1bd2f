/*
 * Builds the form's shared context menu once and routes right clicks to it. FormContextMenu finds
 * or makes the menu as a direct child of the window, then wires the window and every line or plain
 * text field found at that moment to show it. ShowFieldMenu builds a fresh edit menu on each click
 * and appends the form menu's current actions, so entries added to the form menu later still
 * appear.
 */
#include "window/FormMenu.h"

#include "window/frmMain.h"

#include <QAbstractScrollArea>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>

namespace {

// The object name by which a later call finds the menu already made, instead of making a second
// one.
constexpr const char* kName = "mnuForm";

// The field's own edit menu (Undo, Copy, Paste ...), then the form's entries as they are now.
void ShowFieldMenu(QWidget* field, const QMenu* form, const QPoint& at) {
    QMenu* menu = nullptr;
    QPoint global = field->mapToGlobal(at);
    if (auto* line = qobject_cast<QLineEdit*>(field)) {
        menu = line->createStandardContextMenu();
    } else if (auto* text = qobject_cast<QPlainTextEdit*>(field)) {
        menu = text->createStandardContextMenu();
        // A plain text field reports the click in its viewport's coordinates, not the widget's
        // own.
        global = text->viewport()->mapToGlobal(at);
    }
    if (menu == nullptr)
        return;
    // Each click makes a new menu that deletes itself once closed; the borrowed actions stay owned
    // by the form menu.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (const QList<QAction*> entries = form->actions(); !entries.isEmpty()) {
        menu->addSeparator();
        menu->addActions(entries);
    }
    menu->popup(global);
}

} // namespace

QMenu* FormContextMenu(frmMain& window) {
    // Only a direct child counts, so a menu of this name deeper in the form is not taken for it.
    if (auto* menu =
            window.findChild<QMenu*>(QString::fromLatin1(kName), Qt::FindDirectChildrenOnly))
        return menu;
    auto* menu = new QMenu(&window);
    menu->setObjectName(QString::fromLatin1(kName));
    window.setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(&window, &QWidget::customContextMenuRequested, menu,
                     [&window, menu](const QPoint& at) { menu->popup(window.mapToGlobal(at)); });

    // Only the fields present now are wired; a field made after the first call does not get the
    // form's entries.
    QList<QWidget*> fields;
    for (QLineEdit* line : window.findChildren<QLineEdit*>())
        fields << line;
    for (QPlainTextEdit* text : window.findChildren<QPlainTextEdit*>())
        fields << text;
    for (QWidget* field : fields) {
        field->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(field, &QWidget::customContextMenuRequested, menu,
                         [field, menu](const QPoint& at) { ShowFieldMenu(field, menu, at); });
    }
    return menu;
}
