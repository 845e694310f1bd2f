#pragma once

#include "commission/BusScan.h"
#include "commission/QtLineTimer.h"
#include "serial/QSerialCommPort.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;
class frmMain;

// "查找传感器": the bus scan of px95r72-cli on the window's chosen port. While it runs, the
// window's port is closed (through 停止 and 关闭串口, as a user would) and the scan opens the same
// COMn at each rate; afterwards the window's port is opened again if it was open. 循环 is paused
// from the scan's start (lblPollPaused says so) until the dialog closes. Choosing a found
// sensor sets 波特率 through the rate list, as a user's choice does (the port reopens at that
// rate), and 设备地址 and 将地址 as 读地址 does.
//
// Child names: chkEveryAddress, prgScan, lblScanState, lblPollPaused, tblFound, cmdStartScan,
// cmdCancelScan, cmdChoose, cmdCloseScan.
class ScanDialog : public QDialog {
    Q_OBJECT
public:
    explicit ScanDialog(frmMain& window);
    ~ScanDialog() override;

    // Starts a scan of every rate: the address read, and every address with chkEveryAddress.
    void StartScan();
    bool Scanning() const { return m_scan.Running(); }
    // Takes the found sensor of `row` into the window and closes.
    void Choose(int row);

    void reject() override;
    void done(int result) override;

private:
    void AddFind(const ScanFind& find);
    void AddCrowd(const ScanCrowd& crowd);
    void ShowProgress(const ScanProgress& progress);
    void Ended(ScanStop stop, const std::string& why);
    void UpdateButtons();

    frmMain& m_window;
    QSerialCommPort m_port;
    QtLineTimer m_timer;
    // The scan reports through its own callbacks; the line's events need no one else.
    LineSession m_session;
    BusScan m_scan;
    bool m_windowPortWasOpen = false;
    bool m_closeAfterScan = false;

    QCheckBox* m_everyAddress = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_state = nullptr;
    QLabel* m_pollPaused = nullptr;
    QTableWidget* m_table = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_choose = nullptr;
    QPushButton* m_close = nullptr;
};
