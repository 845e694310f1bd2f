#include "control/Commissioning.h"

#include "control/StationAddress.h"
#include "exchange/IsoTime.h"
#include "exchange/QuotedText.h"
#include "exchange/Sensor.h"
#include "form/FieldText.h"
#include "rtu/FrameText.h"

#include <chrono>
#include <cstdlib>
#include <string_view>

namespace {

constexpr const char* kPortClosed = "串口未打开，请先打开串口";
constexpr const char* kLineBusy = "正在全部设置或读取调试报告，请等它完成";
// A list of items in one sentence, as the window writes it.
constexpr std::string_view kListSeparator = "、";

std::string Joined(const std::vector<std::string>& items, std::string_view separator) {
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : std::string(separator)) + item;
    return text;
}

const SensorRegister& RegisterOf(int number) {
    return SensorRegisters()[static_cast<std::size_t>(number)];
}

std::string_view ExceptionMeaningText(std::uint8_t code) {
    switch (code) {
    case 1: return "非法功能";
    case 2: return "非法数据地址";
    case 3: return "非法数据值";
    case 4: return "从站设备故障";
    case 5: return "已确认";
    case 6: return "从站设备忙";
    default: return "未知异常";
    }
}

// The 设备地址 a request goes to, as 单次 and 设置 check it; none after the message.
std::optional<std::uint8_t> Address(FormContext& form) {
    const auto address = StationAddress(form.view.Text(Field::txtStationID));
    if (!address)
        form.boxes.Show(kStationOutOfRange);
    return address;
}

PollFraming Framing(const FormContext& form) {
    return form.standardPoll ? PollFraming::Standard : PollFraming::Sensor;
}

// The line takes the request, or the message says why not.
bool Started(FormContext& form, Transaction transaction, LineSession::Done done) {
    if (!form.MSComm1.PortOpen()) {
        form.boxes.Show(kPortClosed);
        return false;
    }
    if (!form.line.Start(std::move(transaction), std::move(done))) {
        form.boxes.Show(kLineBusy);
        return false;
    }
    return true;
}

std::string RowText(const ParameterOutcome& outcome) {
    return std::string(outcome.parameter->caption) + " " + EscapedText(outcome.value);
}

// Why a row did not come to its value; empty for those that did or were not sent.
std::string RowFailure(const ParameterOutcome& outcome) {
    const std::string head = RowText(outcome) + "：";
    switch (outcome.fate) {
    case ParameterFate::Applied:
    case ParameterFate::NotSent: return {};
    case ParameterFate::AlreadySo: return head + "已是该值，未写入";
    case ParameterFate::Refused: return head + ExchangeReasonText(outcome.exchange);
    case ParameterFate::Unconfirmed:
        return head + ExchangeReasonText(outcome.exchange) + "，可能已写入，请读回核对";
    case ParameterFate::Unverified:
        return head + "已写入，但读回失败：" + ExchangeReasonText(outcome.exchange);
    case ParameterFate::ReadsOther:
        return head + "已写入，但读回的值为 " + std::to_string(outcome.held);
    case ParameterFate::BadValue: return head + "值有误，未发送";
    }
    return {};
}

