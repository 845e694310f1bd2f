/*
 * Runs a bus scan for sensors in a dialog over the main window. The dialog owns its own port, line
 * timer, session and BusScan, wired in the constructor so that the timer's wake and the port's
 * comm events drive the session. StartScan pauses the window's polling, takes the window's port
 * out of the way and starts the scan; the scan's callbacks fill the table, the progress bar and
 * the state text, and Ended hands the port back. Choosing a found row copies its rate and address
 * into the window, and done resumes polling however the dialog closes.
 */
#include "window/ScanDialog.h"

#include "exchange/Sensor.h"
#include "serial/LineSettings.h"
#include "serial/PortDevice.h"
#include "serial/TcpAddress.h"
#include "window/frmMain.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// "2400、4800、9600、19200": the rates a scan tries, as the window lists things.
QString RateList() {
    // Built from kLineRates, so the text follows whatever rates that list holds.
    QStringList rates;
    for (const int rate : kLineRates)
        rates << QString::number(rate);
    return rates.join(QStringLiteral("、"));
}

// Columns of the results table; the baud cell also carries the row's data for choosing.
constexpr int kBaudColumn = 0;
constexpr int kAddressColumn = 1;
constexpr int kIlluminanceColumn = 2;

QPushButton* AddButton(QHBoxLayout* row, QWidget* parent, const char* name, const QString& text) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    // Not auto-default, so a button does not become the dialog's default on taking the focus.
    button->setAutoDefault(false);
    row->addWidget(button);
    return button;
}

QTableWidgetItem* Cell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    // Enabled and selectable but not editable, so a find's row can be picked.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

} // namespace

// Relies on m_port and m_timer being built before m_session, and m_session before m_scan, which
// follows the members' declaration order.
ScanDialog::ScanDialog(frmMain& window)
    : QDialog(&window), m_window(window), m_session(m_port, m_timer),
      m_scan(m_session, window.Controller().Context().MSComm1.CommPort()) {
    setObjectName(QStringLiteral("dlgFindSensors"));
    setWindowTitle(QStringLiteral("查找传感器"));
    setWindowModality(Qt::WindowModal);
    // The scan's requests wait as long as the window's would.
    m_session.SetReplyTimeout(window.Controller().Line().State().fixedAllowance);
    // The line timer's wake tells the session the line is free; the port's comm events go to the
    // session as well.
    connect(&m_timer, &QtLineTimer::Wake, this, [this] { m_session.LineFree(); });
    m_port.SetOnComm([this] { m_session.OnComm(); });

    auto* layout = new QVBoxLayout(this);
    // The label depends on whether this COM number maps to a TCP device server: then only
    // addresses are scanned, otherwise each rate of RateList.
    const int port = window.Controller().Context().MSComm1.CommPort();
    const std::string device = PortDevice(port);
    auto* portLabel = new QLabel(
        IsTcpDevice(device)
            ? QStringLiteral("COM%1 是串口服务器（%2），线路的波特率由服务器设定：只查找设备地址。")
                  .arg(port)
                  .arg(QString::fromStdString(device))
            : QStringLiteral("在串口 COM%1 上按 %2 波特依次查找传感器。").arg(port).arg(RateList()),
        this);
    portLabel->setWordWrap(true);
    layout->addWidget(portLabel);
    m_everyAddress =
        new QCheckBox(QStringLiteral("逐个查找地址 1-250（较慢，每种波特率约需 2.5 分钟）"), this);
    m_everyAddress->setObjectName(QStringLiteral("chkEveryAddress"));
    layout->addWidget(m_everyAddress);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("prgScan"));
    // A 0..1 range at 0 shows an empty bar until the first progress report sets the real total.
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    layout->addWidget(m_progress);
    m_state = new QLabel(this);
    m_state->setObjectName(QStringLiteral("lblScanState"));
    layout->addWidget(m_state);
    m_pollPaused = new QLabel(QStringLiteral("循环查询已暂停，关闭本窗口后继续。"), this);
    m_pollPaused->setObjectName(QStringLiteral("lblPollPaused"));
    m_pollPaused->setVisible(false);
    layout->addWidget(m_pollPaused);

    m_table = new QTableWidget(0, 3, this);
    m_table->setObjectName(QStringLiteral("tblFound"));
    m_table->setHorizontalHeaderLabels(
        {QStringLiteral("波特率"), QStringLiteral("设备地址"), QStringLiteral("光照度")});
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->setVisible(false);
    m_table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(m_table);

    auto* buttons = new QHBoxLayout;
    m_start = AddButton(buttons, this, "cmdStartScan", QStringLiteral("开始查找"));
    m_cancel = AddButton(buttons, this, "cmdCancelScan", QStringLiteral("取消"));
    buttons->addStretch();
    m_choose = AddButton(buttons, this, "cmdChoose", QStringLiteral("选用"));
    m_close = AddButton(buttons, this, "cmdCloseScan", QStringLiteral("关闭"));
    layout->addLayout(buttons);
    resize(420, 360);

    connect(m_start, &QPushButton::clicked, this, &ScanDialog::StartScan);
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_scan.Cancel(); });
    connect(m_choose, &QPushButton::clicked, this, [this] { Choose(m_table->currentRow()); });
    connect(m_close, &QPushButton::clicked, this, &ScanDialog::reject);
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { Choose(row); });
    // Choose is enabled only for a selected row that holds a find.
    connect(m_table, &QTableWidget::itemSelectionChanged, this, &ScanDialog::UpdateButtons);

    m_scan.onFound = [this](const ScanFind& find) { AddFind(find); };
    m_scan.onCrowd = [this](const ScanCrowd& crowd) { AddCrowd(crowd); };
    m_scan.onProgress = [this](const ScanProgress& progress) { ShowProgress(progress); };
    m_scan.onEnd = [this](ScanStop stop, const std::string& why) { Ended(stop, why); };
    UpdateButtons();
}

