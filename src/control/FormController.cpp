#include "control/FormController.h"

#include "control/AddressChange.h"
#include "control/CyclicPolling.h"
#include "control/MakerLink.h"
#include "control/ParameterWrite.h"
#include "control/PortControl.h"
#include "control/SinglePoll.h"
#include "control/StartUp.h"
#include "rtu/LineTiming.h"
#include "serial/LineSettings.h"
#include "serial/PortDevice.h"
#include "serial/TcpAddress.h"

#include <algorithm>
#include <utility>

FormController::FormController(FormView& view, CommControl& comm, MessageBoxes& boxes,
                               PollTimer& timer, LineTimer& lineTimer)
    : m_line(comm, lineTimer), m_window(m_state, view, m_line),
      m_boxes(boxes), m_context{m_state, view, comm, m_boxes, timer, m_line, m_window} {
    comm.SetOnComm([this] { MSComm1OnComm(); });
}

void FormController::Load(bool portLater) {
    m_holdPortChoice = portLater;
    StartUp(m_context);
    m_holdPortChoice = false;
}

void FormController::OpenHeldPort() {
    if (!m_portChoiceHeld)
        return;
    m_portChoiceHeld = false;
    PortChoice(m_context);
}

void FormController::lblurlClick() { OpenWebPage(m_context.view); }

namespace {

// A device server that closed the connection is tried this often, as watch tries it: one that
// restarts is polled again within seconds, and one that stays away costs one attempt each time.
constexpr std::chrono::seconds kReconnectEvery{5};

} // namespace

void FormController::ListClick(List list) {
    if (list == List::Combo1 && m_holdPortChoice) {
        m_portChoiceHeld = true;
        return;
    }
    StopReconnecting();
    if (list == List::Combo1) {
        m_portChoiceHeld = false; // the user's choice instead
        PortChoice(m_context);
    } else {
        OpenHeldPort(); // the rate applies to the port start-up opens
        RateChoice(m_context);
    }
}

void FormController::cmdComClick() {
    StopReconnecting();
    OpenHeldPort();
    OpenPort(m_context);
}

void FormController::Command1Click() {
    StopReconnecting();
    m_portChoiceHeld = false; // closed it stays
    ClosePort(m_context);
}

// A poll that waits for the line is replaced by one made from the fields as they are now (the
// line keeps one poll waiting at most): an address typed since goes out with this click.
void FormController::comDoOnceClick() {
    OpenHeldPort();
    SinglePoll(m_context, PollSource::Click);
}

void FormController::cmdOneMClick() {
    OpenHeldPort();
    StartCyclicPolling(m_context);
}

void FormController::cmdStopOnceClick() {
    StopCyclicPolling(m_context);
    if (std::exchange(m_tickDue, false))
        m_dueTickTimer->Cancel();
    // No tick goes out after a stop, not even one that was waiting for the line.
    m_line.DropWaitingTicks();
}

namespace {

// What a reply of the ten registers and the poll that asks for it take on the line.
constexpr std::size_t kPollCharacters = 9 + 25;

} // namespace

void FormController::PausePolling() {
    if (m_pausedTimerEnabled)
        return;
    m_pausedTimerEnabled = m_context.Timer2.Enabled();
    m_pausedRunning = PollPeriod().count() > 0;
    cmdStopOnceClick();
    if (m_pausedRunning && onPollingPaused)
        onPollingPaused(true);
}

void FormController::ResumePolling() {
    if (!m_pausedTimerEnabled)
        return;
    const bool wasRunning = std::exchange(m_pausedRunning, false);
    if (*std::exchange(m_pausedTimerEnabled, std::nullopt))
        m_context.Timer2.SetEnabled(true);
    if (wasRunning && onPollingPaused)
        onPollingPaused(false);
}

