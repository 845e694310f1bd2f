// Writes the window icon into an icon theme tree, one PNG a size, drawn by the same code as the
// window's own icon:  px_render_icons DIR NAME SIZE...  ->  DIR/SIZExSIZE/apps/NAME.png
#include "window/Artwork.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char* argv[]) {
    // A build step: it never has a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QGuiApplication::arguments();
    if (args.size() < 4) {
        std::fputs("usage: px_render_icons DIR NAME SIZE...\n", stderr);
        return 2;
    }
    for (const QString& sizeText : args.mid(3)) {
        bool ok = false;
        const int size = sizeText.toInt(&ok);
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(args[1]).arg(size);
        const QString file = QStringLiteral("%1/%2.png").arg(dir, args[2]);
        if (!ok || size <= 0 || !QDir().mkpath(dir) || !WindowIconPixmap(size).save(file, "PNG")) {
            std::fprintf(stderr, "px_render_icons: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
