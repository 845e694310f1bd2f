#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where the trend window goes when it first opens, `trend` its size: beside the main window, to
// its right where the screen has room, else below it, else where it covers the main window least
// (within the screen). The tops or the left edges line up where they can.
QPoint TrendWindowPlace(const QRect& main, const QSize& trend, const QRect& screen);
