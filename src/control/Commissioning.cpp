/*
 * Builds the window's profile and report actions on the shared sensor verbs. A tool first passes
 * ToolAddress, then reaches the sensor through WindowLink, which hands each request to the
 * window's own send so it shows like a manual one. ProfileWriting turns the rows into ParameterRun
 * items, lets the run skip values the sensor already holds, and turns the run's End into one
 * Chinese message for onEnd. The anonymous-namespace helpers compose that message's text.
 */
#include "control/Commissioning.h"

#include "control/StationAddress.h"
#include "exchange/IsoTime.h"
#include "exchange/QuotedText.h"
#include "exchange/Sensor.h"
#include "exchange/Vocabulary.h"
#include "form/FieldText.h"
#include "rtu/FrameText.h"
#include "serial/LineSettings.h"

#include <chrono>
#include <cstdlib>
#include <string_view>

namespace {

constexpr const char* kPortClosed = "串口未打开，请先打开串口";
constexpr const char* kLineBusy = "正在全部设置或读取调试报告，请等它完成";
// A list of items in one sentence, as the window writes it.
constexpr std::string_view kListSeparator = "、";

// The separator goes only between items: {"a","b"} gives "a、b", one item gives itself, none gives
// an empty string.
std::string Joined(const std::vector<std::string>& items, std::string_view separator) {
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : std::string(separator)) + item;
    return text;
}

// The register table is indexed by register number, so number must be a valid index into it.
const SensorRegister& RegisterOf(int number) {
    return SensorRegisters()[static_cast<std::size_t>(number)];
}

// The 设备地址 a request goes to, as 单次 and 设置 check it; none after the message.
std::optional<std::uint8_t> Address(FormContext& form) {
    const auto address = StationAddress(form.view.Text(Field::txtStationID));
    if (!address)
        form.boxes.Show(kStationOutOfRange);
    return address;
}

// The address a tool of the window's works on, once the port is open and no other tool's request
// is under way; none after the message that says why not.
std::optional<std::uint8_t> ToolAddress(FormContext& form) {
    // Checks run in order (address, open port, no tool request pending), and only the first
    // failing one shows its message.
    const auto address = Address(form);
    if (!address)
        return std::nullopt;
    if (!form.MSComm1.PortOpen()) {
        form.boxes.Show(kPortClosed);
        return std::nullopt;
    }
    if (form.window.ToolRequestPending()) {
        form.boxes.Show(kLineBusy);
        return std::nullopt;
    }
    return address;
}

PollFraming Framing(const FormContext& form) {
    return form.standardPoll ? PollFraming::Standard : PollFraming::Sensor;
}

// The sensor at `address` as the window's tools reach it: through the window's side of the line,
// so that the logs, the lamp and the fields show each request as they show 设置's and 单次's.
SensorLink WindowLink(FormContext& form, std::uint8_t address) {
    SensorLink link;
    // The lambda holds form by reference, so the link must not outlive the FormContext.
    link.ask = [&form](Transaction transaction, LineSession::Completion done) {
        form.window.Send(std::move(transaction), std::move(done));
    };
    link.port = PortOf(form.MSComm1);
    link.address = address;
    link.framing = Framing(form);
    return link;
}

std::string RowText(const SensorRegister& parameter, const std::string& value) {
    return std::string(parameter.caption) + " " + EscapedText(value);
}

std::string RowText(const ParameterOutcome& outcome) {
    return RowText(*outcome.parameter, outcome.value);
}

// Why a row did not come to its value; empty for those that did or were not sent.
std::string RowFailure(const ParameterOutcome& outcome) {
    const std::string head = RowText(outcome) + "：";
    switch (outcome.fate) {
    case ParameterFate::Applied:
    case ParameterFate::AlreadySo:
    case ParameterFate::NotSent: return {};
    // A refusal and an unconfirmed write both report the write's exchange; Unconfirmed adds a hint
    // that the value may have been written anyway.
    case ParameterFate::Refused: return head + ExchangeReason(outcome.exchange, Language::Chinese);
    case ParameterFate::Unconfirmed:
        return head + ExchangeReason(outcome.exchange, Language::Chinese) +
               "，可能已写入，请读回核对";
    case ParameterFate::Unverified:
        return head + "已写入，但读回失败：" + ExchangeReason(outcome.exchange, Language::Chinese);
    case ParameterFate::ReadsOther:
        // held is the value the read-back found, shown as a number instead of the intended text.
        return head + "已写入，但读回的值为 " + std::to_string(outcome.held);
    case ParameterFate::BadValue: return head + "值有误，未发送";
    }
    return {};
}

