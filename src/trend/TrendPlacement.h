#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <vector>

// Where the trend window goes when it first opens, and where the main window goes to make room
// for it. Rectangles are window frames on the desktop; `screen` is the screen's available area.
struct TrendArrangement {
    QPoint main; // the main window's frame, moved or where it was
    QRect trend; // the trend window's frame
};

// The trend window's smallest frame that still reads: the span list and buttons in a row, seven
// times of day under the chart, and the statistics' lines whole.
inline constexpr QSize kTrendMinimum(360, 300);

// In this order, the first that fits:
// 1. at its preferred size beside the main window where it is: right, left, below, above;
// 2. at its preferred size beside the main window moved as little as needed toward an edge;
// 3. beside the main window moved to the nearer edge, sized to the room left there (not below
//    kTrendMinimum): to the right or left, or else below or above, whichever gives it more room;
// 4. on a screen too small for both: at the place within the screen that covers the main window
//    least without covering any of `controls` (the main window's controls that must stay in
//    reach, as placed at `main`), the main window left where it is; at its preferred size if
//    such a place exists, else at kTrendMinimum; failing both, where it covers `controls` least.
// Within the screen always, the tops or the left edges lined up where they can. The main window
// is moved rather than the chart made small: the chart's time axis needs its width, and the form
// reads the same wherever it is.
TrendArrangement ArrangeTrend(const QRect& main, const std::vector<QRect>& controls,
                              const QSize& preferred, const QRect& screen);
