// The one CSV writer: RFC 4180 quoting, CRLF line ends, a header line always.

#include "exchange/CsvWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A field gets quotes only when it holds a comma, a double quote, CR or LF, and each inner quote
// is doubled, so a lone quote becomes four characters. Blanks, semicolons, apostrophes and
// non-ASCII text pass unchanged, and an empty field stays empty.
TEST(CsvWriter, QuotesExactlyTheFieldsThatWouldSplitOrBreakALine) {
    struct Case {
        std::string field;
        const char* written;
    };
    for (const Case& c : {
             Case{"", ""},
             Case{"1234.5", "1234.5"},
             Case{"12345 466 10000", "12345 466 10000"}, // blanks need no quotes
             Case{"参考电流(mA)", "参考电流(mA)"},
             Case{"a,b", R"("a,b")"},
             Case{R"(hall "B")", R"("hall ""B""")"},
             Case{R"(")", R"("""")"},
             Case{"two\nlines", "\"two\nlines\""},
             Case{"cr\ronly", "\"cr\ronly\""},
             Case{"crlf\r\n", "\"crlf\r\n\""},
             Case{"'single' and ;", "'single' and ;"},
         }) {
        EXPECT_EQ(CsvField(c.field), c.written) << c.field;
    }
}

// The header line is written even when there are no rows, and every record ends in CRLF, while a
// line break inside a quoted field is kept as it is. A record made of a single empty field is
// written as two quotes, unlike CsvField("").
TEST(CsvWriter, EveryLineEndsWithCrLfAndTheHeaderIsAlwaysThere) {
    struct Case {
        const char* what;
        CsvRow header;
        std::vector<CsvRow> rows;
        const char* text;
    };
    for (const Case& c : {
             Case{"no rows: the header alone", {"time", "address"}, {}, "time,address\r\n"},
             Case{"rows", {"a", "b"}, {{"1", "2"}, {"3", ""}}, "a,b\r\n1,2\r\n3,\r\n"},
             Case{"quoted header and fields",
                  {"name", "why, then"},
                  {{"x", "no reply (timeout)"}, {"y", "said \"no\"\nand left"}},
                  "name,\"why, then\"\r\nx,no reply (timeout)\r\ny,\"said \"\"no\"\"\nand "
                  "left\"\r\n"},
             // A lone empty field would be an empty line, which readers skip.
             Case{"one empty column", {"value"}, {{""}, {"7"}}, "value\r\n\"\"\r\n7\r\n"},
         }) {
        EXPECT_EQ(CsvText(c.header, c.rows), c.text) << c.what;
    }
    // A trailing empty field leaves a trailing comma before the CRLF.
    EXPECT_EQ(CsvRecord({"1", "a,b", ""}), "1,\"a,b\",\r\n");
}

} // namespace
