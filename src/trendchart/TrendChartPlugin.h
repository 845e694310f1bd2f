#pragma once

#include "trendwindow/TrendWindow.h"

#include <QObject>

// The root object of the chart plugin, px95r72-trendchart: it makes trend windows drawn with Qt
// Charts.
class TrendChartPlugin : public QObject, public TrendWindowFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID PX_TREND_WINDOW_FACTORY_IID)
    Q_INTERFACES(TrendWindowFactory)
public:
    TrendWindow* Create(const TrendBuffer& buffer, TrendWindow::Clock clock, MessageBoxes& boxes,
                        QWidget* parent) override;
};
