#include "trend/TrendBuffer.h"
#include "trend/TrendDecimation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

std::vector<std::int64_t> Times(const TrendBuffer& buffer) {
    std::vector<std::int64_t> times;
    for (std::size_t i = 0; i < buffer.Size(); ++i)
        times.push_back(buffer.At(i).time);
    return times;
}

TEST(TrendBufferTest, AFullBufferDropsItsOldestAndKeepsTheOrderAcrossTheRing) {
    TrendBuffer buffer(4, 1'000'000);
    for (std::int64_t t = 1; t <= 10; ++t)
        buffer.Append({t, static_cast<double>(t * 10), static_cast<double>(t)});
    EXPECT_EQ(Times(buffer), (std::vector<std::int64_t>{7, 8, 9, 10}));
    EXPECT_EQ(buffer.At(0).illuminance, 70);
    EXPECT_EQ(buffer.Newest().current, 10);
}

TEST(TrendBufferTest, PointsOlderThanTheAgeBeforeTheNewestAreDropped) {
    TrendBuffer buffer(100, 1000);
    for (std::int64_t t : {0, 500, 1000, 1600})
        buffer.Append({t, 0, 0});
    // 1600 - 500 is more than the age; 1600 - 1000 is not.
    EXPECT_EQ(Times(buffer), (std::vector<std::int64_t>{1000, 1600}));

    // A long pause leaves only the new point, and the ring goes on from where it stands.
    buffer.Append({10'000, 0, 0});
    buffer.Append({10'001, 0, 0});
    EXPECT_EQ(Times(buffer), (std::vector<std::int64_t>{10'000, 10'001}));
}

// An hour at the fastest poll rate fills the default buffer; polling faster still (or a burst
// of replies) never makes it hold more.
TEST(TrendBufferTest, TheDefaultBufferHoldsAnHourAtFiftyMillisecondsAndNoMore) {
    TrendBuffer buffer;
    EXPECT_EQ(buffer.Capacity(), 72'000u);
    std::int64_t t = 0;
    for (int i = 0; i < 100'000; ++i, t += 50)
        buffer.Append({t, 0, 0});
    EXPECT_EQ(buffer.Size(), 72'000u);
    EXPECT_EQ(buffer.Newest().time - buffer.At(0).time, 3'600'000 - 50);

    for (int i = 0; i < 200'000; ++i, t += 10)
        buffer.Append({t, 0, 0});
    EXPECT_EQ(buffer.Size(), 72'000u);
    EXPECT_EQ(buffer.Newest().time, t - 10);
    EXPECT_EQ(buffer.At(0).time, t - 10 - 71'999 * 10);
}

TEST(TrendBufferTest, AClockSetBackDoesNotPutPointsOutOfOrder) {
    TrendBuffer buffer;
    buffer.Append({5000, 1, 0});
    buffer.Append({2000, 2, 0});
    EXPECT_EQ(Times(buffer), (std::vector<std::int64_t>{5000, 5000}));
    EXPECT_EQ(buffer.Newest().illuminance, 2);
}

TEST(TrendBufferTest, FirstAtOrAfterFindsTheSpanStart) {
    TrendBuffer buffer(3, 1'000'000);
    for (std::int64_t t : {10, 20, 20, 30, 40}) // the first two fall out of the ring
        buffer.Append({t, 0, 0});
    ASSERT_EQ(Times(buffer), (std::vector<std::int64_t>{20, 30, 40}));
    struct Case {
        std::int64_t time;
        std::size_t index;
    };
    for (const Case c :
         {Case{0, 0}, Case{20, 0}, Case{21, 1}, Case{30, 1}, Case{40, 2}, Case{41, 3}}) {
        EXPECT_EQ(buffer.FirstAtOrAfter(c.time), c.index) << c.time;
    }
    EXPECT_EQ(TrendBuffer().FirstAtOrAfter(0), 0u);
}

TEST(TrendDecimationTest, FewPointsAreDrawnAsTheyAre) {
    TrendBuffer buffer;
    for (std::int64_t t = 0; t < 6; ++t)
        buffer.Append({t * 100, static_cast<double>(t), -static_cast<double>(t)});
    const SeriesPoints points = Decimate(buffer, 1, 5, 2, &TrendPoint::current);
    EXPECT_EQ(points, (SeriesPoints{{100, -1}, {200, -2}, {300, -3}, {400, -4}}));
    EXPECT_TRUE(Decimate(buffer, 6, 6, 2, &TrendPoint::current).empty());
}

// 10,000 points into 100 buckets: at most two a bucket, in time order, and a single-point spike
// and dip both survive.
TEST(TrendDecimationTest, ManyPointsKeepEachBucketsExtremesInTimeOrder) {
    TrendBuffer buffer;
    for (std::int64_t i = 0; i < 10'000; ++i) {
        const double value = i == 4321 ? 900 : i == 8765 ? -900 : static_cast<double>(i % 7);
        buffer.Append({i * 50, value, 0});
    }
    const SeriesPoints points = Decimate(buffer, 0, buffer.Size(), 100, &TrendPoint::illuminance);
    EXPECT_LE(points.size(), 201u);
    EXPECT_GE(points.size(), 100u);
    bool spike = false;
    bool dip = false;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i > 0) {
            EXPECT_LT(points[i - 1].first, points[i].first) << i;
        }
        spike = spike || (points[i] == SeriesPoints::value_type{4321 * 50, 900});
        dip = dip || (points[i] == SeriesPoints::value_type{8765 * 50, -900});
    }
    EXPECT_TRUE(spike);
    EXPECT_TRUE(dip);
    EXPECT_EQ(points.back().first, 9'999 * 50) << "the newest point is drawn";
}

// Readings without a current (NaN) leave gaps in its line, whether it is drawn point by point or
// by buckets, and never become a point.
TEST(TrendDecimationTest, PointsWithoutTheValueAreLeftOut) {
    const double none = std::numeric_limits<double>::quiet_NaN();
    TrendBuffer buffer;
    for (std::int64_t i = 0; i < 1000; ++i)
        buffer.Append({i * 50, 1, i % 3 == 0 || i >= 990 ? none : static_cast<double>(i)});
    for (const std::size_t buckets : {std::size_t{10}, std::size_t{1000}}) {
        const SeriesPoints points =
            Decimate(buffer, 0, buffer.Size(), buckets, &TrendPoint::current);
        ASSERT_FALSE(points.empty()) << buckets;
        for (const auto& [time, value] : points)
            ASSERT_FALSE(std::isnan(value)) << buckets << " at " << time;
        EXPECT_EQ(points.back(), (SeriesPoints::value_type{989 * 50, 989})) << buckets;
    }
    TrendBuffer without;
    without.Append({0, 1, none});
    EXPECT_TRUE(Decimate(without, 0, 1, 10, &TrendPoint::current).empty());
}

// Readings of 循环 every second join within three seconds: a pause of more breaks the line, a
// reading that stands alone (joinWithin 0) is a dot, and a pause too short to be seen at the
// scale drawn leaves the line whole. Each stretch keeps its own points.
TEST(TrendDecimationTest, TheLineBreaksWhereNoReadingCameForThreePollPeriods) {
    TrendBuffer buffer;
    const auto add = [&](std::int64_t second, std::int64_t joinWithin) {
        buffer.Append({second * 1000, static_cast<double>(second), 4.0, joinWithin});
    };
    for (std::int64_t t = 0; t <= 3; ++t)
        add(t, 3000);
    add(6, 3000);  // three seconds after the one before: still joined
    add(10, 3000); // four: a new line
    add(11, 3000);
    add(20, 0);    // a single poll
    add(21, 3000); // after a reading that stands alone: a new line, of one point
    using Stretches = std::vector<std::pair<std::size_t, std::size_t>>;
    const Stretches stretches = JoinedStretches(buffer, 0, buffer.Size(), 1);
    EXPECT_EQ(stretches, (Stretches{{0, 5}, {5, 7}, {7, 8}, {8, 9}}));
    EXPECT_EQ(JoinedStretches(buffer, 0, buffer.Size(), 5000), (Stretches{{0, 7}, {7, 8}, {8, 9}}))
        << "a pause narrower than a column of the chart cannot be seen";
    EXPECT_EQ(JoinedStretches(buffer, 3, 6, 1), (Stretches{{3, 5}, {5, 6}}));
    EXPECT_TRUE(JoinedStretches(buffer, 9, 9, 1).empty());

    const BrokenSeries lux = DecimateStretches(buffer, stretches, 100, &TrendPoint::illuminance);
    ASSERT_EQ(lux.lines.size(), 2u);
    EXPECT_EQ(lux.lines[0], (SeriesPoints{{0, 0}, {1000, 1}, {2000, 2}, {3000, 3}, {6000, 6}}));
    EXPECT_EQ(lux.lines[1], (SeriesPoints{{10000, 10}, {11000, 11}}));
    EXPECT_EQ(lux.lone, (SeriesPoints{{20000, 20}, {21000, 21}}));
}

} // namespace
