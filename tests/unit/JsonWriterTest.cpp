// The one JSON writer of the companion's output and the MQTT payloads: strings, numbers and the
// object and array builders.

#include "exchange/JsonWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <limits>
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
    // Every byte from 0x00 to 0x7F, so each control character and each escaped character is read
    // back once.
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

TEST(JsonNumber, TheShortestTextThatReadsBackAndNullWhereJsonHasNoNumber) {
    struct Case {
        double value;
        const char* json;
    };
    for (const Case& c : {
             Case{0, "0"},
             Case{1234.5, "1234.5"},
             Case{12345 / 100.0, "123.45"}, // not 123.45000000000000284
             Case{4.66, "4.66"},
             Case{25.0, "25"},
             Case{-0.5, "-0.5"},
             Case{65535, "65535"},
             Case{std::numeric_limits<double>::infinity(), "null"},
             Case{-std::numeric_limits<double>::infinity(), "null"},
             Case{std::numeric_limits<double>::quiet_NaN(), "null"},
         }) {
        EXPECT_EQ(JsonNumber(c.value), c.json) << c.value;
    }
}

// Empty builders give {} and []. Members come out in the order they were added. An empty optional
// given to Number or Integer writes null. Keys are escaped as strings are.
TEST(JsonObject, MembersInOrderWithEveryKindOfValue) {
    EXPECT_EQ(JsonObject().Text(), "{}");
    EXPECT_EQ(JsonArray().Text(), "[]");
    const JsonObject object =
        JsonObject()
            .String("text", "a \"b\"\n")
            .Number("number", 4.66)
            .Number("none", std::optional<double>())
            .Integer("count", -32768)
            .Integer("absent", std::optional<std::int64_t>())
            .Bool("yes", true)
            .Bool("no", false)
            .Null("null")
            .Array("list", JsonArray().Integer(1).Number(2.5).String("x").Null().Bool(false))
            .Object("inner", JsonObject().Array("empty", JsonArray()))
            .String("key \"quoted\"", "");
    // The adjacent raw literals join into one expected text.
    EXPECT_EQ(object.Text(),
              R"({"text":"a \"b\"\n","number":4.66,"none":null,"count":-32768,"absent":null,)"
              R"("yes":true,"no":false,"null":null,"list":[1,2.5,"x",null,false],)"
              R"("inner":{"empty":[]},"key \"quoted\"":""})");

    // And a JSON reader reads it as meant.
    QJsonParseError error{};
    // Qt's reader parses the text back, to show it is valid JSON that holds the values put in.
    const QJsonObject read =
        QJsonDocument::fromJson(QByteArray::fromStdString(object.Text()), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << object.Text();
    EXPECT_EQ(read["text"].toString(), "a \"b\"\n");
    // A double compare within a few units in the last place, since 4.66 comes back through text.
    EXPECT_DOUBLE_EQ(read["number"].toDouble(), 4.66);
    EXPECT_TRUE(read["none"].isNull());
    EXPECT_EQ(read["list"].toArray().size(), 5);
    EXPECT_TRUE(read["inner"].toObject()["empty"].isArray());
    EXPECT_TRUE(read.contains("key \"quoted\""));
}

// Objects and arrays nest inside arrays, and empty ones are still written: {} and [[]].
TEST(JsonArray, ObjectsAndArraysNest) {
    const JsonArray array = JsonArray()
                                .Object(JsonObject().Integer("a", 1))
                                .Object(JsonObject())
                                .Array(JsonArray().Array(JsonArray()));
    EXPECT_EQ(array.Text(), R"([{"a":1},{},[[]]])");
}

} // namespace
