#pragma once

#include "serial/LineSettings.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <string>
#include <utility>

// The tool's command line: --help, --version, --port COMn=DEVICE (repeatable), --list-ports,
// --reply-timeout and --standard-poll.
// Parsed before any application object exists, so that the options that only print need no
// display.

inline constexpr int kUsageExitStatus = 2; // an unknown option or a malformed value

struct CommandLine {
    enum class Action { Run, Help, Version, ListPorts, Error };
    Action action = Action::Run;
    std::map<int, std::string> ports; // --port assignments by n
    // --reply-timeout: the turnaround allowed every device, in place of the one learned.
    std::optional<int> replyTimeoutMs;
    // --standard-poll: 单次 and 循环 send the 8-byte read request, without the ninth byte.
    bool standardPoll = false;
    // Help: the help text. Version: the version line. Error: what was wrong, one line or more,
    // each ending in a newline. Run and ListPorts: empty.
    QString text;
};

// `arguments` as the program received them, its name first. Qt's own window options
// (-platform, -style, ...) are let through for QApplication, which takes them itself.
CommandLine ParseCommandLine(const QStringList& arguments);

// "COM3=/dev/ttyUSB0" -> {3, "/dev/ttyUSB0"}; none unless n is 1 to 25 and the device is not
// empty, and a device tcp://... reads tcp://HOST:PORT. "com3" is accepted as well.
std::optional<std::pair<int, std::string>> ParsePortAssignment(const QString& text);

// "px95r72 1.0".
QString VersionLine();
