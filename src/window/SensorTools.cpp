/*
 * Builds the window's two extra context-menu entries and opens the scan dialog on demand. The
 * constructor creates both actions, ties the checkable one to the visibility of the window's
 * cmdChangeID button, and appends them after a separator. FindSensors keeps at most one dialog
 * through a guarded pointer, which empties itself when the dialog deletes itself on close.
 */
#include "window/SensorTools.h"

#include "window/FormMenu.h"
#include "window/ScanDialog.h"
#include "window/frmMain.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

SensorTools::SensorTools(frmMain& window) : m_window(window) {
    m_findSensors = new QAction(QStringLiteral("查找传感器..."), this);
    m_findSensors->setObjectName(QStringLiteral("actFindSensors"));
    connect(m_findSensors, &QAction::triggered, this, [this] { FindSensors(); });

    m_changeAddress = new QAction(QStringLiteral("修改设备地址"), this);
    m_changeAddress->setObjectName(QStringLiteral("actChangeAddress"));
    m_changeAddress->setCheckable(true);
    m_changeAddress->setChecked(false);
    // Looked up once; if the window has no such button, toggling the action changes nothing.
    QPushButton* execute = window.findChild<QPushButton*>(QStringLiteral("cmdChangeID"));
    connect(m_changeAddress, &QAction::toggled, this, [execute](bool on) {
        if (execute != nullptr)
            execute->setVisible(on);
    });

    QMenu* menu = FormContextMenu(window);
    menu->addSeparator();
    menu->addAction(m_findSensors);
    menu->addAction(m_changeAddress);
}

ScanDialog* SensorTools::FindSensors() {
    if (m_dialog == nullptr) {
        m_dialog = new ScanDialog(m_window);
        m_dialog->setAttribute(Qt::WA_DeleteOnClose);
        m_dialog->open();
        // Once it shows: the scan closes the window's port, which the user should see happen.
        QTimer::singleShot(0, m_dialog.data(), [dialog = m_dialog] {
            // Checked again because the dialog can be closed, and so deleted, before the queued
            // call runs.
            if (dialog != nullptr)
                dialog->StartScan();
        });
    }
    m_dialog->raise();
    m_dialog->activateWindow();
    return m_dialog;
}
