// File text in messages: which bytes are UTF-8 (RFC 3629's table of well-formed sequences), how a
// message shows what would break its line or hide, and how much of a long line it quotes.

#include "exchange/QuotedText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

// The edges of each row of RFC 3629's table, and the bytes just past them.
TEST(QuotedText, TakesWellFormedUtf8Only) {
    const struct {
        std::string text;
        std::size_t firstBad;
    } cases[] = {
        {"plain ASCII \x7f", std::string::npos},
        {"\xC2\x80 \xDF\xBF", std::string::npos},                      // U+0080, U+07FF
        {"\xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80", std::string::npos}, // U+0800, U+D7FF, U+E000
        {"\xF0\x90\x80\x80 \xF4\x8F\xBF\xBF", std::string::npos},      // U+10000, U+10FFFF
        {"量程系数", std::string::npos},
        {"ab\xC0\xAF", 2},       // '/' as an overlong two-byte form
        {"\xC1\xBF", 0},         // overlong
        {"\xE0\x80\xAF", 0},     // '/' as an overlong three-byte form
        {"\xF0\x8F\xBF\xBF", 0}, // U+FFFF as an overlong four-byte form
        {"x\xED\xA0\x80", 1},    // U+D800, a surrogate
        {"\xED\xBF\xBF", 0},     // U+DFFF
        {"\xF4\x90\x80\x80", 0}, // beyond U+10FFFF
        {"\xF5\x80\x80\x80", 0}, // a lead byte above F4
        {"\xFF", 0},
        {"ok \xE4\xB8", 3}, // cut short at the end
        {"\xE4\xB8 ", 0},   // cut short by an ASCII byte
        {"\x80", 0},        // a continuation byte alone
    };
    for (const auto& c : cases)
        EXPECT_EQ(FirstNonUtf8(c.text), c.firstBad) << EscapedText(c.text);
}

TEST(QuotedText, EscapesWhatWouldBreakTheLineOrHide) {
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"range = 12000", "range = 12000"},
        {"量程系数 é ✓", "量程系数 é ✓"},
        {"a\0b"s, R"(a\x00b)"},
        {"a\r\n\tb", R"(a\r\n\tb)"},
        {"\x1b[2J\x7f", R"(\x1b[2J\x7f)"},
        {R"(back\slash)", R"(back\\slash)"},
        {"\xEF\xBB\xBFrange", "U+FEFFrange"},
        {"range\xC2\xA0", "rangeU+00A0"},
        {"\xC2\x9B?25l", "U+009B?25l"},                   // CSI as a C1 control
        {"a\xE2\x80\xA8z", "aU+2028z"},                   // line separator
        {"\xE2\x80\xAEtxt", "U+202Etxt"},                 // right-to-left override
        {"a\xE2\x80\x8Bz\xE3\x80\x80", "aU+200BzU+3000"}, // zero-width, ideographic spaces
        {"\xC0\xAF\xED\xA0\x80\xF5", R"(\xc0\xaf\xed\xa0\x80\xf5)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscapedText(c.text), c.shown);
}

TEST(QuotedText, QuotesALongLineByItsFirstFortyCharacters) {
    const std::string forty(40, 'x');
    EXPECT_EQ(QuotedPrefix(forty), forty) << "no more: no ellipsis";
    EXPECT_EQ(QuotedPrefix(forty + "y"), forty + "\u2026");
    EXPECT_EQ(QuotedPrefix(forty + std::string(1'000'000, 'y')).size(),
              forty.size() + std::string("\u2026").size());
    // Characters, not bytes: forty Chinese characters are 120 bytes, none cut in two.
    std::string chinese;
    for (int i = 0; i < 41; ++i)
        chinese += "光";
    EXPECT_EQ(QuotedPrefix(chinese), chinese.substr(0, 120) + "\u2026");
    // A byte that is no UTF-8 counts as one character.
    EXPECT_EQ(QuotedPrefix(std::string(39, 'x') + "\xFF\xFF"), std::string(39, 'x') + "\xFF\u2026");
}

} // namespace
