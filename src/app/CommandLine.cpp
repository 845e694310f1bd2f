/*
 * Turns the window program's arguments into a CommandLine: which action to take, COMn-to-device
 * assignments, an optional reply timeout and the standard-poll flag. QCommandLineParser does the
 * splitting, with Qt's own window options accepted but hidden, and ParsePortAssignment() checks
 * each --port value before ParseCommandLine() chooses a message for a bad one. A wrong command
 * line comes back as an Error action holding the text to print, never as an exception.
 */
#include "app/CommandLine.h"

#include "serial/PortDevice.h"
#include "serial/TcpAddress.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>

namespace {

// Names the program in messages and the version line, and in help when no argv[0] is given.
const QString kProgram = QStringLiteral("px95r72");

// For "x" left over the text reads "px95r72: unexpected argument 'x'" and then the line pointing
// to --help.
CommandLine Error(const QString& message) {
    CommandLine result;
    result.action = CommandLine::Action::Error;
    result.text = kProgram + QStringLiteral(": ") + message + QStringLiteral("\nTry '") + kProgram +
                  QStringLiteral(" --help' for the options.\n");
    return result;
}

// The options QGuiApplication and QApplication take from the command line themselves. They are
// accepted here, hidden from --help, so that "px95r72 -platform offscreen" still works.
void AddQtOptions(QCommandLineParser& parser) {
    // Declared as taking a value, so "-platform offscreen" consumes "offscreen" instead of leaving
    // it as an unexpected argument.
    const char* const withValue[] = {"platform",        "platformpluginpath",
                                     "platformtheme",   "plugin",
                                     "qwindowgeometry", "qwindowicon",
                                     "qwindowtitle",    "display",
                                     "geometry",        "style",
                                     "stylesheet",      "session"};
    const char* const flags[] = {"reverse", "widgetcount"};
    for (const char* name : withValue) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char* name : flags) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

} // namespace

// PX_VERSION must be a string literal, since QStringLiteral needs one.
QString VersionLine() { return kProgram + QLatin1Char(' ') + QStringLiteral(PX_VERSION); }

// Splits at the first '=', so the device keeps any later '=' whole; "COM3=" and text with no '='
// are rejected. A device IsTcpDevice recognises must also parse as a TCP address; any other device
// text is taken as it stands.
std::optional<std::pair<int, std::string>> ParsePortAssignment(const QString& text) {
    const std::string assignment = text.toStdString();
    const auto equals = assignment.find('=');
    if (equals == std::string::npos || equals + 1 == assignment.size())
        return std::nullopt;
    const auto port = CommPortNumber(std::string_view(assignment).substr(0, equals));
    // The COMn part must name a number from 1 to kMappedPortCount.
    if (!port || *port < 1 || *port > kMappedPortCount)
        return std::nullopt;
    std::string device = assignment.substr(equals + 1);
    if (IsTcpDevice(device) && !ParseTcpAddress(device))
        return std::nullopt;
    return std::pair{*port, std::move(device)};
}

