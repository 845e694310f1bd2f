/*
 * Finds the chart plugin file in a list of folders and loads its factory through QPluginLoader,
 * and when it cannot, puts the reason into a text.
 */
#include "trendwindow/TrendWindowLoader.h"

#include "trendwindow/TrendWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>

QString TrendChartFileName() { return QStringLiteral(PX_TREND_CHART_FILE); }

QStringList TrendChartFolders() {
    const QString program = QCoreApplication::applicationDirPath();
    return {QDir::cleanPath(program + QStringLiteral("/../lib/px95r72")),
            QDir::cleanPath(program + QStringLiteral("/lib/px95r72"))};
}

// Only the first folder that holds the file is tried: if that copy fails to load or is not the
// factory, later folders are not looked at.
TrendWindowFactory* LoadTrendWindowFactory(const QStringList& folders, QString& error) {
    for (const QString& folder : folders) {
        const QString file = QDir(folder).filePath(TrendChartFileName());
        if (!QFileInfo::exists(file))
            continue;
        QPluginLoader loader(file);
        if (auto* factory = qobject_cast<TrendWindowFactory*>(loader.instance()))
            return factory;
        // A library that loaded but gave no object of the factory interface gets its own message;
        // otherwise the loader's reason is kept.
        error = loader.isLoaded() ? QStringLiteral("%1 is no trend chart plugin").arg(file)
                                  : loader.errorString();
        return nullptr;
    }
    error = QStringLiteral("%1 is in none of %2")
                .arg(TrendChartFileName(), folders.join(QStringLiteral(", ")));
    return nullptr;
}
