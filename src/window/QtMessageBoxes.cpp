/*
 * Shows each message as a blocking Qt box over the owner, while the owner still exists.
 */
#include "window/QtMessageBoxes.h"

#include <QMessageBox>

void QtMessageBoxes::Show(const std::string& prompt, MessageIcon icon, const std::string& title) {
    const QString caption =
        title.empty() ? QString::fromUtf8(kApplicationTitle) : QString::fromStdString(title);
    // Only Exclamation gets the warning icon; every other MessageIcon shows none.
    QMessageBox box(icon == MessageIcon::Exclamation ? QMessageBox::Warning : QMessageBox::NoIcon,
                    caption, QString::fromStdString(prompt), QMessageBox::Ok, m_owner);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}