ScanDialog::~ScanDialog() {
    // Cleared before the session closes, so no end report from here on reaches Ended, which uses
    // the dialog's widgets; the port's callback is detached likewise.
    m_scan.onEnd = nullptr;
    m_session.Close();
    m_port.SetOnComm({});
}

void ScanDialog::StartScan() {
    // A second start while a scan runs is ignored.
    if (m_scan.Running())
        return;
    FormController& controller = m_window.Controller();
    // The scan needs the line to itself: no tick may poll a port it has closed. 循环 runs again
    // when the dialog closes.
    controller.PausePolling();
    m_pollPaused->setVisible(controller.PollingPaused());
    // When the port is open, Command1Click is called so the scan can take the line, and Ended
    // reopens it through cmdComClick.
    m_windowPortWasOpen = controller.Context().MSComm1.PortOpen();
    if (m_windowPortWasOpen)
        controller.Command1Click();

    // Earlier results and progress are cleared before each scan.
    m_table->setRowCount(0);
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    m_state->setText(QStringLiteral("正在查找..."));
    BusScan::Options options;
    options.everyAddress = m_everyAddress->isChecked();
    // A device server's line runs at the server's own rate: one pass, at the window's.
    if (IsTcpDevice(PortDevice(controller.Context().MSComm1.CommPort())))
        options.bauds = {controller.Context().state.CommRate};
    m_scan.Start(options);
    UpdateButtons();
}

void ScanDialog::AddFind(const ScanFind& find) {
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    auto* baud = Cell(QString::number(find.baud));
    // UserRole holds the baud and UserRole + 1 the address; only find rows carry them, which is
    // how Choose and UpdateButtons tell a find from a crowd row.
    baud->setData(Qt::UserRole, find.baud);
    baud->setData(Qt::UserRole + 1, static_cast<int>(find.address));
    m_table->setItem(row, kBaudColumn, baud);
    m_table->setItem(row, kAddressColumn, Cell(QString::number(find.address)));
    // The illuminance shows with the illuminance register's unit, or a not-read mark when the find
    // has no measurement or no illuminance.
    const bool lux = find.measurement && find.measurement->illuminance;
    const std::string_view unit = SensorRegisters()[kIlluminanceRegister].unit;
    m_table->setItem(row, kIlluminanceColumn,
                     Cell(lux ? QString::fromStdString(find.measurement->illuminance->text + " " +
                                                       std::string(unit))
                              : QStringLiteral("（未读到）")));
    // The first find is selected so that 选用 works at once; later finds leave the selection alone.
    if (m_table->currentRow() < 0)
        m_table->selectRow(row);
}

