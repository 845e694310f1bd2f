/*
 * Checks ParseCommandLine and ParsePortAssignment against argument lists given as they would
 * follow the program path. Accepted lines must yield the expected action and a map from COM number
 * to device; rejected ones must yield Error with no ports and a one-line message that starts with
 * the program name, names the fault and points to --help. Separate tests pin the standard-poll
 * flag, the help text's options and the version text's form.
 */
#include "app/CommandLine.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using Ports = std::map<int, std::string>;

// Prepends a program path as argv[0], so each case lists only the options after it; each argument
// is converted from UTF-8.
CommandLine Parse(const std::vector<const char*>& args) {
    QStringList arguments{QStringLiteral("/usr/bin/px95r72")};
    for (const char* arg : args)
        arguments << QString::fromUtf8(arg);
    return ParseCommandLine(arguments);
}

// The name becomes the test's suffix through the lambda given at instantiation, so each must be
// unique and usable in a test name. ports is the whole expected map, keyed by COM number.
struct AcceptedCase {
    const char* name;
    std::vector<const char*> args;
    CommandLine::Action action;
    Ports ports;
};

class AcceptedCommandLine : public ::testing::TestWithParam<AcceptedCase> {};

// The parser's text is printed on a wrong action to show why; the map is compared whole, so an
// extra or missing mapping also fails.
TEST_P(AcceptedCommandLine, GivesTheActionAndThePorts) {
    const AcceptedCase& c = GetParam();
    const CommandLine line = Parse(c.args);
    EXPECT_EQ(line.action, c.action) << line.text.toStdString();
    EXPECT_EQ(line.ports, c.ports);
}

// Because std::map orders by key, the options may come in any order, as in PortsInEverySpelling
// (1, 25, 12 given; 1, 12, 25 expected). That case also accepts "--port=value", a single-dash
// "-port" and a lowercase "com". Help and version win over --list-ports whichever comes first.
INSTANTIATE_TEST_SUITE_P(
    Cases, AcceptedCommandLine,
    ::testing::Values(
        AcceptedCase{"Nothing", {}, CommandLine::Action::Run, {}},
        AcceptedCase{"OnePort",
                     {"--port", "COM3=/dev/ttyUSB0"},
                     CommandLine::Action::Run,
                     {{3, "/dev/ttyUSB0"}}},
        AcceptedCase{
            "PortsInEverySpelling",
            {"--port=COM1=/dev/pts/4", "-port", "com25=/dev/serial/by-id/usb-x-port0", "--port",
             "COM12=/dev/ttyACM0"},
            CommandLine::Action::Run,
            {{1, "/dev/pts/4"}, {12, "/dev/ttyACM0"}, {25, "/dev/serial/by-id/usb-x-port0"}}},
        AcceptedCase{"DeviceServer",
                     {"--port", "COM1=tcp://192.168.1.50:4001", "--port", "COM2=/dev/ttyUSB0"},
                     CommandLine::Action::Run,
                     {{1, "tcp://192.168.1.50:4001"}, {2, "/dev/ttyUSB0"}}},
        AcceptedCase{"ListPortsKeepsThePorts",
                     {"--port", "COM2=/dev/ttyUSB1", "--list-ports"},
                     CommandLine::Action::ListPorts,
                     {{2, "/dev/ttyUSB1"}}},
        AcceptedCase{
            "HelpWinsOverListPorts", {"--list-ports", "-h"}, CommandLine::Action::Help, {}},
        AcceptedCase{"VersionWinsOverListPorts",
                     {"--list-ports", "--version"},
                     CommandLine::Action::Version,
                     {}},
        AcceptedCase{"ShortVersion", {"-v"}, CommandLine::Action::Version, {}},
        // Qt's own window options are QApplication's to take, not usage errors.
        AcceptedCase{"QtOptionsPassThrough",
                     {"-platform", "offscreen", "-reverse", "--style", "Fusion", "--port",
                      "COM1=/dev/ttyS4"},
                     CommandLine::Action::Run,
                     {{1, "/dev/ttyS4"}}}),
    [](const ::testing::TestParamInfo<AcceptedCase>& info) { return info.param.name; });

// message is a substring to find, not the whole text.
struct RejectedCase {
    const char* name;
    std::vector<const char*> args;
    const char* message; // a part of the message that names what is wrong
};

class RejectedCommandLine : public ::testing::TestWithParam<RejectedCase> {};

// rfind(..., 0) == 0 is a prefix test. The empty ports check matters most for BadOneAfterAGoodOne:
// a valid mapping given before the bad one must not survive.
TEST_P(RejectedCommandLine, IsAnErrorThatNamesTheFault) {
    const RejectedCase& c = GetParam();
    const CommandLine line = Parse(c.args);
    ASSERT_EQ(line.action, CommandLine::Action::Error);
    const std::string text = line.text.toStdString();
    EXPECT_EQ(text.rfind("px95r72: ", 0), 0u) << text;
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    EXPECT_NE(text.find("--help"), std::string::npos) << text;
    EXPECT_EQ(text.back(), '\n');
    EXPECT_TRUE(line.ports.empty());
}

