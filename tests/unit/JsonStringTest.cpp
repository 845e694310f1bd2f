// The one JSON string writer of the companion's output and the MQTT payloads.

#include "exchange/JsonString.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(JsonString, EscapesWhatJsonRequiresAndKeepsTheRest) {
    struct Case {
        std::string text;
        const char* json;
    };
    for (const Case& c : {
             Case{"", R"("")"},
             Case{"illuminance", R"("illuminance")"},
             Case{R"(hall "B")", R"("hall \"B\"")"},
             Case{R"(a\b)", R"("a\\b")"},
             Case{"two\nlines\r\n", R"("two\nlines\r\n")"},
             Case{"a\tb", R"("a\tb")"},
             Case{std::string("\0", 1), R"("\u0000")"},
             Case{"\x01\x1f", R"("\u0001\u001f")"},
             Case{"\x08\x0c", R"("\u0008\u000c")"},
             Case{"/ and \x7f stay", "\"/ and \x7f stay\""},
             Case{"光照度", "\"光照度\""},
         }) {
        EXPECT_EQ(JsonString(c.text), c.json) << c.text;
    }
}

// Whatever the text, a JSON reader gets it back as it was: every ASCII byte, and UTF-8.
TEST(JsonString, AJsonReaderReadsTheTextBack) {
    std::string ascii;
    for (int c = 0; c < 0x80; ++c)
        ascii += static_cast<char>(c);
    for (const std::string& text : {ascii, std::string("时间,地址 \"光照度\"\\")}) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(
            QByteArray::fromStdString("[" + JsonString(text) + "]"), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << JsonString(text);
        EXPECT_EQ(doc.array().at(0).toString().toStdString(), text);
    }
}

} // namespace
