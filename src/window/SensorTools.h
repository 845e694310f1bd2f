#pragma once

#include "window/ScanDialog.h"

#include <QObject>
#include <QPointer>

class QAction;
class frmMain;

// Two entries of the form's context menu, without moving anything of the window:
// - "查找传感器..." (actFindSensors) opens ScanDialog on the chosen port;
// - "修改设备地址" (actChangeAddress, checkable) shows the hidden 执行 (cmdChangeID) at its place,
//   so that the address change the window has can be used; unticked, and at start, it is hidden.
// The entries join the menu the form already has (the trend's), or a menu of their own.
//
// Create it after the window and destroy it before.
class SensorTools : public QObject {
public:
    explicit SensorTools(frmMain& window);

    // Opens the dialog, or raises it when open; it starts its scan at once.
    ScanDialog* FindSensors();
    ScanDialog* Dialog() const { return m_dialog; }

    QAction* FindSensorsAction() const { return m_findSensors; }
    QAction* ChangeAddressAction() const { return m_changeAddress; }

private:
    frmMain& m_window;
    QAction* m_findSensors = nullptr;
    QAction* m_changeAddress = nullptr;
    QPointer<ScanDialog> m_dialog;
};
