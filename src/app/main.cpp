#include "app/CommandLine.h"
#include "serial/PortDevice.h"
#include "serial/PortList.h"
#include "serial/QSerialCommPort.h"
#include "trendwindow/TrendFeature.h"
#include "window/Artwork.h"
#include "window/QtMessageBoxes.h"
#include "window/SensorTools.h"
#include "window/frmMain.h"

#include <QApplication>
#include <QEvent>

#include <chrono>
#include <cstdio>
#include <ctime>

namespace {

QStringList Arguments(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

void Print(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// With PX95R72_EXIT_AFTER_FIRST_PAINT=1 in the environment, the tool ends once the window's first
// frame is painted, printing "first paint <CLOCK_MONOTONIC in ns> ns": the start-up benchmark
// times exec to that line. Off by default; the window is unchanged either way.
class FirstPaintProbe : public QObject {
public:
    static bool Wanted() {
        return qEnvironmentVariableIntValue("PX95R72_EXIT_AFTER_FIRST_PAINT") == 1;
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            // Queued, so that it runs after the whole frame, children included, is painted and
            // flushed to the window system.
            QMetaObject::invokeMethod(
                this,
                [] {
                    timespec now{};
                    clock_gettime(CLOCK_MONOTONIC, &now);
                    std::printf("first paint %lld ns\n",
                                static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec);
                    std::fflush(stdout);
                    QApplication::exit(0);
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    bool m_seen = false;
};

} // namespace

// The command line is read before QApplication exists: the options that only print (--help,
// --version, --list-ports) and the usage errors must work without a display.
int main(int argc, char* argv[]) {
    const CommandLine line = ParseCommandLine(Arguments(argc, argv));
    SetPortOverrides(line.ports);
    switch (line.action) {
    case CommandLine::Action::Error: Print(stderr, line.text); return kUsageExitStatus;
    case CommandLine::Action::Help:
    case CommandLine::Action::Version: Print(stdout, line.text); return 0;
    case CommandLine::Action::ListPorts:
        Print(stdout, QString::fromStdString(PortListText(SystemPorts(), CommPortLines())));
        return 0;
    case CommandLine::Action::Run: break;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(kApplicationTitle));
    QApplication::setApplicationVersion(QStringLiteral(PX_VERSION));
    // Ties the window to its desktop entry and icon (the Wayland app id).
    QGuiApplication::setDesktopFileName(QStringLiteral(PX_APP_ID));
    QApplication::setWindowIcon(WindowIcon());

    FirstPaintProbe probe; // before the window, so that it outlives it
    QSerialCommPort port;
    frmMain window(port);
    if (line.replyTimeoutMs)
        window.Controller().SetReplyTimeout(std::chrono::milliseconds(*line.replyTimeoutMs));
    TrendFeature trend(window);
    SensorTools tools(window);
    if (FirstPaintProbe::Wanted())
        window.installEventFilter(&probe);
    window.show();
    return QApplication::exec();
}
