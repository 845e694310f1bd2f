/*
 * Turns the end of an exchange into English or Chinese words taken from fixed tables.
 * ExchangeReason starts from Ending, which takes the base words for the end from kEnds. Ending
 * then adds detail for each end: the port's reason, the exception code with its meaning, or
 * VerdictText's reason for a rejected reply. A frame set aside as a late reply is appended last.
 */
#include "exchange/Vocabulary.h"

#include "rtu/FrameText.h"

#include <algorithm>
#include <array>

namespace {

// Codes 0x07 and 0x09 have no row, so ExceptionMeaning gives them the unknown words.
constexpr std::array<ExceptionWords, 9> kExceptions{{
    {0x01, "illegal function", "非法功能"},
    {0x02, "illegal data address", "非法数据地址"},
    {0x03, "illegal data value", "非法数据值"},
    {0x04, "server device failure", "从站设备故障"},
    {0x05, "acknowledge", "已确认"},
    {0x06, "server device busy", "从站设备忙"},
    {0x08, "memory parity error", "存储奇偶性差错"},
    {0x0A, "gateway path unavailable", "网关路径不可用"},
    {0x0B, "gateway target device failed to respond", "网关目标设备未响应"},
}};
// Only its words are used, for any code without a row; its code field is never compared.
constexpr ExceptionWords kUnknownException{0, "unknown exception code", "未知异常"};

// Any language other than English gets the Chinese words.
std::string_view In(Language language, std::string_view english, std::string_view chinese) {
    return language == Language::English ? english : chinese;
}

// The words of the ends that need no detail, and the frames of those that do.
struct EndWords {
    ExchangeEnd end;
    std::string_view english;
    std::string_view chinese;
};
constexpr std::array<EndWords, 6> kEnds{{
    {ExchangeEnd::Answered, "answered", "已回答"},
    {ExchangeEnd::TimedOut, "no reply (timeout)", "传感器没有回答（超时）"},
    // The port's own reason follows where the window knows it: closed, changed or gone.
    {ExchangeEnd::NotSent, "the port is closed", "串口已关闭"},
    {ExchangeEnd::LineLost, "the port went away", "串口已断开"},
    {ExchangeEnd::Refused, "the sensor refused the request", "传感器拒绝了请求"},
    {ExchangeEnd::Rejected, "the reply failed its check", "回答未通过检查"},
}};

// Every end passed here needs a row in kEnds, because the find result is used without a check
// against end().
std::string_view EndText(ExchangeEnd end, Language language) {
    const auto words = std::find_if(kEnds.begin(), kEnds.end(),
                                    [&](const EndWords& row) { return row.end == end; });
    return In(language, words->english, words->chinese);
}

std::string Ending(const ExchangeResult& result, Language language) {
    const std::string words(EndText(result.end, language));
    const bool english = language == Language::English;
    switch (result.end) {
    case ExchangeEnd::Answered:
    case ExchangeEnd::TimedOut: return words;
    case ExchangeEnd::NotSent:
        // The Chinese text wraps the port's own reason in 未发送（…）, or the plain words when there is
        // no reason; English gives only the plain words.
        return english ? words : "未发送（" + (result.why.empty() ? words : result.why) + "）";
    // Closed or changed by the user, or gone: the window's line says which.
    case ExchangeEnd::LineLost: return english || result.why.empty() ? words : result.why;
    case ExchangeEnd::Refused: {
        // Example: code 2 in English gives "the sensor refused the request: exception 02 (illegal
        // data address)".
        const std::string code = FormatHex(result.check.exceptionCode);
        const std::string meaning(ExceptionMeaning(result.check.exceptionCode, language));
        return english ? words + ": exception " + code + " (" + meaning + ")"
                       : words + "（异常 " + code + "，" + meaning + "）";
    }
    case ExchangeEnd::Rejected:
        return english ? words + ": " + VerdictText(result, language)
                       : words + "（" + VerdictText(result, language) + "）";
    }
    // Reached only for an end outside the cases above.
    return words;
}

} // namespace

std::span<const ExceptionWords> ExceptionTable() { return kExceptions; }

// A linear search by code; any code not in the table falls back to kUnknownException.
std::string_view ExceptionMeaning(std::uint8_t code, Language language) {
    const auto row = std::find_if(kExceptions.begin(), kExceptions.end(),
                                  [&](const ExceptionWords& words) { return words.code == code; });
    const ExceptionWords& words = row == kExceptions.end() ? kUnknownException : *row;
    return In(language, words.english, words.chinese);
}

// Picks the reason from the check's verdict. English adds details that the Chinese leaves out: the
// sender's address and the byte count.
std::string VerdictText(const ExchangeResult& result, Language language) {
    const bool english = language == Language::English;
    std::string why;
    switch (result.check.verdict) {
    case ReplyVerdict::BadCrc: why = english ? "bad CRC" : "CRC 错误"; break;
    case ReplyVerdict::WrongDevice:
        why = english ? "it came from another address" : "来自其他地址";
        if (english && !result.reply.empty())
            why += " (" + std::to_string(result.reply.front()) + ")";
        break;
    case ReplyVerdict::WrongLength:
        why = english ? "wrong length (" + std::to_string(result.reply.size()) + " bytes)"
                      : "长度不对";
        break;
    case ReplyVerdict::WrongReply:
        why = english ? "it is not the reply to the request" : "不是对该请求的回答";
        break;
    // Any other verdict gets "rejected" in English, while Chinese uses the same words as
    // WrongReply.
    default: why = english ? "rejected" : "不是对该请求的回答"; break;
    }
    // The companion quotes the frame; the window's receive log shows it already.
    if (english && !result.reply.empty())
        why.append(":").append(ReceiveLogText(result.reply));
    return why;
}

std::string ExchangeReason(const ExchangeResult& result, Language language) {
    std::string reason = Ending(result, language);
    // An empty setAside means no frame was set aside; otherwise the note and the frame's bytes
    // follow the ending in either language.
    if (!result.setAside.empty())
        reason +=
            std::string(In(language,
                           "; a frame that came sooner than the line could carry a reply "
                           "was set aside as a late reply to the request before:",
                           "；一个来得比线路能传送更快的帧被当作上一个请求的迟到回答，未采用：")) +
            ReceiveLogText(result.setAside);
    return reason;
}
