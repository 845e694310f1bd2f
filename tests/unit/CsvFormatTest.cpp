// The recording's CSV: its headers and one line per reading.

#include "trend/CsvFormat.h"

#include "LocalZone.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using namespace std::chrono_literals;

Measurement Reading() {
    Measurement m;
    m.at = std::chrono::system_clock::time_point{1796000000412ms}; // 2026-11-30T00:53:20.412Z
    m.address = 1;
    m.registers = {12345, 0, 10000, 0, 20000, 813, 4065, 0, 30000, 1};
    m.illuminance = ShownValue{1234.5, "1234.5"};
    m.current = ShownValue{10.58, "10.58"};
    return m;
}

TEST(CsvFormat, ANewFileStartsWithTheUtf8MarkAndTheHeader) {
    EXPECT_EQ(CsvHeader(), "时间,地址,光照度,参考电流(mA),寄存器\r\n");
    EXPECT_EQ(CsvFileHeader(), "\xEF\xBB\xBF" + CsvHeader());
    // The companion's: the same five columns under its JSON keys.
    EXPECT_EQ(CsvHeaderEnglish(), "time,address,illuminance_lx,current_ma,registers\r\n");
}

TEST(CsvFormat, TheReplysLocalTimeThenAddressValuesAndRegisters) {
    struct Case {
        const char* zone;
        const char* stamp;
    };
    for (const Case& c : {Case{"PXT-8", "2026-11-30T08:53:20.412+08:00"},
                          Case{"PXT+5:30", "2026-11-29T19:23:20.412-05:30"}}) {
        const LocalZone zone(c.zone);
        EXPECT_EQ(CsvLine(Reading()),
                  std::string(c.stamp) +
                      ",1,1234.5,10.58,12345 0 10000 0 20000 813 4065 0 30000 1\r\n");
    }

    // A short reply: as many registers as it brought, and the same five columns.
    const LocalZone zone("UTC0");
    Measurement shortReply = Reading();
    shortReply.at += 1h;
    shortReply.address = 247;
    shortReply.registers = {7};
    shortReply.illuminance = ShownValue{7, "7"};
    shortReply.current.reset(); // one register: no display span to compute the current from
    EXPECT_EQ(CsvLine(shortReply), "2026-11-30T01:53:20.412+00:00,247,7,,7\r\n");
}

} // namespace