CommandLine ParseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    // One dash or two: "-port" is "--port", and Qt's "-platform" is one option, not -p -l ...
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral(
        "Commissioning tool for the PX95R72 current-output illuminance sensor (MODBUS RTU).\n"
        "\n"
        "The window's ports COM1 to COM25 open the device given by --port COMn=DEVICE, else\n"
        "the one named by the environment variable PX95R72_COMn, else the ports found (USB\n"
        "adapters by their names in /dev/serial/by-id, then built-in ports), else\n"
        "/dev/ttyS(n-1). DEVICE tcp://HOST:PORT is a serial device server in transparent mode,\n"
        "modbus-tcp://HOST[:PORT] a MODBUS TCP gateway (port 502 unless given)."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption port(
        QStringLiteral("port"),
        QStringLiteral("Open DEVICE as COMn, n from 1 to 25 (e.g. COM1=/dev/ttyUSB0, "
                       "COM2=tcp://192.168.1.50:4001). Repeatable; wins over PX95R72_COMn."),
        QStringLiteral("COMn=DEVICE"));
    const QCommandLineOption listPorts(
        QStringLiteral("list-ports"),
        QStringLiteral("List the serial ports of this system and which device each COMn "
                       "opens, then exit."));
    const QCommandLineOption replyTimeout(
        QStringLiteral("reply-timeout"),
        QStringLiteral("Wait MS milliseconds (1 to 10000) for a sensor to start its reply, "
                       "beyond the bytes' time on the line. Without it the tool allows 100 ms "
                       "and more for a sensor seen to answer later, up to 1000 ms."),
        QStringLiteral("MS"));
    const QCommandLineOption standardPoll(
        QStringLiteral("standard-poll"),
        QStringLiteral("Poll with the standard 8-byte read request instead of the sensor's 9 "
                       "bytes, whose last byte other devices on a shared bus take for the start "
                       "of a request."));
    parser.addOption(port);
    parser.addOption(listPorts);
    parser.addOption(replyTimeout);
    parser.addOption(standardPoll);
    AddQtOptions(parser);

    // parse() rather than process(), so help, version and errors come back to the caller instead
    // of ending the program.
    if (!parser.parse(arguments))
        return Error(parser.errorText());
    if (const QStringList extra = parser.positionalArguments(); !extra.isEmpty())
        return Error(QStringLiteral("unexpected argument '%1'").arg(extra.first()));

    CommandLine result;
    // Each --port is checked in order, and the first bad one ends parsing.
    for (const QString& value : parser.values(port)) {
        const auto assignment = ParsePortAssignment(value);
        // The device text is taken again only to choose the message when the assignment fails.
        const std::string device = value.section(QLatin1Char('='), 1).toStdString();
        if (!assignment && IsModbusTcpDevice(device))
            return Error(QStringLiteral("--port: a MODBUS TCP gateway is named "
                                        "modbus-tcp://HOST[:PORT] with a port from 1 to 65535, "
                                        "not '%1'")
                             .arg(value));
        if (!assignment && IsTcpDevice(device))
            return Error(QStringLiteral("--port: a device server is named tcp://HOST:PORT with a "
                                        "port from 1 to 65535, not '%1'")
                             .arg(value));
        if (!assignment)
            return Error(QStringLiteral("--port expects COMn=DEVICE with n from 1 to %1, "
                                        "not '%2'")
                             .arg(kMappedPortCount)
                             .arg(value));
        // emplace() refuses a COMn already in the map: "--port COM1=/dev/a --port COM1=/dev/b" is
        // an error.
        if (!result.ports.emplace(assignment->first, assignment->second).second)
            return Error(
                QStringLiteral("--port gives COM%1 more than once").arg(assignment->first));
    }

    if (parser.isSet(replyTimeout)) {
        bool ok = false;
        // toInt() fails on text such as "50ms", which gives the same message as a value out of
        // range.
        const int ms = parser.value(replyTimeout).toInt(&ok);
        if (!ok || ms < kShortestReplyTimeoutMs || ms > kLongestReplyTimeoutMs)
            return Error(QStringLiteral("--reply-timeout expects milliseconds from %1 to %2, "
                                        "not '%3'")
                             .arg(kShortestReplyTimeoutMs)
                             .arg(kLongestReplyTimeoutMs)
                             .arg(parser.value(replyTimeout)));
        result.replyTimeoutMs = ms;
    }

    result.standardPoll = parser.isSet(standardPoll);

    // Every other option has been validated first, so "--help --port bad" reports the bad port
    // rather than printing help. Help wins over version, and version over --list-ports.
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        result.action = CommandLine::Action::Help;
        // Without an application object Qt cannot know the program's name.
        result.text = parser.helpText().replace(QStringLiteral("<executable_name>"),
                                                QFileInfo(arguments.value(0, kProgram)).fileName());
    } else if (parser.isSet(version)) {
        result.action = CommandLine::Action::Version;
        result.text = VersionLine() + QLatin1Char('\n');
    } else if (parser.isSet(listPorts)) {
        result.action = CommandLine::Action::ListPorts;
    }
    // With none of those options set, the action stays CommandLine's default.
    return result;
}
