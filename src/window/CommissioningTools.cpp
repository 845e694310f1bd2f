/*
 * Builds the four commissioning actions, appends them to the form's context menu and runs each
 * from its trigger. File names come through m_askFile, which defaults to the file dialogs.
 * Profiles go between the window's rows and files, and the loaded one feeds m_writing; the report
 * reads the sensor before it writes. Results reached from inside a line callback are shown through
 * Tell, the others straight through the window's boxes.
 */
#include "window/CommissioningTools.h"

#include "serial/PortDevice.h"
#include "window/FileChoice.h"
#include "window/FormMenu.h"
#include "window/frmMain.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QMenu>
#include <QTimer>

namespace {

QString AskWithDialog(QWidget* parent, CommissioningTools::FileQuestion question) {
    switch (question) {
    case CommissioningTools::FileQuestion::SaveProfile:
        return AskFile(parent, FileKind::Profile, QFileDialog::AcceptSave,
                       QStringLiteral("保存参数"));
    case CommissioningTools::FileQuestion::LoadProfile:
        return AskFile(parent, FileKind::Profile, QFileDialog::AcceptOpen,
                       QStringLiteral("载入参数"));
    case CommissioningTools::FileQuestion::Report:
        // The report suggests a name stamped with the current local time as yyyyMMdd_HHmmss, with
        // the HTML suffix.
        return AskFile(
            parent, FileKind::Report, QFileDialog::AcceptSave, QStringLiteral("调试报告"),
            QStringLiteral("调试报告_%1.html")
                .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"))));
    }
    // An empty path, which every caller takes as a cancelled question.
    return {};
}

std::string Tool() {
    const QString version = QCoreApplication::applicationVersion();
    // The tool's name, followed by a space and the version when the application has one.
    return version.isEmpty() ? std::string("px95r72") : "px95r72 " + version.toStdString();
}

} // namespace

CommissioningTools::CommissioningTools(frmMain& window)
    : m_window(window), m_writing(window.Controller().Context()) {
    // The default question; SetAskFile replaces it.
    m_askFile = [this](FileQuestion question) { return AskWithDialog(&m_window, question); };
    const auto make = [this](const char* text, const char* name,
                             void (CommissioningTools::*run)()) {
        // Parented to this object, so the actions go with it; each trigger calls the given member
        // function.
        auto* action = new QAction(QString::fromUtf8(text), this);
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, [this, run] { (this->*run)(); });
        return action;
    };
    m_save = make("保存参数...", "actSaveProfile", &CommissioningTools::SaveProfile);
    m_load = make("载入参数...", "actLoadProfile", &CommissioningTools::LoadProfile);
    m_writeAll = make("全部设置", "actWriteProfile", &CommissioningTools::WriteProfile);
    // Stays disabled until LoadProfile succeeds.
    m_writeAll->setEnabled(false);
    m_report = make("调试报告...", "actReport", &CommissioningTools::MakeReport);
    m_writing.onEnd = [this](const std::string& message) { Tell(message); };

    QMenu* menu = FormContextMenu(window);
    // Added after whatever the form's menu already holds, behind a separator.
    menu->addSeparator();
    menu->addAction(m_save);
    menu->addAction(m_load);
    menu->addAction(m_writeAll);
    menu->addAction(m_report);
}

void CommissioningTools::Tell(const std::string& message) {
    // Not from inside the line's callback: the box is modal and runs an event loop of its own.
    QTimer::singleShot(0, this, [this, message] { m_window.Controller().Boxes().Show(message); });
}

void CommissioningTools::SaveProfile() {
    const RowsProfile rows = ProfileOfRows(m_window);
    // A row that gives no profile stops here, before any file is asked for.
    if (!rows.profile) {
        m_window.Controller().Boxes().Show(rows.problem);
        return;
    }
    const QString path = m_askFile(FileQuestion::SaveProfile);
    if (path.isEmpty())
        return;
    if (const std::string why =
            WriteWholeFile(path.toStdString(), SavedProfileText(*rows.profile, Tool()));
        !why.empty())
        m_window.Controller().Boxes().Show("参数未保存：" + path.toStdString() + "：" + why);
}

void CommissioningTools::LoadProfile() {
    const QString path = m_askFile(FileQuestion::LoadProfile);
    if (path.isEmpty())
        return;
    ProfileRead read = ReadProfileFile(path.toStdString());
    // On failure the profile loaded earlier and the action's enabled state are kept.
    if (!read.profile) {
        m_window.Controller().Boxes().Show(
            ProfileErrorText(read.error, path.toStdString(), Language::Chinese));
        return;
    }
    ShowProfile(m_window, *read.profile);
    m_loaded = std::move(read.profile);
    m_writeAll->setEnabled(true);
}

void CommissioningTools::WriteProfile() {
    // Ignored with nothing loaded or while a write is running.
    if (!m_loaded || m_writing.Running())
        return;
    std::vector<int> parameters;
    for (const ProfileEntry& entry : m_loaded->entries)
        parameters.push_back(entry.parameter->number);
    m_writing.Start(parameters);
}

void CommissioningTools::MakeReport() {
    if (m_reporting)
        return;
    const QString path = m_askFile(FileQuestion::Report);
    if (path.isEmpty())
        return;
    const QString suffix = QFileInfo(path).suffix().toLower();
    // Chosen by the suffix in any letter case: csv and json pick their formats, and any other
    // suffix or none gives HTML.
    const ReportFormat format = suffix == QLatin1String("csv")    ? ReportFormat::Csv
                                : suffix == QLatin1String("json") ? ReportFormat::Json
                                                                  : ReportFormat::Html;
    FormContext& form = m_window.Controller().Context();
    const int port = form.MSComm1.CommPort();
    // "COM" and the port number, then the port's device name in brackets.
    const std::string portName = "COM" + std::to_string(port) + " (" + PortDevice(port) + ")";
    m_reporting = ReadForReport(form, [this, path, format, portName](const ReportSensor& sensor) {
        // Cleared first, so that whether the read failed or succeeded the next report can start.
        m_reporting = false;
        // A sensor without a reading saves nothing, and the message names its address and the
        // failure.
        if (!sensor.reading) {
            Tell("调试报告未保存：设备地址 " + std::to_string(sensor.address) + " " +
                 sensor.failure);
            return;
        }
        const Report report =
            WindowReport(m_window.Controller().Context(), sensor, Tool(), portName);
        if (const std::string why = WriteWholeFile(path.toStdString(), ReportText(report, format));
            !why.empty())
            Tell("调试报告未保存：" + path.toStdString() + "：" + why);
        else
            Tell("调试报告已保存：" + path.toStdString());
    });
}
