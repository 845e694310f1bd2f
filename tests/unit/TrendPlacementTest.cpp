// The trend window's first place: beside the main window where the screen has room, else beside
// it moved toward an edge, else sized to the room beside it; on a screen too small for both, over
// the form but never over the controls that must stay in reach.

#include "trend/TrendPlacement.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

const QSize kChart(820, 520);
const QSize kMain(651, 524);

QRect Centred(const QSize& size, const QRect& screen) {
    return QRect(screen.center() - QPoint(size.width() / 2, size.height() / 2), size);
}

TEST(TrendPlacement, BesideWhereThereIsRoomElseMovesTheMainWindowElseSizesTheChart) {
    const struct {
        const char* name;
        QRect main;
        QRect screen;
        QPoint main_at;
        QRect trend;
    } cases[] = {
        {"right, tops aligned",
         {100, 80, 640, 560},
         {0, 0, 1920, 1080},
         {100, 80},
         {740, 80, 820, 520}},
        {"right, moved up to fit",
         {100, 700, 640, 300},
         {0, 0, 1920, 1080},
         {100, 700},
         {740, 560, 820, 520}},
        {"left, when the right has no room",
         {1200, 100, 640, 500},
         {0, 0, 1920, 1080},
         {1200, 100},
         {380, 100, 820, 520}},
        {"below, when neither side has room",
         {600, 0, 640, 500},
         {0, 0, 1280, 1080},
         {600, 0},
         {460, 500, 820, 520}},
        {"1600 x 900: the main window moves left as far as needed",
         Centred(kMain, {0, 0, 1600, 900}),
         {0, 0, 1600, 900},
         {129, 187},
         {780, 187, 820, 520}},
        {"1366 x 768: the main window to the left edge, the chart in the room beside it",
         Centred(kMain, {0, 0, 1366, 768}),
         {0, 0, 1366, 768},
         {0, 121},
         {651, 121, 715, 520}},
        {"1280 x 800",
         Centred(kMain, {0, 0, 1280, 800}),
         {0, 0, 1280, 800},
         {0, 137},
         {651, 137, 629, 520}},
        {"1024 x 768",
         Centred(kMain, {0, 0, 1024, 768}),
         {0, 0, 1024, 768},
         {0, 121},
         {651, 121, 373, 520}},
        {"1024 x 768, the main window at the right: it stays at that edge",
         {373, 0, 651, 524},
         {0, 0, 1024, 768},
         {373, 0},
         {0, 0, 373, 520}},
        {"a screen that does not start at 0",
         {1920, 0, 640, 560},
         {1920, 0, 1920, 1080},
         {1920, 0},
         {2560, 0, 820, 520}},
        {"a screen below a panel",
         Centred(kMain, {0, 32, 1024, 736}),
         {0, 32, 1024, 736},
         {0, 137},
         {651, 137, 373, 520}},
    };
    for (const auto& c : cases) {
        const TrendArrangement place = ArrangeTrend(c.main, {}, kChart, c.screen);
        EXPECT_EQ(place.main, c.main_at) << c.name;
        EXPECT_EQ(place.trend, c.trend) << c.name;
    }
}

// Every screen of 1024 x 768 or more, the main window anywhere on it: the chart lies within the
// screen, at least at its smallest size, and covers nothing of the main window, which stays
// within the screen too.
TEST(TrendPlacement, NeverCoversTheMainWindowOnAScreenOf1024By768OrMore) {
    const QRect screens[] = {{0, 0, 1024, 768},  {0, 0, 1280, 800},   {0, 0, 1366, 768},
                             {0, 0, 1280, 1024}, {0, 0, 1440, 900},   {0, 0, 1920, 1080},
                             {0, 0, 1024, 768},  {1920, 0, 1280, 800}};
    for (const QRect& screen : screens) {
        const int freeX = screen.width() - kMain.width();
        const int freeY = screen.height() - kMain.height();
        for (const int fx : {0, freeX / 3, freeX / 2, freeX})
            for (const int fy : {0, freeY / 2, freeY}) {
                const QRect main(screen.topLeft() + QPoint(fx, fy), kMain);
                const TrendArrangement place = ArrangeTrend(main, {}, kChart, screen);
                const QRect moved(place.main, kMain);
                SCOPED_TRACE(testing::Message() << screen.width() << "x" << screen.height()
                                                << " main at " << fx << "," << fy);
                EXPECT_TRUE(screen.contains(place.trend));
                EXPECT_TRUE(screen.contains(moved));
                EXPECT_FALSE(place.trend.intersects(moved));
                EXPECT_GE(place.trend.width(), kTrendMinimum.width());
                EXPECT_GE(place.trend.height(), kTrendMinimum.height());
                EXPECT_LE(place.trend.width(), kChart.width());
            }
    }
}

// 800 x 600: no room for both. The main window stays; the chart covers none of the controls that
// must stay in reach, at its preferred size where it can, else at its smallest.
TEST(TrendPlacement, OnAScreenTooSmallItKeepsOffTheControls) {
    const QRect screen(0, 0, 800, 600);
    const QRect main(0, 0, 651, 524);
    // The form's left column, its top right strip and the three polling buttons.
    const std::vector<QRect> controls{{8, 30, 161, 489},
                                      {184, 30, 425, 49},
                                      {360, 478, 65, 25},
                                      {436, 478, 65, 25},
                                      {512, 478, 57, 25}};
    const TrendArrangement place = ArrangeTrend(main, controls, kChart, screen);
    EXPECT_EQ(place.main, main.topLeft());
    EXPECT_TRUE(screen.contains(place.trend));
    for (const QRect& control : controls)
        EXPECT_FALSE(place.trend.intersects(control)) << control.x() << "," << control.y();
    EXPECT_GE(place.trend.width(), kTrendMinimum.width());

    // Controls that leave no room at all: the chart covers them as little as it can.
    const std::vector<QRect> everywhere{{0, 0, 800, 300}, {0, 300, 800, 300}};
    const TrendArrangement crowded = ArrangeTrend(main, everywhere, kChart, screen);
    EXPECT_TRUE(screen.contains(crowded.trend));
    EXPECT_EQ(crowded.trend.size(), kTrendMinimum);
}

} // namespace
