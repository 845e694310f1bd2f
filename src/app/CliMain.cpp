// px95r72-cli: the sensor from a shell, without a window (QtCore and QtSerialPort only).

#include "cli/CliLine.h"
#include "cli/CliOptions.h"
#include "cli/CliRunner.h"

#include <QCoreApplication>

#include <string>
#include <vector>

int main(int argc, char* argv[]) {
    const CliRequest request = ParseCli(std::vector<std::string>(argv + 1, argv + argc));
    switch (request.action) {
    case CliRequest::Action::Error: ErrText(request.text); return kCliUsageStatus;
    case CliRequest::Action::Help:
    case CliRequest::Action::Version: return Out(request.text) ? kCliDone : kCliFileFailed;
    case CliRequest::Action::Run: break;
    }
    for (const std::string& note : request.notes)
        Err(note);
    // Qt's own event loop rather than GLib's: nothing here needs GLib's sources, and a poll wakes
    // the loop a few times, each turn of GLib's costing more. A choice made in the environment
    // stands.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("px95r72-cli"));
    return RunCli(request);
}
