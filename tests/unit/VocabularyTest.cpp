// The tool's words about the line, each said once in the window's Chinese and the companion's
// English: every exception code and every way a request ends has both, and each surface gets its
// own language from the one table.

#include "exchange/Vocabulary.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Checks each listed code's wording in both languages through ExceptionMeaning, then checks that
// the table repeats no code and no wording in either language.
TEST(VocabularyTest, EveryExceptionCodeHasItsMeaningInBothLanguages) {
    struct Case {
        std::uint8_t code;
        std::string english;
        std::string chinese;
    };
    // The two codes with no name of their own, 0x07 and 0x42, both expect the same fallback
    // wording in each language.
    const Case cases[] = {
        {0x01, "illegal function", "非法功能"},
        {0x02, "illegal data address", "非法数据地址"},
        {0x03, "illegal data value", "非法数据值"},
        {0x04, "server device failure", "从站设备故障"},
        {0x05, "acknowledge", "已确认"},
        {0x06, "server device busy", "从站设备忙"},
        {0x08, "memory parity error", "存储奇偶性差错"},
        {0x0A, "gateway path unavailable", "网关路径不可用"},
        {0x0B, "gateway target device failed to respond", "网关目标设备未响应"},
        {0x07, "unknown exception code", "未知异常"},
        {0x42, "unknown exception code", "未知异常"},
    };
    for (const Case& c : cases) {
        // The code is widened to int so that the trace prints it as a number rather than as a raw
        // character.
        SCOPED_TRACE(static_cast<int>(c.code));
        EXPECT_EQ(ExceptionMeaning(c.code, Language::English), c.english);
        EXPECT_EQ(ExceptionMeaning(c.code, Language::Chinese), c.chinese);
    }
    // The table holds each code once, each meaning distinct.
    std::set<int> codes;
    // Sets of string_view compare by content, so two entries with the same wording collapse into
    // one.
    std::set<std::string_view> english;
    std::set<std::string_view> chinese;
    for (const ExceptionWords& words : ExceptionTable()) {
        codes.insert(words.code);
        english.insert(words.english);
        chinese.insert(words.chinese);
    }
    // Each size equals the table's only when nothing repeats, since a set keeps one copy of each
    // value.
    EXPECT_EQ(codes.size(), ExceptionTable().size());
    EXPECT_EQ(english.size(), ExceptionTable().size());
    EXPECT_EQ(chinese.size(), ExceptionTable().size());
}

// Builds a result that differs from a default one only in how the request ended; each case below
// adds just the fields its wording reads.
ExchangeResult Ended(ExchangeEnd end) {
    ExchangeResult result;
    result.end = end;
    return result;
}

TEST(VocabularyTest, EveryEndOfARequestIsSaidInBothLanguages) {
    ExchangeResult refused = Ended(ExchangeEnd::Refused);
    refused.check.verdict = ReplyVerdict::Exception;
    refused.check.exceptionCode = 0x02;
    ExchangeResult badCrc = Ended(ExchangeEnd::Rejected);
    badCrc.check.verdict = ReplyVerdict::BadCrc;
    badCrc.reply = {0x01, 0x03, 0x02, 0x00, 0x07, 0xF9, 0x87};
    // A copy of the bad-CRC result, reply bytes included, so the two cases differ only in verdict;
    // the expected "7 bytes" is the length of that reply.
    ExchangeResult wrongLength = badCrc;
    wrongLength.check.verdict = ReplyVerdict::WrongLength;
    ExchangeResult changed = Ended(ExchangeEnd::NotSent);
    // The why text replaces the parenthesised reason in the Chinese wording, while the English for
    // the same end stays unchanged.
    changed.why = "波特率已更改";
    ExchangeResult closedUnder = Ended(ExchangeEnd::LineLost);
    closedUnder.why = "串口已关闭";
    ExchangeResult setAside = Ended(ExchangeEnd::TimedOut);
    // Set-aside bytes on a timeout add a second clause with those bytes to both languages.
    setAside.setAside = {0x01, 0x03};

    struct Case {
        const char* name;
        ExchangeResult result;
        std::string english;
        std::string chinese;
    };
    // The English cases show the reply's bytes in hex and the exception code as two hex digits;
    // the Chinese cases name only the kind of failure.
    const Case cases[] = {
        {"answered", Ended(ExchangeEnd::Answered), "answered", "已回答"},
        {"timed out", Ended(ExchangeEnd::TimedOut), "no reply (timeout)", "传感器没有回答（超时）"},
        {"not sent", Ended(ExchangeEnd::NotSent), "the port is closed", "未发送（串口已关闭）"},
        {"not sent, rate changed", changed, "the port is closed", "未发送（波特率已更改）"},
        {"lost", Ended(ExchangeEnd::LineLost), "the port went away", "串口已断开"},
        {"lost, closed under it", closedUnder, "the port went away", "串口已关闭"},
        {"refused", refused, "the sensor refused the request: exception 02 (illegal data address)",
         "传感器拒绝了请求（异常 02，非法数据地址）"},
        {"bad CRC", badCrc, "the reply failed its check: bad CRC: 01 03 02 00 07 F9 87",
         "回答未通过检查（CRC 错误）"},
        {"wrong length", wrongLength,
         "the reply failed its check: wrong length (7 bytes): 01 03 02 00 07 F9 87",
         "回答未通过检查（长度不对）"},
        {"set aside", setAside,
         "no reply (timeout); a frame that came sooner than the line could carry a reply was set "
         "aside as a late reply to the request before: 01 03",
         "传感器没有回答（超时）；一个来得比线路能传送更快的帧被当作上一个请求的迟到回答，未采用："
         " 01 03"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExchangeReason(c.result, Language::English), c.english);
        EXPECT_EQ(ExchangeReason(c.result, Language::Chinese), c.chinese);
    }
}

} // namespace
