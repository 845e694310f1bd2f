#pragma once

#include <QString>
#include <QStringList>

class TrendWindowFactory;

// The chart plugin's file name, as the build makes it (px95r72-trendchart.so on Linux).
QString TrendChartFileName();

// Where the tool looks for the chart plugin, in this order: lib/px95r72 beside the folder of
// the running program (an installed bin/px95r72 finds lib/px95r72), then lib/px95r72 in that
// folder itself (the build tree, where the tool is at the top and tests and benchmarks a folder
// below).
QStringList TrendChartFolders();

// The chart plugin's factory from the first of `folders` that holds the plugin; the plugin
// stays loaded. nullptr when none holds it or it does not load, and `error` then says why.
TrendWindowFactory* LoadTrendWindowFactory(const QStringList& folders, QString& error);
