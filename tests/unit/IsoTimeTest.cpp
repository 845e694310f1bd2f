// The time stamp of the recording, the companion's JSON lines and the MQTT messages.

#include "exchange/IsoTime.h"

#include "LocalZone.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using std::chrono::system_clock;

TEST(IsoTime, MillisecondsAndTheOffsetOfTheTimeGiven) {
    struct Case {
        QDateTime time;
        const char* text;
    };
    const QDate day(2026, 3, 5);
    for (const Case& c :
         {Case{QDateTime(day, QTime(7, 8, 9, 45), QTimeZone(8 * 3600)),
               "2026-03-05T07:08:09.045+08:00"},
          Case{QDateTime(day, QTime(23, 59, 59, 999), QTimeZone(-(5 * 3600 + 30 * 60))),
               "2026-03-05T23:59:59.999-05:30"},
          Case{QDateTime(day, QTime(0, 0), QTimeZone::utc()), "2026-03-05T00:00:00.000+00:00"}}) {
        EXPECT_EQ(IsoTime(c.time), c.text);
    }
}

// A moment of the system clock in the local time of the moment: the offset changes with
// daylight saving time, and what is below a millisecond is cut off, before 1970 too.
TEST(IsoTime, AMomentOfTheSystemClockInLocalTime) {
    const system_clock::time_point winter{1796000000000ms}; // 2026-11-30T00:53:20Z
    const system_clock::time_point summer{1782907200000ms}; // 2026-07-01T12:00:00Z
    const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";
    struct Case {
        const char* zone;
        system_clock::time_point time;
        const char* text;
    };
    for (const Case& c : {
             Case{"PXT-8", winter, "2026-11-30T08:53:20.000+08:00"},
             Case{"PXT+5:30", winter, "2026-11-29T19:23:20.000-05:30"},
             Case{kBerlin, winter, "2026-11-30T01:53:20.000+01:00"},
             Case{kBerlin, summer, "2026-07-01T14:00:00.000+02:00"},
             Case{"UTC0", winter + 412ms + 999us, "2026-11-30T00:53:20.412+00:00"},
             Case{"UTC0", system_clock::time_point{} - 1us, "1969-12-31T23:59:59.999+00:00"},
         }) {
        const LocalZone zone(c.zone);
        EXPECT_EQ(IsoTime(c.time), c.text) << c.zone;
    }
}

} // namespace
