// The trend chart comes as a plugin loaded when the chart is first opened: Qt Charts and the
// OpenGL libraries it needs are not in the process before. A program of its own, so that no
// test before these has loaded the plugin.

#include "FakeComm.h"
#include "FakeView.h"
#include "trendwindow/TrendFeature.h"
#include "trendwindow/TrendWindowLoader.h"
#include "window/frmMain.h"

#include <QAction>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// The files mapped into this process.
std::string Maps() {
    std::ifstream maps("/proc/self/maps");
    std::ostringstream text;
    text << maps.rdbuf();
    return text.str();
}

bool Mapped(const std::string& name) { return Maps().find(name) != std::string::npos; }

TEST(ChartPlugin, QtChartsIsLoadedWhenTheChartIsFirstOpenedAndNotBefore) {
    FakeComm comm;
    FakeBoxes boxes;
    frmMain window(comm, &boxes);
    TrendFeature trend(window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const std::string plugin = "/lib/px95r72/" + TrendChartFileName().toStdString();
    ASSERT_TRUE(Mapped("libQt6Widgets.so")) << "the check sees the libraries of the process";
    EXPECT_FALSE(Mapped("libQt6Charts.so"));
    EXPECT_FALSE(Mapped("libQt6OpenGL")); // libQt6OpenGL and libQt6OpenGLWidgets
    EXPECT_FALSE(Mapped(plugin));
    EXPECT_EQ(trend.Trend(), nullptr);

    trend.TrendAction()->trigger(); // as "趋势图" in the menu and Ctrl+T do
    ASSERT_NE(trend.Trend(), nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(trend.Trend()));
    EXPECT_TRUE(Mapped("libQt6Charts.so"));
    EXPECT_TRUE(Mapped(plugin));
    EXPECT_TRUE(boxes.shown.empty());
}

TEST(ChartPlugin, AFolderWithoutThePluginOrWithAnotherFileByItsNameGivesNoWindowAndSaysWhy) {
    QTemporaryDir empty;
    QTemporaryDir spoilt;
    ASSERT_TRUE(empty.isValid() && spoilt.isValid());
    QFile notAPlugin(spoilt.filePath(TrendChartFileName()));
    ASSERT_TRUE(notAPlugin.open(QIODevice::WriteOnly));
    notAPlugin.write("not a plugin\n");
    notAPlugin.close();

    QString error;
    EXPECT_EQ(LoadTrendWindowFactory({empty.path()}, error), nullptr);
    EXPECT_TRUE(error.contains(TrendChartFileName()) && error.contains(empty.path()))
        << error.toStdString();

    // The first folder that holds a file of that name is the one taken, though the build's own
    // plugin comes after it.
    error.clear();
    const QStringList folders = QStringList{empty.path(), spoilt.path()} + TrendChartFolders();
    EXPECT_EQ(LoadTrendWindowFactory(folders, error), nullptr);
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