// Why rows were not sent when the port was the cause: closed, busy or gone.
std::string PortCause(const ExchangeResult& result) {
    // The result's own why, when it has one, takes precedence over the default wording for a lost
    // or a closed port.
    if (result.end == ExchangeEnd::LineLost)
        return result.why.empty() ? "串口已断开" : result.why;
    return result.why.empty() ? "串口已关闭" : result.why;
}

std::string RowList(const std::vector<const ParameterOutcome*>& outcomes) {
    std::vector<std::string> rows;
    for (const ParameterOutcome* outcome : outcomes)
        rows.push_back(RowText(*outcome));
    return Joined(rows, kListSeparator);
}

} // namespace

RowsProfile ProfileOfRows(const FormView& view) {
    RowsProfile rows;
    Profile profile;
    // Only writable registers, in table order, are checked; the first row that fails ends the scan
    // with problem set and no profile.
    for (const SensorRegister& reg : SensorRegisters()) {
        if (!reg.Writable())
            continue;
        const std::string text = view.Text(*txtValue(reg.number));
        const auto value = IsNumberText(text) ? TextToNumber(text) : std::nullopt;
        // A value is whole when it equals its truncation to long long: "12" passes, "12.5" and
        // "abc" fail, as does one outside lowest to highest.
        if (!value || *value != static_cast<double>(static_cast<long long>(*value)) ||
            *value < *reg.lowest || *value > *reg.highest) {
            rows.problem = std::string(reg.caption) + "的值“" + text + "”应为 " +
                           std::to_string(*reg.lowest) + "-" + std::to_string(*reg.highest) +
                           " 的整数，参数未保存";
            return rows;
        }
        profile.Set(reg, static_cast<std::uint16_t>(*value));
    }
    rows.profile = std::move(profile);
    return rows;
}

std::string SavedProfileText(const Profile& profile, const std::string& tool) {
    return ProfileText(profile,
                       {std::string(kProfileHeading),
                        "Saved from the window's rows, " +
                            IsoTime(std::chrono::system_clock::now()) + ", by " + tool + "."});
}

void ShowProfile(FormView& view, const Profile& profile) {
    // Only rows named in the profile change; the other rows keep their text.
    for (const ProfileEntry& entry : profile.entries)
        view.SetText(*txtValue(entry.parameter->number), std::to_string(entry.value));
}

bool ProfileWriting::Start(const std::vector<int>& parameters) {
    // An empty list is refused without a message; the refusals from ToolAddress show theirs.
    if (Running() || parameters.empty())
        return false;
    const auto address = ToolAddress(m_form);
    if (!address)
        return false;
    m_address = *address;
    m_items.clear();
    m_greyed.clear();
    for (const int number : parameters) {
        // Each row as 设置 checks its field; a row it would refuse is not sent.
        ParameterRun::Item item;
        item.parameter = &RegisterOf(number);
        item.value = m_form.view.Text(*txtValue(number));
        // A text that is not a number, or a single ParameterWord does not accept, leaves word
        // empty, so the run records the row as BadValue without sending it.
        const auto single = IsNumberText(item.value) ? TextToSingle(item.value) : std::nullopt;
        item.word = single ? ParameterWord(*single) : std::nullopt;
        // The greyed-value row and any row whose 设置 button is disabled go to m_greyed: never sent,
        // only listed in the final message.
        const bool enabled = number != kGreyedValueRow &&
                             m_form.view.ButtonEnabled(*cmdSet(number - kFirstParameterRegister));
        (enabled ? m_items : m_greyed).push_back(std::move(item));
    }
    SensorLink link = WindowLink(m_form, m_address);
    // Each write's send log starts afresh, as 设置's does.
    link.ask = [this, ask = std::move(link.ask)](Transaction transaction,
                                                 LineSession::Completion done) {
        // Only echo-shaped transactions (the writes) clear the send log; the held read and the
        // read-backs leave it as it is.
        if (transaction.shape == ReplyShape::Echo)
            m_form.state.SendText.clear();
        ask(std::move(transaction), std::move(done));
    };
    // emplace replaces any earlier run. itemAt returns copies from m_items, so the values sent are
    // the row texts read at the click.
    m_run.emplace(std::move(link), m_items.size(), [this](std::size_t i) { return m_items[i]; });
    // The held read happens even when every row is greyed: the run then ends with no outcomes and
    // the message says 完成 plus the greyed list.
    m_run->SkipHeld(true);
    // done may run before Start returns, so onEnd can fire before this returns true.
    m_run->Start([this](const ParameterRun::End& end) { Finish(end); });
    return true;
}