std::chrono::milliseconds FormController::PollPeriod() const {
    const PollTimer& timer = m_context.Timer2;
    if (!timer.Enabled() || timer.Interval() <= 0 || !m_state.PollEnabled)
        return std::chrono::milliseconds(0);
    const auto line = std::chrono::duration_cast<std::chrono::milliseconds>(CharacterTime(
                          m_state.CommRate > 0 ? m_state.CommRate : 9600, kPollCharacters)) +
                      kTurnaroundAllowance;
    return std::max(std::chrono::milliseconds(timer.Interval()), line);
}

void FormController::Timer2Tick() {
    // While any message box is open, a tick does nothing: one message at a time. Nor while a
    // device server is being reconnected to: polling goes on once it is back, without a box for
    // every tick meanwhile.
    if (m_boxes.AnyOpen() || Reconnecting())
        return;
    // A poll that already waits for the line is enough: a sensor slower than the interval is
    // polled as fast as it answers, not with a backlog of ticks.
    if (m_line.PollWaiting())
        return;
    if (m_dueTickTimer != nullptr) {
        const LineState& line = m_line.State();
        if (line.Awaiting() && m_dueTickTimer->Now() < line.times.replyDue) {
            if (!m_tickDue)
                m_dueTickTimer->WakeAt(line.times.replyDue);
            m_tickDue = true;
            return;
        }
    }
    m_tickDue = false;
    OpenHeldPort();
    TimerTick(m_context);
}

void FormController::TakeDueTick() {
    if (!m_tickDue)
        return;
    const LineState& line = m_line.State();
    if (line.Awaiting() && m_dueTickTimer->Now() < line.times.replyDue)
        return;
    m_dueTickTimer->Cancel();
    Timer2Tick();
}

// Writes and address requests wait in turn, a few at most; a click beyond them changes nothing.
void FormController::cmdSetClick(int index) {
    OpenHeldPort();
    if (m_line.WritesWaiting() < kMostWaitingWrites)
        WriteParameter(m_context, index);
}

void FormController::cmdReadAddClick() {
    OpenHeldPort();
    if (m_line.WritesWaiting() < kMostWaitingWrites)
        ReadAddress(m_context);
}

void FormController::cmdChangeIDClick() {
    OpenHeldPort();
    if (m_line.WritesWaiting() < kMostWaitingWrites)
        ChangeAddress(m_context);
}

void FormController::MSComm1OnComm() {
    const bool lost = m_context.MSComm1.CommEvent() == kCommEventLineLost;
    m_line.OnComm();
    if (lost)
        LineLost();
    TakeDueTick();
}

void FormController::LineFree() {
    m_line.LineFree();
    TakeDueTick();
}

void FormController::LineLost() {
    CommControl& comm = m_context.MSComm1;
    if (m_reconnectTimer == nullptr || comm.PortOpen() || !IsTcpDevice(PortDevice(comm.CommPort())))
        return;
    m_lostAt = m_reconnectTimer->Now();
    m_window.Note("设备服务器断开了连接，" + std::to_string(kReconnectEvery.count()) +
                  " 秒后重新连接");
    m_reconnectTimer->WakeAt(*m_lostAt + kReconnectEvery);
}

void FormController::Reconnect() {
    if (!m_lostAt || m_reconnectTimer == nullptr)
        return;
    CommControl& comm = m_context.MSComm1;
    if (comm.SetSettings(LineSettingsText(m_state.CommRate)) && comm.SetPortOpen(true)) {
        OpenOnComm(m_context);
        const auto away =
            std::chrono::duration_cast<std::chrono::seconds>(m_reconnectTimer->Now() - *m_lostAt);
        m_lostAt.reset();
        m_window.Note("已重新连接设备服务器（断开 " + std::to_string(away.count()) + " 秒）");
        m_context.view.ShowIndicator(Indicator::Connected);
        return;
    }
    m_reconnectTimer->WakeAt(m_reconnectTimer->Now() + kReconnectEvery);
}

void FormController::StopReconnecting() {
    if (m_lostAt && m_reconnectTimer != nullptr)
        m_reconnectTimer->Cancel();
    m_lostAt.reset();
}
