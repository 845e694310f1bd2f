#pragma once

#include "control/CountedMessageBoxes.h"
#include "control/FormContext.h"
#include "control/WindowLine.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

// Routes every event of frmMain to its handler. The Qt window and the tests' doubles deliver
// events here; the controller owns the window variables, the line and the window's side of it.
class FormController {
public:
    FormController(FormView& view, CommControl& comm, MessageBoxes& boxes, PollTimer& timer,
                   LineTimer& lineTimer);

    FormState& State() { return m_state; }
    FormContext& Context() { return m_context; }
    // Every box of the window goes through here, so that one shows at a time.
    CountedMessageBoxes& Boxes() { return m_boxes; }
    LineSession& Line() { return m_line; }
    // Told of each decoded poll reply from now on; nullptr to stop.
    void SetMeasurementSink(MeasurementSink* sink) { m_window.SetMeasurementSink(sink); }
    // A turnaround allowance for every device, in place of the one learned from its replies.
    void SetReplyTimeout(std::chrono::milliseconds allowance) { m_line.SetReplyTimeout(allowance); }
    // 单次 and 循环 send the standard 8-byte read instead of the 9-byte poll.
    void SetStandardPoll(bool standard) { m_context.standardPoll = standard; }

    // The form's start-up. With `portLater`, everything but the opening of COM1, which finding
    // the system's ports can make slow: the port choice is held until OpenHeldPort(), or the
    // first click or tick that could send a request.
    void Load(bool portLater = false);
    // Opens COM1 as the start-up would have, unless the user has chosen about the port since.
    void OpenHeldPort();
    void lblurlClick();
    void ListClick(List list); // Combo1: port choice; Combo2: rate choice
    void cmdComClick();
    void Command1Click();
    void comDoOnceClick();
    void cmdOneMClick();
    void cmdStopOnceClick();
    void Timer2Tick();
    void cmdSetClick(int index);
    void cmdReadAddClick();
    void cmdChangeIDClick();
    void MSComm1OnComm();
    // The line timer's wake-up: the line may be free for a request that waits.
    void LineFree();

    // A tool that needs the line to itself (查找传感器) stops 循环 as 停止 does, and gives it back
    // when it is done: 循环 ticks again if it ticked before, its counters as they were.
    void PausePolling();
    void ResumePolling();
    // 循环 ran when a tool paused it, and runs again when the tool is done.
    bool PollingPaused() const { return m_pausedRunning; }
    // Told when a tool pauses a running 循环 (true) and when 循环 runs again (false).
    std::function<void(bool paused)> onPollingPaused;
    // The time between two readings of 循环 as the line can keep it: the interval, or what a
    // poll, its reply and a sensor's turnaround take at the port's rate when that is longer.
    // Zero while 循环 is not running: a reading then stands alone.
    std::chrono::milliseconds PollPeriod() const;

    // The timer that reconnects to a device server that closed the connection by itself; none:
    // the window does not reconnect.
    void SetReconnectTimer(LineTimer* timer) { m_reconnectTimer = timer; }
    // Its wake-up: the port is opened again, or tried again kReconnectEvery later.
    void Reconnect();
    bool Reconnecting() const { return m_lostAt.has_value(); }

    // The timer that takes a tick of 循环 which came while a reply was awaited; none: such a
    // tick's poll waits for the line at once, as any request does. With it, the tick is taken
    // when the reply has come or is due, so that its count and its request show with the reply
    // and the next request rather than in a repaint of their own; the request goes out when the
    // line is free either way.
    void SetDueTickTimer(LineTimer* timer) { m_dueTickTimer = timer; }
    // Its wake-up.
    void TakeDueTick();

private:
    // The line went away: a device server is tried again, the rest stays closed until the user
    // opens it.
    void LineLost();
    // Any choice of the user's about the port ends the reconnecting.
    void StopReconnecting();
    // Load() is under way and holds the port choice; one is held.
    bool m_holdPortChoice = false;
    bool m_portChoiceHeld = false;
    FormState m_state;
    LineSession m_line;
    WindowLine m_window;
    LineTimer* m_reconnectTimer = nullptr;
    std::optional<LineTimer::Clock::time_point> m_lostAt;
    LineTimer* m_dueTickTimer = nullptr;
    bool m_tickDue = false;
    // While a tool has paused 循环: whether Timer2 was enabled, and whether 循环 was running.
    std::optional<bool> m_pausedTimerEnabled;
    bool m_pausedRunning = false;
    // Every handler shows its boxes through here. The timer ticks on while a box is open (a
    // click's or a tick's own); a tick then does nothing, so one message shows at a time.
    CountedMessageBoxes m_boxes;
    FormContext m_context;
};
