/*
 * Answers each request for a trend window with a new TrendChartWindow on the caller's buffer,
 * clock, message boxes and parent.
 */
#include "trendchart/TrendChartPlugin.h"

#include "trendchart/TrendChartWindow.h"

TrendWindow* TrendChartPlugin::Create(const TrendBuffer& buffer, TrendWindow::Clock clock,
                                      MessageBoxes& boxes, QWidget* parent) {
    return new TrendChartWindow(buffer, std::move(clock), boxes, parent);
}