void ScanDialog::AddCrowd(const ScanCrowd& crowd) {
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    // Not a sensor: shown, never chosen.
    for (int column = 0; column < m_table->columnCount(); ++column) {
        QString text;
        if (column == kBaudColumn)
            text = QString::number(crowd.baud);
        else if (column == kAddressColumn)
            text = crowd.address ? QString::number(*crowd.address) : QStringLiteral("250");
        else
            text = QStringLiteral("多个传感器同时应答");
        auto* item = new QTableWidgetItem(text);
        // Enabled but not selectable, and with no UserRole data, so the row can never be chosen.
        item->setFlags(Qt::ItemIsEnabled);
        m_table->setItem(row, column, item);
    }
}

void ScanDialog::ShowProgress(const ScanProgress& progress) {
    // The range follows each report's total: total 250 with done 100 shows 40%.
    m_progress->setRange(0, progress.total);
    m_progress->setValue(progress.done);
    m_state->setText(
        QStringLiteral("正在查找：%1 波特，已找到 %2 个").arg(progress.baud).arg(progress.found));
}

void ScanDialog::Ended(ScanStop stop, const std::string& why) {
    // Counted from the scan's finds, not the table's rows, so crowd rows are left out.
    const int found = static_cast<int>(m_scan.Found().size());
    switch (stop) {
    case ScanStop::Finished:
        // A finished scan fills the bar, whatever its last progress value.
        m_progress->setValue(m_progress->maximum());
        m_state->setText(found > 0
                             ? QStringLiteral("查找完成：找到 %1 个传感器，请选用一个。").arg(found)
                             : QStringLiteral("查找完成：未找到传感器。"));
        break;
    case ScanStop::Cancelled:
        m_state->setText(QStringLiteral("已取消：找到 %1 个传感器。").arg(found));
        break;
    case ScanStop::PortFailed:
        m_state->setText(QStringLiteral("无法打开串口：%1").arg(QString::fromStdString(why)));
        break;
    case ScanStop::LineLost:
        m_state->setText(QStringLiteral("串口已断开：%1").arg(QString::fromStdString(why)));
        break;
    }
    // The window's port as it was: open again, as 打开串口 opens it.
    if (m_windowPortWasOpen)
        m_window.Controller().cmdComClick();
    // Reset so that each scan decides afresh whether to reopen the port.
    m_windowPortWasOpen = false;
    UpdateButtons();
    // A close asked for while the scan ran happens now, after the port has been handed back.
    if (m_closeAfterScan)
        QDialog::reject();
}

void ScanDialog::Choose(int row) {
    // Nothing is chosen while a scan runs or for a row out of range.
    if (m_scan.Running() || row < 0 || row >= m_table->rowCount())
        return;
    const QTableWidgetItem* item = m_table->item(row, kBaudColumn);
    if (item == nullptr || !item->data(Qt::UserRole).isValid())
        return; // not a sensor
    const std::string baud = std::to_string(item->data(Qt::UserRole).toInt());
    const std::string address = std::to_string(item->data(Qt::UserRole + 1).toInt());
    // The rate through its list, as a user's choice: the window reopens its port at it.
    for (int position = 0; position < m_window.ListCount(List::Combo2); ++position) {
        if (m_window.ListItem(List::Combo2, position) == baud) {
            m_window.SetListIndex(List::Combo2, position);
            break;
        }
    }
    // The same address goes into both the station field and the set field.
    m_window.SetText(Field::txtStationID, address);
    m_window.SetText(Field::txtSetID0, address);
    accept();
}

void ScanDialog::reject() {
    // The scan's callbacks need the dialog: it closes once the request under way has ended.
    if (m_scan.Running()) {
        m_closeAfterScan = true;
        m_scan.Cancel();
        return;
    }
    QDialog::reject();
}

void ScanDialog::done(int result) {
    // accept and reject both end here, so polling resumes on every close, chosen or not.
    QDialog::done(result);
    // 循环 as it was before the scan, at the rate and address chosen, if any.
    m_pollPaused->setVisible(false);
    m_window.Controller().ResumePolling();
}

void ScanDialog::UpdateButtons() {
    const bool running = m_scan.Running();
    m_start->setEnabled(!running);
    m_everyAddress->setEnabled(!running);
    m_cancel->setEnabled(running);
    const int row = m_table->currentRow();
    const QTableWidgetItem* item = row >= 0 ? m_table->item(row, kBaudColumn) : nullptr;
    // Choose needs no scan running and a current row whose baud cell carries find data.
    m_choose->setEnabled(!running && item != nullptr && item->data(Qt::UserRole).isValid());
}
