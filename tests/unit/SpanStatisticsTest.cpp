/*
 * Tests ComputeSpanStatistics over a half-open index range of a TrendBuffer. It must give the
 * point count and the latest, minimum, maximum and mean illuminance, and the same figures for
 * current taken only from points whose current is not NaN. An empty range gives no figures at all.
 * DecimalsOf reads how many decimals a shown value has, and FormatFixed writes a figure with that
 * many.
 */
#include "trend/SpanStatistics.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

TEST(SpanStatisticsTest, LatestMinimumMaximumAndMeanOfTheRange) {
    TrendBuffer buffer;
    const double lux[] = {500, 1234.5, 80, 1000, 300};
    const double mA[] = {4.5, 10.58, 4.04, 9, 20};
    for (int i = 0; i < 5; ++i)
        buffer.Append({i * 1000, lux[i], mA[i]});

    const auto all = ComputeSpanStatistics(buffer, 0, 5);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->count, 5u);
    EXPECT_DOUBLE_EQ(all->illuminance.latest, 300);
    EXPECT_DOUBLE_EQ(all->illuminance.minimum, 80);
    EXPECT_DOUBLE_EQ(all->illuminance.maximum, 1234.5);
    // 500 + 1234.5 + 80 + 1000 + 300 = 3114.5. The current sum, 4.5 + 10.58 + 4.04 + 9 + 20, is
    // 48.12.
    EXPECT_DOUBLE_EQ(all->illuminance.mean, 3114.5 / 5);
    ASSERT_TRUE(all->current);
    EXPECT_DOUBLE_EQ(all->current->latest, 20);
    EXPECT_DOUBLE_EQ(all->current->minimum, 4.04);
    EXPECT_DOUBLE_EQ(all->current->maximum, 20);
    EXPECT_DOUBLE_EQ(all->current->mean, 48.12 / 5);

    // The span's points only: the newest of the range is its latest, older ones are left out.
    const auto middle = ComputeSpanStatistics(buffer, 2, 4);
    ASSERT_TRUE(middle);
    EXPECT_EQ(middle->count, 2u);
    EXPECT_DOUBLE_EQ(middle->illuminance.latest, 1000);
    EXPECT_DOUBLE_EQ(middle->illuminance.minimum, 80);
    EXPECT_DOUBLE_EQ(middle->illuminance.maximum, 1000);
    // Indices 2 and 3 hold 80 and 1000, so the mean is 540. Index 4 is excluded because the end
    // index is exclusive.
    EXPECT_DOUBLE_EQ(middle->illuminance.mean, 540);

    EXPECT_FALSE(ComputeSpanStatistics(buffer, 5, 5));
    EXPECT_FALSE(ComputeSpanStatistics(buffer, 3, 3));
    EXPECT_FALSE(ComputeSpanStatistics(TrendBuffer(), 0, 10));
}

// Readings of a poll that did not carry the display span have no current: the current's figures
// leave them out, and a span without any current has none.
TEST(SpanStatisticsTest, PointsWithoutACurrentAreLeftOutOfItsFigures) {
    const double none = std::numeric_limits<double>::quiet_NaN();
    TrendBuffer buffer;
    buffer.Append({0, 100, 5});
    buffer.Append({1000, 200, none});
    buffer.Append({2000, 300, 7});
    buffer.Append({3000, 400, none});

    const auto all = ComputeSpanStatistics(buffer, 0, 4);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->count, 4u);
    EXPECT_DOUBLE_EQ(all->illuminance.mean, 250);
    ASSERT_TRUE(all->current);
    EXPECT_DOUBLE_EQ(all->current->latest, 7);
    EXPECT_DOUBLE_EQ(all->current->minimum, 5);
    // Only 5 and 7 count, giving a mean of 6. Latest is 7, although the last point, 400, has no
    // current.
    EXPECT_DOUBLE_EQ(all->current->mean, 6);

    const auto last = ComputeSpanStatistics(buffer, 3, 4);
    ASSERT_TRUE(last);
    EXPECT_DOUBLE_EQ(last->illuminance.latest, 400);
    // Illuminance still has figures when no point in the span carries a current.
    EXPECT_FALSE(last->current);
}

TEST(SpanStatisticsTest, EmptyRangesHaveNoFigures) {
    TrendBuffer buffer;
    buffer.Append({0, 100, 5});
    EXPECT_FALSE(ComputeSpanStatistics(buffer, 1, 1));
    EXPECT_FALSE(ComputeSpanStatistics(buffer, 3, 3));
    EXPECT_FALSE(ComputeSpanStatistics(TrendBuffer(), 0, 10));
}

TEST(SpanStatisticsTest, FiguresAreWrittenWithTheDecimalsOfTheShownValues) {
    struct Case {
        const char* shown;
        int decimals;
    };
    for (const Case c : {Case{"1234.5", 1}, Case{"20", 0}, Case{"04.66", 2}, Case{"0.0001", 4},
                         Case{"", 0}, Case{"7.", 0}}) {
        // The digits after the point are counted. Both "7." and "" give 0.
        EXPECT_EQ(DecimalsOf(c.shown), c.decimals) << c.shown;
    }

    struct Format {
        double value;
        int decimals;
        const char* text;
    };
    // Halves round away from zero: 2.5 gives 3, -2.5 gives -3, and 0.125 gives 0.13. A negative
    // value that rounds to zero is written without a minus sign.
    for (const Format f : {Format{1234.56, 1, "1234.6"}, Format{2.5, 0, "3"}, Format{-2.5, 0, "-3"},
                           Format{0.125, 2, "0.13"}, Format{10.584, 2, "10.58"},
                           Format{-0.001, 2, "0.00"}, Format{7, 3, "7.000"}}) {
        EXPECT_EQ(FormatFixed(f.value, f.decimals), f.text) << f.value << " " << f.decimals;
    }
}

} // namespace