void ProfileWriting::Finish(const ParameterRun::End& end) {
    std::string message = "全部设置（设备地址 " + std::to_string(m_address) + "）";
    // When the held read failed nothing was written, so the message names only that cause.
    if (end.heldReadFailed) {
        message += "未进行：读取传感器的参数失败（" +
                   ExchangeReason(*end.heldReadFailed, Language::Chinese) + "），未写入任何参数。";
        if (onEnd)
            onEnd(message);
        return;
    }
    const std::vector<ParameterOutcome>& outcomes = end.outcomes;
    const std::vector<const ParameterOutcome*> set = WithFate(outcomes, ParameterFate::Applied);
    const std::vector<const ParameterOutcome*> held = WithFate(outcomes, ParameterFate::AlreadySo);
    const std::vector<const ParameterOutcome*> unsent = WithFate(outcomes, ParameterFate::NotSent);
    std::vector<std::string> failed;
    for (const ParameterOutcome& outcome : outcomes)
        if (std::string why = RowFailure(outcome); !why.empty())
            failed.push_back(std::move(why));
    // Greyed rows and values the sensor already held do not count against 完成; failures or unsent
    // rows make it 未全部成功.
    message += failed.empty() && unsent.empty() ? "完成。" : "未全部成功。";
    if (!set.empty())
        message += "\n已设置并读回：" + RowList(set);
    if (!held.empty())
        message += "\n传感器已是该值，未写入：" + RowList(held);
    if (!failed.empty())
        message += "\n失败：" + Joined(failed, "；");
    if (!unsent.empty()) {
        // Every unsent row carries the exchange of the outcome that ended the run, so the first
        // one stands for all; the cause is shown only when the port went.
        const ExchangeResult& after = unsent.front()->exchange;
        message += "\n未发送" + (PortGone(after) ? "（" + PortCause(after) + "）" : std::string()) +
                   "：" + RowList(unsent);
    }
    if (!m_greyed.empty()) {
        std::vector<std::string> rows;
        for (const ParameterRun::Item& item : m_greyed)
            rows.push_back(RowText(*item.parameter, item.value));
        message += "\n未启用的行，未写入：" + Joined(rows, kListSeparator);
    }
    if (onEnd)
        onEnd(message);
}

bool ReadForReport(FormContext& form, std::function<void(const ReportSensor&)> done) {
    const auto address = ToolAddress(form);
    if (!address)
        return false;
    // Once the checks pass, the shared verb does the read through the window's link; on false
    // nothing was sent.
    ReadForReport(WindowLink(form, *address), Language::Chinese, std::move(done));
    return true;
}

Report WindowReport(const FormContext& form, const ReportSensor& sensor, const std::string& tool,
                    const std::string& port) {
    // The report holds this one sensor; baud is 0 when no rate can be read from the port's
    // settings.
    Report report;
    report.language = Language::Chinese;
    report.tool = tool;
    report.port = port;
    // The rate the port is set to.
    report.baud = LineSettingsRate(form.MSComm1.Settings()).value_or(0);
    report.made = std::chrono::system_clock::now();
    report.sensors.push_back(sensor);
    return report;
}
