// The yardstick of the start-up benchmark: the least a Qt Widgets program shows, a window with
// one label. It ends once its first frame is painted, printing the same line as the tool's
// start-up probe: "first paint <CLOCK_MONOTONIC in ns> ns".

#include "app/FirstPaintProbe.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    FirstPaintProbe probe;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("A minimal Qt Widgets window"), &window));
    window.installEventFilter(&probe);
    window.show();
    return QApplication::exec();
}