// Why rows were not sent when the port was the cause: closed, busy or gone.
std::string PortCause(const ExchangeResult& result) {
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
    for (const SensorRegister& reg : SensorRegisters()) {
        if (!reg.Writable())
            continue;
        const std::string text = view.Text(*txtValue(reg.number));
        const auto value = IsNumberText(text) ? TextToNumber(text) : std::nullopt;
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
    for (const ProfileEntry& entry : profile.entries)
        view.SetText(*txtValue(entry.parameter->number), std::to_string(entry.value));
}

std::string ProfileErrorMessage(const ProfileError& error, std::string_view file) {
    const std::string where =
        error.line > 0 ? "参数文件第 " + std::to_string(error.line) + " 行：" : "参数文件";
    const std::string tail = "；参数未载入";
    const std::string name = EscapedText(error.name);
    const std::string value = EscapedText(error.value);
    switch (error.kind) {
    case ProfileError::Kind::NoParameter:
        return where + "没有参数（每行一个：名称 = 值，如 range = 10000）" + tail;
    case ProfileError::Kind::NotNameValue: return where + "“" + name + "”不是“名称 = 值”" + tail;
    case ProfileError::Kind::UnknownName: return where + "没有名为“" + name + "”的参数" + tail;
    case ProfileError::Kind::Measured: return where + name + " 是测量值，不能设置" + tail;
    case ProfileError::Kind::NotWhole: return where + name + " 的值“" + value + "”不是整数" + tail;
    case ProfileError::Kind::OutOfRange: {
        const SensorRegister* reg = FindRegister(error.name);
        return where + (reg != nullptr ? std::string(reg->caption) + "（" + name + "）" : name) +
               "的值 " + value + " 超出范围，应该为" + std::to_string(error.lowest) + "-" +
               std::to_string(error.highest) + tail;
    }
    case ProfileError::Kind::Duplicate:
        return where + name + " 重复（第 " + std::to_string(error.firstLine) + " 行已有）" + tail;
    case ProfileError::Kind::NotUtf8:
        return where + "不是 UTF-8 文本（第 " + std::to_string(error.byte) + " 字节）：“" + name +
               "”" + tail;
    case ProfileError::Kind::CannotRead:
        return "参数未载入：" + EscapedText(file) + "：" + EscapedText(error.why);
    case ProfileError::Kind::TooLarge:
        return "参数未载入：" + EscapedText(file) + "：文件大于 " +
               std::to_string(kLargestProfile / 1024) + " KiB（" + std::to_string(kLargestProfile) +
               " 字节），不是参数文件";
    }
    return where + "格式有误" + tail;
}

namespace {

std::string EndText(const ExchangeResult& result) {
    switch (result.end) {
    case ExchangeEnd::Answered: return "已回答";
    case ExchangeEnd::TimedOut: return "传感器没有回答（超时）";
    case ExchangeEnd::NotSent:
        return "未发送（" + (result.why.empty() ? std::string("串口已关闭") : result.why) + "）";
    // Closed or changed by the user, or gone: the line says which.
    case ExchangeEnd::LineLost: return result.why.empty() ? "串口已断开" : result.why;
    case ExchangeEnd::Refused:
        return "传感器拒绝了请求（异常 " + FormatHex(result.check.exceptionCode) + "，" +
               std::string(ExceptionMeaningText(result.check.exceptionCode)) + "）";
    case ExchangeEnd::Rejected: break;
    }
    switch (result.check.verdict) {
    case ReplyVerdict::BadCrc: return "回答未通过检查（CRC 错误）";
    case ReplyVerdict::WrongDevice: return "回答未通过检查（来自其他地址）";
    case ReplyVerdict::WrongLength: return "回答未通过检查（长度不对）";
    default: return "回答未通过检查（不是对该请求的回答）";
    }
}

} // namespace

std::string ExchangeReasonText(const ExchangeResult& result) {
    // On a virtual line a device answers sooner than a wire could carry it: what was set aside
    // as the late reply to the request before may have been this one's.
    if (!result.setAside.empty())
        return EndText(result) +
               "；一个来得比线路能传送更快的帧被当作上一个请求的迟到回答，未采用：" +
               ReceiveLogText(result.setAside);
    return EndText(result);
}

bool ProfileWriting::Start(const std::vector<int>& parameters) {
    if (m_running || parameters.empty())
        return false;
    const auto address = Address(m_form);
    if (!address)
        return false;
    if (!m_form.MSComm1.PortOpen()) {
        m_form.boxes.Show(kPortClosed);
        return false;
    }
    if (m_form.line.Busy()) {
        m_form.boxes.Show(kLineBusy);
        return false;
    }
    m_running = true;
    m_address = *address;
    m_parameters = parameters;
    m_next = 0;
    m_outcomes.clear();
    Next();
    return true;
}

// The next row, checked as 设置 checks its field; a row it would refuse is not sent.
void ProfileWriting::Next() {
    while (m_next < m_parameters.size()) {
        m_register = m_parameters[m_next++];
        const SensorRegister& reg = RegisterOf(m_register);
        m_value = m_form.view.Text(*txtValue(m_register));
        const auto single = IsNumberText(m_value) ? TextToSingle(m_value) : std::nullopt;
        const auto word = single ? ParameterWord(*single) : std::nullopt;
        if (!word) {
            Record(NotWritten(reg, m_value, ParameterFate::BadValue));
            continue;
        }
        m_word = *word;
        m_form.state.SendText.clear();
        const bool started =
            m_form.line.Start(ParameterWriteRequest(PortOf(m_form.MSComm1), m_address,
                                                    reg.number - kFirstParameterRegister, m_word),
                              [this](const ExchangeResult& echo) { Written(echo); });
        if (started)
            return;
        ExchangeResult unsent;
        unsent.end = ExchangeEnd::NotSent;
        unsent.why = m_form.MSComm1.PortOpen() ? "串口正忙" : "串口已关闭";
        Record(WriteOutcome(reg, m_value, m_word, unsent, nullptr));
    }
    Finish();
}

void ProfileWriting::Written(const ExchangeResult& echo) {
    const SensorRegister& reg = RegisterOf(m_register);
    if (echo.end != ExchangeEnd::Answered) {
        Record(WriteOutcome(reg, m_value, m_word, echo, nullptr));
        Next();
        return;
    }
    m_echo = echo;
    const bool started =
        m_form.line.Start(PollRequest(PortOf(m_form.MSComm1), m_address, kReadHoldingRegisters,
                                      static_cast<std::uint8_t>(m_register), 1, Framing(m_form)),
                          [this](const ExchangeResult& poll) { ReadBack(poll); });
    if (!started) {
        ExchangeResult unsent;
        unsent.end = ExchangeEnd::NotSent;
        unsent.why = "串口已关闭";
        Record(WriteOutcome(reg, m_value, m_word, echo, &unsent));
        Next();
    }
}

void ProfileWriting::ReadBack(const ExchangeResult& poll) {
    Record(WriteOutcome(RegisterOf(m_register), m_value, m_word, m_echo, &poll));
    Next();
}

// The row's outcome; once the sensor stops answering or the port goes, the rows after it are not
// sent.
void ProfileWriting::Record(ParameterOutcome outcome) {
    const bool ends = outcome.EndsTheRun();
    const ExchangeResult last = outcome.exchange;
    m_outcomes.push_back(std::move(outcome));
    if (!ends)
        return;
    for (; m_next < m_parameters.size(); ++m_next) {
        const int number = m_parameters[m_next];
        m_outcomes.push_back(NotWritten(RegisterOf(number), m_form.view.Text(*txtValue(number)),
                                        ParameterFate::NotSent, last));
    }
}

void ProfileWriting::Finish() {
    m_running = false;
    const std::vector<const ParameterOutcome*> set = WithFate(m_outcomes, ParameterFate::Applied);
    const std::vector<const ParameterOutcome*> unsent =
        WithFate(m_outcomes, ParameterFate::NotSent);
    std::vector<std::string> failed;
    for (const ParameterOutcome& outcome : m_outcomes)
        if (std::string why = RowFailure(outcome); !why.empty())
            failed.push_back(std::move(why));
    std::string message = "全部设置（设备地址 " + std::to_string(m_address) + "）";
    message += set.size() == m_outcomes.size() ? "完成。" : "未全部成功。";
    if (!set.empty())
        message += "\n已设置并读回：" + RowList(set);
    if (!failed.empty())
        message += "\n失败：" + Joined(failed, "；");
    if (!unsent.empty()) {
        const ExchangeResult& after = unsent.front()->exchange;
        message += "\n未发送" + (PortGone(after) ? "（" + PortCause(after) + "）" : std::string()) +
                   "：" + RowList(unsent);
    }
    m_outcomes.clear();
    if (onEnd)
        onEnd(message);
}

bool ReadForReport(FormContext& form, std::function<void(const ReportSensor&)> done) {
    const auto address = Address(form);
    if (!address)
        return false;
    const auto asked = std::chrono::system_clock::now();
    return Started(
        form,
        PollRequest(PortOf(form.MSComm1), *address, kReadHoldingRegisters, 0,
                    static_cast<std::uint8_t>(kSensorRegisterCount), Framing(form)),
        [done = std::move(done), address = *address, asked](const ExchangeResult& result) {
            ReportSensor sensor;
            sensor.address = address;
            sensor.at = asked;
            if (result.end == ExchangeEnd::Answered && result.measurement)
                sensor.reading = result.measurement;
            else
                sensor.failure = ExchangeReasonText(result);
            done(sensor);
        });
}

Report WindowReport(const FormContext& form, const ReportSensor& sensor, const std::string& tool,
                    const std::string& port) {
    Report report;
    report.tool = tool;
    report.port = port;
    // "9600,N,8,1": the rate the port is set to.
    const std::string settings = form.MSComm1.Settings();
    report.baud = std::atoi(settings.substr(0, settings.find(',')).c_str());
    report.made = std::chrono::system_clock::now();
    report.sensors.push_back(sensor);
    return report;
}
