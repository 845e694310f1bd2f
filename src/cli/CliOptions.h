#pragma once

#include "exchange/Sensor.h"
#include "mqtt/MqttOptions.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The command line of px95r72-cli: a command and its options, checked before anything is opened.
// Every message is English; a usage error names what was wrong and where to find help.

enum class CliCommand {
    None,
    Ports,
    Read,
    Watch,
    Write,
    Address,
    SetAddress,
    Scan,
    Profile,
    Report
};
enum class OutputFormat { Table, Csv, Json, Html };
enum class ProfileAction { Save, Apply };

inline constexpr int kCliUsageStatus = 2;

struct CliRequest {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    CliCommand command = CliCommand::None;
    // Help: the help text. Version: the version line. Error: the message and the hint, each line
    // ending in a newline.
    std::string text;

    // Common to the commands that speak to a sensor.
    std::string port = "COM1"; // COMn (mapped as the window maps it), a device, or tcp://HOST:PORT
    int baud = 9600;
    int address = 1;
    std::optional<int> replyTimeoutMs;
    OutputFormat format = OutputFormat::Table;

    // read: --start and --registers, the window's 起始地址 and 数据长度.
    int start = 0;
    int count = kSensorRegisterCount;
    // watch
    int intervalMs = 1000;     // for each sensor
    std::optional<long> polls; // --count: polls of each sensor; none polls until interrupted
    std::string output;        // --output FILE: appended; empty for standard output
    // The sensors watch, profile apply and report take in turn (--addresses 1,2,5-9, or one
    // --address), ascending, each once; `address` is the first of them.
    std::vector<int> addresses{1};
    // --mqtt and its options, the gateway filled in; none without --mqtt. The password is not
    // here: it comes from the environment when the command runs.
    std::optional<MqttOptions> mqtt;
    // write
    const SensorRegister* parameter = nullptr;
    int value = 0;
    bool verify = true;
    bool force = false;
    // write and set-address: --address 250, which every sensor answers, is refused without it.
    bool allSensors = false;
    // set-address
    int newAddress = 0;
    bool yes = false;
    // scan
    std::vector<int> bauds;
    bool everyAddress = false;
    // profile save FILE, profile apply FILE ("-": standard output for save)
    ProfileAction profileAction = ProfileAction::Save;
    std::string file;
    bool writeAll = false; // apply --all-parameters: every parameter named, also those already so

    // Said on standard error before the command runs, a line each: an old spelling that was
    // taken, and the new one.
    std::vector<std::string> notes;
};

struct CliOptionDoc;
// Takes an option's value into the request; a message when the value is wrong.
using CliOptionSetter = std::optional<std::string> (*)(CliRequest&, const CliOptionDoc&,
                                                       const std::string&);

// One option of a command, said once: parsing, --help, the manual page and the bash completion
// are all made from these, so that none of them can know an option the others do not.
struct CliOptionDoc {
    std::string name;  // "--port"
    std::string value; // "DEVICE"; empty for a flag
    std::string help;
    // The values it takes, blank-separated, where they are a few words: completion offers them,
    // and an option that takes one of them takes nothing else.
    std::string values = {};
    CliOptionSetter set = nullptr; // none for --help, which the parser answers itself
    // The spelling it had before it was renamed: still taken for a release, with a note that names
    // the new one.
    std::string oldName = {};
};

struct CliCommandDoc {
    CliCommand command;
    std::string name;
    std::string operands; // "NAME VALUE"
    std::string summary;
    std::string description;
    std::vector<CliOptionDoc> options;
};

// Every command and its options, in the order help lists them.
const std::vector<CliCommandDoc>& CliCommands();

// The arguments after the program's name.
CliRequest ParseCli(const std::vector<std::string>& args);

// "px95r72-cli 1.0".
std::string CliVersionLine();
// The help of a command, or of the program for CliCommand::None.
std::string CliHelp(CliCommand command);
// The manual page (roff), made from the same descriptions as the help.
std::string CliManPage();
// A bash completion script for the commands, their options and values.
std::string CliBashCompletion();
