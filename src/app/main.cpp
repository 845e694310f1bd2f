#include "form/qt/Artwork.h"
#include "form/qt/QtMessageBoxes.h"
#include "form/qt/frmMain.h"
#include "serial/QSerialCommPort.h"
#include "trend/qt/TrendFeature.h"

#include <QApplication>

// The program takes no arguments; the window is all there is.
int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(kApplicationTitle));
    QApplication::setWindowIcon(WindowIcon());

    QSerialCommPort port;
    frmMain window(port);
    TrendFeature trend(window);
    window.show();
    return QApplication::exec();
}
