// The trend window's first place: beside the main window where the screen has room.

#include "trend/TrendPlacement.h"

#include <gtest/gtest.h>

namespace {

TEST(TrendPlacement, BesideTheMainWindowWhereTheScreenHasRoom) {
    const QSize trend(820, 520);
    const struct {
        const char* name;
        QRect main;
        QRect screen;
        QPoint expected;
    } cases[] = {
        {"right, tops aligned", {100, 80, 640, 560}, {0, 0, 1920, 1080}, {740, 80}},
        {"right, moved up to fit", {100, 700, 640, 300}, {0, 0, 1920, 1080}, {740, 560}},
        {"below, when the right has no room", {600, 0, 640, 500}, {0, 0, 1280, 1080}, {460, 500}},
        // 1280 x 800: neither beside nor below; the left edge of the screen covers it least.
        {"least overlap", {320, 100, 640, 560}, {0, 0, 1280, 800}, {460, 280}},
        {"a screen that does not start at 0",
         {1920, 0, 640, 560},
         {1920, 0, 1920, 1080},
         {2560, 0}},
        {"a window larger than the screen", {0, 0, 640, 480}, {0, 0, 800, 480}, {0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TrendWindowPlace(c.main, trend, c.screen), c.expected) << c.name;
}

} // namespace
