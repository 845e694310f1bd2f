// The yardstick of the start-up benchmark: the least a Qt Widgets program shows, a window with
// one label. It ends once its first frame is painted, printing the same line as the tool's
// start-up probe: "first paint <CLOCK_MONOTONIC in ns> ns".
//
//   px_minimal_window [--cycle MS]
//
// With --cycle it is the line benchmark's yardstick instead: it runs until ended, and every MS
// ms paints the two frames a poll makes in the tool, with nothing behind them: one when the
// request would go out (a lamp turns yellow, a counter steps) and one 30 ms later when the reply
// would be in (the lamp turns green, a second counter steps). Its CPU a cycle is the least any
// Qt Widgets window spends to show a poll on the same display.

#include "app/FirstPaintProbe.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstring>

namespace {

// A round lamp with transparent corners, as the tool's status lamps are.
QPixmap Lamp(Qt::GlobalColor colour) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(1, 1, 14, 14));
    return pixmap;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    int cycleMs = 0;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--cycle") == 0)
            cycleMs = std::atoi(argv[i + 1]);
    FirstPaintProbe probe;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("A minimal Qt Widgets window"), &window));
    if (cycleMs <= 0) {
        window.installEventFilter(&probe);
        window.show();
        return QApplication::exec();
    }

    auto* lamp = new QLabel(&window);
    auto* polls = new QLabel(QStringLiteral("0"), &window);
    auto* replies = new QLabel(QStringLiteral("0"), &window);
    for (QLabel* label : {lamp, polls, replies})
        layout->addWidget(label);
    const QPixmap yellow = Lamp(Qt::yellow);
    const QPixmap green = Lamp(Qt::green);
    lamp->setPixmap(green);
    int cycles = 0;
    QTimer reply;
    reply.setSingleShot(true);
    reply.setInterval(30);
    reply.callOnTimeout([&] {
        lamp->setPixmap(green);
        replies->setNum(cycles);
    });
    QTimer request;
    request.setTimerType(Qt::PreciseTimer);
    request.setInterval(cycleMs);
    request.callOnTimeout([&] {
        lamp->setPixmap(yellow);
        polls->setNum(++cycles);
        reply.start();
    });
    request.start();
    window.show();
    return QApplication::exec();
}
