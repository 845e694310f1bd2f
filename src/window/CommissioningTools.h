#pragma once

#include "control/Commissioning.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QAction;
class frmMain;

// Four entries of the form's context menu for commissioning, without moving anything of the
// window:
// - "保存参数..." (actSaveProfile) writes the values of the eight parameter rows to a profile;
// - "载入参数..." (actLoadProfile) reads a profile into those rows, sending nothing;
// - "全部设置" (actWriteProfile) writes the rows the loaded profile names, one after another as
//   设置 would, each read back by a poll, and ends with one message; until a profile is loaded
//   it is disabled;
// - "调试报告..." (actReport) reads the sensor at 设备地址 once and writes the report the
//   companion's report command writes, as HTML, CSV or JSON by the file's suffix.
//
// Create it after the window and destroy it before.
class CommissioningTools : public QObject {
public:
    explicit CommissioningTools(frmMain& window);

    // What the file dialogs ask; tests answer in their place.
    enum class FileQuestion { SaveProfile, LoadProfile, Report };
    using AskFile = std::function<QString(FileQuestion)>;
    void SetAskFile(AskFile ask) { m_askFile = std::move(ask); }

    QAction* SaveProfileAction() const { return m_save; }
    QAction* LoadProfileAction() const { return m_load; }
    QAction* WriteProfileAction() const { return m_writeAll; }
    QAction* ReportAction() const { return m_report; }

    // The registers the loaded profile names; none before one is loaded.
    const std::optional<Profile>& Loaded() const { return m_loaded; }
    bool Writing() const { return m_writing.Running(); }

private:
    void SaveProfile();
    void LoadProfile();
    void WriteProfile();
    void MakeReport();
    // Through the window's boxes, once the line has finished what it is doing.
    void Tell(const std::string& message);

    frmMain& m_window;
    AskFile m_askFile;
    QAction* m_save = nullptr;
    QAction* m_load = nullptr;
    QAction* m_writeAll = nullptr;
    QAction* m_report = nullptr;
    std::optional<Profile> m_loaded;
    ProfileWriting m_writing;
    bool m_reporting = false;
};
