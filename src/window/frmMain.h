#pragma once

#include "commission/QtLineTimer.h"
#include "control/FormController.h"
#include "form/FormView.h"
#include "window/QtPollTimer.h"

#include <QWidget>

#include <array>
#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class CaptionFrame;
class LampPicture;
class LinkLabel;
class QtMessageBoxes;

// The tool's one window. It builds the controls at their design places and texts, forwards
// every event to FormController and gives the handlers the window through FormView. The
// start-up sequence has run when the constructor returns, before the window is first shown.
//
// Every control carries its design name as objectName; an element of a control array is
// "<name>_<index>", e.g. "txtValue_3" for txtValue(3) and "cmdSet_0" for cmdSet(0).
class frmMain : public QWidget, public FormView {
    Q_OBJECT
public:
    // When the start-up opens COM1: at once, or once the window's first frame is painted (finding
    // the system's ports then costs the technician no wait for the window). Either way before
    // any request can be made.
    enum class PortAtStart { Now, AfterFirstFrame };

    // The window uses `comm` as MSComm1 and must not outlive it. Without `boxes` it shows
    // modal QMessageBoxes of its own.
    explicit frmMain(CommControl& comm, MessageBoxes* boxes = nullptr, QWidget* parent = nullptr,
                     PortAtStart portAtStart = PortAtStart::Now);
    ~frmMain() override;

    FormController& Controller() { return *m_controller; }
    QtPollTimer& Timer2() { return m_timer2; }

    // Typed access to the controls the handlers use.
    QLineEdit* FieldEdit(Field field) const;    // nullptr for the two logs
    QPlainTextEdit* LogEdit(Field field) const; // txtCommand, txtState; nullptr otherwise
    QComboBox* ListBox(List list) const;
    QLabel* CounterLabel(Label label) const;
    LampPicture* Picture2() const { return m_picture2; }

    // FormView
    std::string Text(Field field) const override;
    void SetText(Field field, const std::string& text) override;
    std::string Caption(Label label) const override;
    void SetCaption(Label label, const std::string& caption) override;
    void ShowIndicator(Indicator state) override;
    Indicator ShownIndicator() const override;
    void ClearList(List list) override;
    void AddListItem(List list, int position, const std::string& text) override;
    std::string ListItem(List list, int position) const override;
    int ListCount(List list) const override;
    int ListIndex(List list) const override;
    void SetListIndex(List list, int position) override;
    std::string ListText(List list) const override;
    void SetButtonEnabled(Button button, bool enabled) override;
    bool ButtonEnabled(Button button) const override;
    void OpenWebAddress(const std::string& address) override;

private:
    static constexpr int kFieldCount = static_cast<int>(Field::txtValue9) + 1;

    void BuildSerialFrame();
    void BuildModbusFrame();
    void BuildAddressFrame();
    void BuildQueryFrame();
    void BuildBottomRow();
    void SetTabOrder();
    void Connect();

    QLineEdit* AddField(QWidget* parent, Field field, const QString& name, QRect twips,
                        Qt::Alignment alignment);
    QPlainTextEdit* AddLog(QWidget* parent, Field field, const QString& name, QRect twips);
    QPushButton* AddButton(QWidget* parent, const QString& name, const QString& caption,
                           QRect twips);

    CommControl& m_comm;
    std::unique_ptr<QtMessageBoxes> m_ownBoxes;
    MessageBoxes* m_boxes;
    QtPollTimer m_timer2;
    QtLineTimer m_lineTimer;
    QtLineTimer m_reconnectTimer; // a device server that closed the connection
    QtLineTimer m_dueTickTimer;   // a tick of 循环 that came while a reply was awaited

    CaptionFrame* m_frame5 = nullptr;
    CaptionFrame* m_frame10 = nullptr;
    CaptionFrame* m_frame12 = nullptr;
    CaptionFrame* m_frame3 = nullptr;
    LampPicture* m_picture2 = nullptr;

    std::array<QWidget*, kFieldCount> m_fields{};
    std::array<QComboBox*, 5> m_combos{}; // Combo1 .. Combo5
    std::array<QLabel*, 2> m_counters{};  // lblErrCounter, lblCounter
    std::array<QPushButton*, kSetButtonCount> m_cmdSet{};
    QPushButton* m_cmdCom = nullptr;
    QPushButton* m_command1 = nullptr;
    QPushButton* m_cmdChangeID = nullptr;
    QPushButton* m_cmdReadAdd = nullptr;
    QPushButton* m_comDoOnce = nullptr;
    QPushButton* m_cmdOneM = nullptr;
    QPushButton* m_cmdStopOnce = nullptr;
    LinkLabel* m_lblurl = nullptr;

    // Every connection into the controller, torn down before the controller goes.
    std::vector<QMetaObject::Connection> m_connections;

    // Last: it refers to the members above and goes first.
    std::unique_ptr<FormController> m_controller;
};
