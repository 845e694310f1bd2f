#include "control/LineSession.h"

#include "control/PortControl.h"
#include "exchange/Line.h"
#include "exchange/ReplyDispatch.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

void LineSession::NoBoxes::Show(const std::string& prompt, MessageIcon, const std::string&) {
    std::fprintf(stderr, "internal error: a window message reached a line without a window: %s\n",
                 prompt.c_str());
    std::abort();
}

LineSession::LineSession(CommControl& comm, LineTimer& timer)
    : m_comm(comm), m_timer(timer), m_form{m_state, m_view, m_comm, m_boxes, m_ticks,
                                           m_timer, m_line, this,   this} {
    // Until a reply carries the decimal point, none is known: an illuminance read without it is
    // left undecoded rather than shown with the design text's 0.
    m_view.SetText(Field::txtValue9, "");
    m_comm.SetOnComm([this] { OnComm(); });
}

LineSession::~LineSession() {
    m_comm.SetOnComm({});
    m_timer.Cancel();
}

bool LineSession::Open(int port, int baud) {
    Close();
    m_comm.SetCommPort(port);
    m_state.CommNum = static_cast<std::int16_t>(m_comm.CommPort());
    m_state.CommRate = static_cast<std::int16_t>(baud);
    if (!m_comm.SetSettings(SettingsString(m_state.CommRate)) || !m_comm.SetPortOpen(true))
        return false;
    OpenOnComm(m_form);
    return true;
}

void LineSession::Close() {
    EndTransactions(m_form, "串口已关闭");
    if (m_comm.PortOpen())
        m_comm.SetPortOpen(false);
    if (m_done)
        Finish(ExchangeEnd::NotSent);
}

void LineSession::SetReplyTimeout(std::optional<std::chrono::milliseconds> allowance) {
    m_line.fixedAllowance = allowance;
}

void LineSession::ForgetTurnarounds() { m_line.allowances.clear(); }

bool LineSession::Start(Transaction transaction, Done done) {
    if (m_done || !m_comm.PortOpen())
        return false;
    m_done = std::move(done);
    m_begun = false;
    m_lost = false;
    m_measurementNext = false;
    m_answer.reset();
    m_rejection.reset();
    Submit(m_form, std::move(transaction));
    Settle();
    return true;
}

void LineSession::LineFree() {
    RunWaiting(m_form);
    Settle();
}

void LineSession::OnComm() {
    if (m_comm.CommEvent() == kCommEventLineLost)
        m_lost = true;
    HandleOnComm(m_form);
    RunWaiting(m_form);
    Settle();
}

bool LineSession::OursOnTheLine() const {
    // Only Open() changes the port, and it ends ours first: once nothing waits, what is on the
    // line went out after ours was handed over, and that can only be ours.
    return m_done && m_line.waiting.empty() && m_line.awaited.has_value();
}

void LineSession::Settle() {
    if (!m_done)
        return;
    if (m_lost) {
        Finish(m_begun ? ExchangeEnd::LineLost : ExchangeEnd::NotSent);
        return;
    }
    if (!m_begun) {
        if (!m_line.waiting.empty())
            return; // the line's own wake-up is set
        if (!OursOnTheLine()) {
            Finish(ExchangeEnd::NotSent);
            return;
        }
        m_begun = true;
        m_due = m_line.replyDue.value_or(m_timer.Now());
    }
    if (m_answer) {
        Finish(m_answer->end);
        return;
    }
    // A frame that is still coming in is waited for as the line waits for it.
    if (WaitForFrameEnd(m_form)) {
        m_timer.WakeAt(FrameEndWaitLimit(m_form));
        return;
    }
    if (m_timer.Now() < m_due) {
        m_timer.WakeAt(m_due);
        return;
    }
    Finish(m_rejection ? ExchangeEnd::Rejected : ExchangeEnd::TimedOut);
}

void LineSession::Finish(ExchangeEnd end) {
    ExchangeResult result;
    if ((end == ExchangeEnd::Answered || end == ExchangeEnd::Refused) && m_answer)
        result = std::move(*m_answer);
    else if (end == ExchangeEnd::Rejected && m_rejection)
        result = std::move(*m_rejection);
    result.end = end;
    m_answer.reset();
    m_rejection.reset();
    m_measurementNext = false;
    m_timer.Cancel();
    Done done = std::exchange(m_done, nullptr);
    done(result);
}

void LineSession::ReplyChecked(const Transaction&, std::span<const std::uint8_t> reply,
                               const ReplyCheck& check) {
    if (!OursOnTheLine() || m_answer) {
        ++m_unawaited;
        return;
    }
    ExchangeResult result;
    result.check = check;
    result.reply.assign(reply.begin(), reply.end());
    switch (check.verdict) {
    case ReplyVerdict::Good:
        result.end = ExchangeEnd::Answered;
        m_answer = std::move(result);
        m_measurementNext = true;
        break;
    case ReplyVerdict::Exception:
        result.end = ExchangeEnd::Refused;
        m_answer = std::move(result);
        break;
    default:
        result.end = ExchangeEnd::Rejected;
        m_rejection = std::move(result);
        break;
    }
}

void LineSession::MeasurementDecoded(const Measurement& measurement) {
    // Only right after our poll's reply was found good: the dispatch ends the transaction before
    // it decodes.
    if (m_measurementNext && m_answer)
        m_answer->measurement = measurement;
    m_measurementNext = false;
}

void LineSession::FrameUnawaited(std::span<const std::uint8_t>) { ++m_unawaited; }
