#include "app/CommandLine.h"
#include "app/FirstPaintProbe.h"
#include "serial/PortDevice.h"
#include "serial/PortList.h"
#include "serial/QSerialCommPort.h"
#include "trendwindow/TrendFeature.h"
#include "window/Artwork.h"
#include "window/CommissioningTools.h"
#include "window/QtChinese.h"
#include "window/QtMessageBoxes.h"
#include "window/SensorTools.h"
#include "window/frmMain.h"

#include <QApplication>

#include <chrono>
#include <cstdio>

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
    LoadQtChinese(app);
    QApplication::setApplicationName(QString::fromUtf8(kApplicationTitle));
    QApplication::setApplicationVersion(QStringLiteral(PX_VERSION));
    // Ties the window to its desktop entry and icon (the Wayland app id).
    QGuiApplication::setDesktopFileName(QStringLiteral(PX_APP_ID));
    QApplication::setWindowIcon(WindowIcon());

    FirstPaintProbe probe; // before the window, so that it outlives it
    QSerialCommPort port;
    frmMain window(port, nullptr, nullptr, frmMain::PortAtStart::AfterFirstFrame);
    if (line.replyTimeoutMs)
        window.Controller().SetReplyTimeout(std::chrono::milliseconds(*line.replyTimeoutMs));
    window.Controller().SetStandardPoll(line.standardPoll);
    TrendFeature trend(window);
    SensorTools tools(window);
    CommissioningTools commissioning(window);
    // With PX95R72_EXIT_AFTER_FIRST_PAINT=1 the tool ends once the window's first frame is
    // painted: the start-up benchmark's probe. Off by default; the window is the same either way.
    if (qEnvironmentVariableIntValue("PX95R72_EXIT_AFTER_FIRST_PAINT") == 1)
        window.installEventFilter(&probe);
    window.show();
    return QApplication::exec();
}