// An unknown option beats --help. COM numbers run from 1 to 25, so COM0 and COM26 fail. Duplicates
// are found across case, as COM1 against com1. A bare argument is refused. A tcp device needs a
// port from 1 to 65535, so a missing port and 70000 both fail.
INSTANTIATE_TEST_SUITE_P(
    Cases, RejectedCommandLine,
    ::testing::Values(
        RejectedCase{"UnknownOption", {"--bogus"}, "'bogus'"},
        RejectedCase{"UnknownOptionBeforeHelp", {"--help", "--bogus"}, "'bogus'"},
        RejectedCase{"PortWithoutValue", {"--port"}, "--port"},
        RejectedCase{"PortZero", {"--port", "COM0=/dev/ttyS0"}, "'COM0=/dev/ttyS0'"},
        RejectedCase{"PortAboveTheList", {"--port", "COM26=/dev/ttyS0"}, "'COM26=/dev/ttyS0'"},
        RejectedCase{"PortWithoutDevice", {"--port", "COM3="}, "'COM3='"},
        RejectedCase{"PortWithoutEquals", {"--port", "COM3"}, "'COM3'"},
        RejectedCase{"DeviceWithoutPort", {"--port", "/dev/ttyUSB0"}, "'/dev/ttyUSB0'"},
        RejectedCase{"BadOneAfterAGoodOne",
                     {"--port", "COM1=/dev/ttyUSB0", "--port", "COMX=/dev/ttyUSB1"},
                     "'COMX=/dev/ttyUSB1'"},
        RejectedCase{"SamePortTwice",
                     {"--port", "COM1=/dev/ttyUSB0", "--port", "com1=/dev/ttyUSB1"},
                     "COM1 more than once"},
        RejectedCase{"Argument", {"/dev/ttyUSB0"}, "unexpected argument '/dev/ttyUSB0'"},
        RejectedCase{"DeviceServerWithoutPort",
                     {"--port", "COM1=tcp://192.168.1.50"},
                     "tcp://HOST:PORT with a port from 1 to 65535, not "
                     "'COM1=tcp://192.168.1.50'"},
        RejectedCase{"DeviceServerPortTooHigh",
                     {"--port", "COM2=tcp://192.168.1.50:70000"},
                     "not 'COM2=tcp://192.168.1.50:70000'"}),
    [](const ::testing::TestParamInfo<RejectedCase>& info) { return info.param.name; });

// Only the first '=' separates port from device, so "COM7=/tmp/odd=name" gives 7 and
// "/tmp/odd=name".
TEST(PortAssignment, SplitsAtTheFirstEquals) {
    const auto assignment = ParsePortAssignment(QStringLiteral("COM7=/tmp/odd=name"));
    ASSERT_TRUE(assignment);
    EXPECT_EQ(assignment->first, 7);
    EXPECT_EQ(assignment->second, "/tmp/odd=name");
}

// The result is tested as a bool. Leading zeros, three digits, no digits, a leading space, another
// prefix and a minus sign are all refused.
TEST(PortAssignment, RejectsWhatIsNotCom1ToCom25) {
    for (const char* text : {"COM01=/dev/x", "COM100=/dev/x", "COM=/dev/x", " COM3=/dev/x",
                             "TTY3=/dev/x", "COM-1=/dev/x"})
        EXPECT_FALSE(ParsePortAssignment(QString::fromUtf8(text))) << text;
}

// The 9-byte poll unless the standard one is asked for.
TEST(StandardPoll, IsOffUnlessGiven) {
    // With no arguments the flag is off; given, it leaves the action Run and combines with --port.
    EXPECT_FALSE(Parse({}).standardPoll);
    const CommandLine line = Parse({"--standard-poll", "--port", "COM1=/dev/ttyUSB0"});
    EXPECT_EQ(line.action, CommandLine::Action::Run);
    EXPECT_TRUE(line.standardPoll);
}

// The text must begin with the usage line, as a prefix, and mention each option and the
// environment variable form.
TEST(HelpText, NamesTheProgramAndEveryOption) {
    const CommandLine line = Parse({"--help"});
    ASSERT_EQ(line.action, CommandLine::Action::Help);
    const std::string text = line.text.toStdString();
    EXPECT_EQ(text.rfind("Usage: px95r72 [options]", 0), 0u) << text;
    for (const char* part : {"--help", "--version", "--port <COMn=DEVICE>", "--list-ports",
                             "--standard-poll", "PX95R72_COMn"})
        EXPECT_NE(text.find(part), std::string::npos) << part;
    // Qt's pass-through options stay out of the help.
    EXPECT_EQ(text.find("platform"), std::string::npos);
}

// The whole text must match: the program name, a space, two or more dot-separated numbers and a
// final newline.
TEST(VersionText, IsTheProgramAndAVersionNumber) {
    const CommandLine line = Parse({"--version"});
    ASSERT_EQ(line.action, CommandLine::Action::Version);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^px95r72 [0-9]+\\.[0-9]+(\\.[0-9]+)*\n$"))
                    .match(line.text)
                    .hasMatch())
        << line.text.toStdString();
}

} // namespace
