/*
 * Describes px95r72-cli's commands and options once, as a table of CliCommandDoc entries whose
 * options each carry a setter. The help texts, the manual page, the bash completion and the parser
 * all come from that table. ParseCli finds the command from the first word and matches each later
 * option by its current or older name. It refuses a second value for the same option and lets the
 * option's setter check and store the value in the CliRequest. Checks that need several options at
 * once run only after every word is read, so options may come in any order.
 */
#include "cli/CliOptions.h"

#include "mqtt/BrokerUrl.h"
#include "rtu/Frames.h"
#include "serial/LineSettings.h"
#include "serial/PortDevice.h"
#include "serial/TcpAddress.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <string_view>

namespace {

// The program name used in usage lines, error messages, the help hint and the version line.
constexpr std::string_view kProgram = "px95r72-cli";
// Inclusive bounds of --interval. SetInterval's message and the option's help write them out as 50
// and 60000, so those texts follow these values only by hand.
constexpr int kShortestIntervalMs = 50;
constexpr int kLongestIntervalMs = 60000;
// About 360 bytes a held reading: 10 million is some 3.4 GiB, more than a gateway should give.
constexpr int kLargestQueue = 10'000'000;
// Wrap's right margin: a line breaks before a word that would pass column 79, unless that word is
// the first on its line.
constexpr int kHelpWidth = 79;

// ---- Values -------------------------------------------------------------------------------

std::optional<long long> Integer(std::string_view text) {
    // from_chars takes no '+', so one leading '+' is skipped first, and the whole text must be the
    // number. "+12" and "-3" give 12 and -3, while "", "+", "12a", " 12" and a value beyond long
    // long give none.
    long long value = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    if (!text.empty() && text.front() == '+')
        ++first;
    const auto [end, ec] = std::from_chars(first, last, value);
    if (first == last || ec != std::errc() || end != last)
        return std::nullopt;
    return value;
}

// Both bounds are inclusive: InRange("250", 1, 250) is 250, and "251" is none. Every caller here
// passes int bounds, so the cast keeps the value.
std::optional<int> InRange(std::string_view text, long long lowest, long long highest) {
    const auto value = Integer(text);
    if (!value || *value < lowest || *value > highest)
        return std::nullopt;
    return static_cast<int>(*value);
}

// Wraps the text in single quotes as given, with nothing inside escaped.
std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// The words of a blank-separated list.
std::vector<std::string_view> Words(std::string_view text) {
    // Splits at each single blank: "table csv json" gives three words, two blanks in a row give an
    // empty word between them, and a final blank adds nothing. The views point into `text`'s
    // characters.
    std::vector<std::string_view> words;
    while (!text.empty()) {
        const std::size_t space = text.find(' ');
        words.push_back(text.substr(0, space));
        text = space == std::string_view::npos ? std::string_view{} : text.substr(space + 1);
    }
    return words;
}

// A word that starts with a dash and a digit is a negative number, not an option.
bool IsOption(std::string_view word) {
    // A lone "-" is not an option, so it stays an operand, such as the FILE of profile save. "--"
    // passes this test and ParseCli handles it, while "-5" fails it and becomes an operand or
    // value.
    return word.size() > 1 && word.front() == '-' &&
           !std::isdigit(static_cast<unsigned char>(word[1]));
}

// "1,2,5-9": addresses and ranges separated by commas, each 1 to 250; ascending, each once.
std::optional<std::vector<int>> AddressList(std::string_view text) {
    // Each item marks its addresses in a table indexed by address, so repeats and overlaps merge
    // and the result comes out ascending: "5-9,2,5" gives 2, 5, 6, 7, 8 and 9. An empty item
    // ("1,,2" or a trailing comma), a bound outside the bus range, or a reversed range such as
    // "9-5" refuses the whole list.
    std::vector<bool> listed(kHighestBusAddress + 1, false);
    while (true) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        const std::size_t dash = item.find('-');
        const auto low = InRange(item.substr(0, dash), kLowestBusAddress, kHighestBusAddress);
        // Without a dash the item is a single address, with both bounds equal.
        const auto high =
            dash == std::string_view::npos
                ? low
                : InRange(item.substr(dash + 1), kLowestBusAddress, kHighestBusAddress);
        if (!low || !high || *low > *high)
            return std::nullopt;
        for (int a = *low; a <= *high; ++a)
            listed[static_cast<std::size_t>(a)] = true;
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    std::vector<int> addresses;
    for (int a = kLowestBusAddress; a <= kHighestBusAddress; ++a)
        if (listed[static_cast<std::size_t>(a)])
            addresses.push_back(a);
    return addresses;
}

// The rates of the line, as completion offers them.
std::string RateWords() {
    // Gives the rates separated by blanks, in the order of kLineRates; these are the completion's
    // words for --baud and --bauds.
    std::string words;
    for (const int rate : kLineRates)
        words += (words.empty() ? "" : " ") + std::to_string(rate);
    return words;
}

// "range (2000 to 60000), offset (0 to 20000), ... or decimal-point (1 to 4)": the parameters'
// own ranges.
std::string ParameterRanges() {
    // Takes only writable registers and joins them with ", ", using " or " before the last; a
    // single parameter comes out alone.
    std::vector<std::string> items;
    for (const SensorRegister& reg : SensorRegisters())
        if (reg.Writable())
            items.push_back(std::string(reg.name) + " (" + std::to_string(*reg.lowest) + " to " +
                            std::to_string(*reg.highest) + ")");
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "" : i + 1 == items.size() ? " or " : ", ") + items[i];
    return text;
}

std::string ParameterNames() {
    // The writable parameters' names, separated by commas, for CheckWrite's message on an unknown
    // name.
    std::string names;
    for (const SensorRegister& reg : SensorRegisters()) {
        if (!reg.Writable())
            continue;
        if (!names.empty())
            names += ", ";
        names += reg.name;
    }
    return names;
}

// ---- What each option does to the request -------------------------------------------------

using Outcome = std::optional<std::string>;

Outcome SetPort(CliRequest& request, const CliOptionDoc&, const std::string& value) {
    // The value is stored before it is checked; a refusal ends the parse anyway, so the stored
    // text goes unused.
    request.port = value;
    if (value.empty())
        return "--port needs a device";
    // COMn is held to the window's mapped ports, 1 to kMappedPortCount. Text that is neither COMn
    // nor one of the two network forms is taken as a device path, and its existence is not checked
    // here.
    if (const auto n = CommPortNumber(value)) {
        if (*n < 1 || *n > kMappedPortCount)
            return "--port " + value + ": the window's ports are COM1 to COM" +
                   std::to_string(kMappedPortCount);
        return std::nullopt;
    }
    // The MODBUS TCP form is checked first, so a malformed gateway name gets the message that
    // names its own syntax and default port.
    if (IsModbusTcpDevice(value) && !ParseTcpAddress(value))
        return "--port: a MODBUS TCP gateway is named modbus-tcp://HOST[:PORT] with a port from 1 "
               "to 65535, not " +
               Quoted(value);
    if (IsTcpDevice(value) && !ParseTcpAddress(value))
        return "--port: a device server is named tcp://HOST:PORT with a port from 1 to 65535, "
               "not " +
               Quoted(value);
    return std::nullopt;
}

Outcome SetBaud(CliRequest& request, const CliOptionDoc&, const std::string& value) {
    // Integer turns "+9600" into 9600. Anything IsLineRate refuses gets a message that lists the
    // line's rates.
    const auto rate = Integer(value);
    if (!rate || !IsLineRate(static_cast<int>(*rate)))
        return "--baud takes " + LineRatesText() + ", not " + Quoted(value);
    request.baud = static_cast<int>(*rate);
    return std::nullopt;
}

Outcome SetBauds(CliRequest& request, const CliOptionDoc&, const std::string& value) {
    // Clears the all-rates default that ParseCli put in, then keeps each rate once in the order
    // first given: "19200,9600,19200" gives 19200 and 9600. An empty item or a rate the line does
    // not take refuses the whole value.
    request.bauds.clear();
    std::string_view rest = value;
    while (true) {
        const std::size_t comma = rest.find(',');
        const auto rate = Integer(rest.substr(0, comma));
        if (!rate || !IsLineRate(static_cast<int>(*rate)))
            return "--bauds takes rates of " + LineRatesText() + " separated by commas, not " +
                   Quoted(value);
        if (std::find(request.bauds.begin(), request.bauds.end(), *rate) == request.bauds.end())
            request.bauds.push_back(static_cast<int>(*rate));
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    return std::nullopt;
}

// --address: one sensor, for every command that takes one.
Outcome SetAddress(CliRequest& request, const CliOptionDoc&, const std::string& value) {
    // Sets both `address` and a one-element `addresses`, so commands that read either field see
    // the same sensor.
    const auto address = InRange(value, kLowestBusAddress, kHighestBusAddress);
    if (!address)
        return "--address takes a whole number from 1 to 250, not " + Quoted(value);
    request.address = *address;
    request.addresses = {*address};
    return std::nullopt;
}

// --addresses: the sensors of the commands that take several in turn.
Outcome SetAddresses(CliRequest& request, const CliOptionDoc&, const std::string& value) {
    // `address` becomes the list's first entry, which is its lowest because AddressList sorts.
    auto addresses = AddressList(value);
    if (!addresses)
        return "--addresses takes addresses from 1 to 250, one or a list such as 1,2,5-9, not " +
               Quoted(value);
    request.addresses = std::move(*addresses);
    request.address = request.addresses.front();
    return std::nullopt;
}

// --address where --addresses is taken as well: one address, or, as before --addresses was
// there, a list, which scripts may still give for a release.
Outcome SetAddressOrList(CliRequest& request, const CliOptionDoc& option,
                         const std::string& value) {
    // Any whole number, in range or not, goes to SetAddress, and so does text that is no list at
    // all; both get the one-address message. Only a real list or range such as "1,2" or "5-9" is
    // taken as --addresses, with a note. ParseCli has already recorded the value under --address,
    // so giving it together with --addresses is still refused after the loop.
    if (Integer(value) || !AddressList(value))
        return SetAddress(request, option, value);
    request.notes.push_back("note: --address " + value + " is now --addresses " + value +
                            "; --address stops taking a list in a later release");
    return SetAddresses(request, option, value);
}

Outcome SetReplyTimeout(CliRequest& request, const CliOptionDoc&, const std::string& value) {
    // The bounds are the same constants ReplyTimeoutOption's help prints, so the help and the
    // check agree.
    const auto ms = InRange(value, kShortestReplyTimeoutMs, kLongestReplyTimeoutMs);
    if (!ms)
        return "--reply-timeout takes milliseconds from " +
               std::to_string(kShortestReplyTimeoutMs) + " to " +
               std::to_string(kLongestReplyTimeoutMs) + ", not " + Quoted(value);
    request.replyTimeoutMs = *ms;
    return std::nullopt;
}

// --format: one of the option's values, which differ from command to command.
Outcome SetFormat(CliRequest& request, const CliOptionDoc& option, const std::string& value) {
    // The accepted words are the option's own `values`, so each command's FormatOption decides its
    // formats. The message joins them with '|', as in "table|csv|json".
    const auto words = Words(option.values);
    if (std::find(words.begin(), words.end(), value) == words.end()) {
        std::string list = option.values;
        std::replace(list.begin(), list.end(), ' ', '|');
        return "--format takes " + list + ", not " + Quoted(value);
    }
    // Only "table" reaches the last arm, since the check above let through nothing but the
    // option's words.
    request.format = value == "csv"    ? OutputFormat::Csv
                     : value == "json" ? OutputFormat::Json
                     : value == "html" ? OutputFormat::Html
                                       : OutputFormat::Table;
    return std::nullopt;
}

Outcome SetStart(CliRequest& request, const CliOptionDoc&, const std::string& value) {
    // Inclusive, from 0 to one below the register count. Whether start plus --registers fits is
    // checked at the end of ParseCli, once both are known.
    const auto start = InRange(value, 0, kSensorRegisterCount - 1);
    if (!start)
        return "--start takes a register from 0 to 9, not " + Quoted(value);
    request.start = *start;
    return std::nullopt;
}

Outcome SetRegisters(CliRequest& request, const CliOptionDoc&, const std::string& value) {
    // Inclusive, from 1 to the register count; the combination with --start is judged after the
    // loop.
    const auto count = InRange(value, 1, kSensorRegisterCount);
    if (!count)
        return "--registers takes 1 to 10 registers, not " + Quoted(value);
    request.count = *count;
    return std::nullopt;
}

Outcome SetPolls(CliRequest& request, const CliOptionDoc&, const std::string& value) {
    // A large count is capped rather than refused: "5000000000" becomes 1000000000 polls. A count
    // past the long long range already fails in Integer.
    const auto polls = Integer(value);
    if (!polls || *polls < 1)
        return "--count takes a number of polls from 1 up, not " + Quoted(value);
    request.polls = static_cast<long>(std::min<long long>(*polls, 1'000'000'000LL));
    return std::nullopt;
}

Outcome SetInterval(CliRequest& request, const CliOptionDoc&, const std::string& value) {
    // kShortestIntervalMs and kLongestIntervalMs are both accepted.
    const auto ms = InRange(value, kShortestIntervalMs, kLongestIntervalMs);
    if (!ms)
        return "--interval takes milliseconds from 50 to 60000, not " + Quoted(value);
    request.intervalMs = *ms;
    return std::nullopt;
}

Outcome SetOutput(CliRequest& request, const CliOptionDoc&, const std::string& value) {
    // An empty value only arrives here as "--output=", since a separate word would be taken as the
    // file name.
    if (value.empty())
        return "--output needs a file";
    request.output = value;
    return std::nullopt;
}

// The options of --mqtt; checked together once all are in (CheckMqtt).
Outcome SetMqtt(CliRequest& request, const CliOptionDoc& option, const std::string& value) {
    // The first MQTT option creates the options, so their presence means that some MQTT option was
    // given, and CheckMqtt can then demand the broker. One setter serves all of them, telling them
    // apart by the option's name.
    if (!request.mqtt)
        request.mqtt.emplace();
    MqttOptions& mqtt = *request.mqtt;
    const std::string& name = option.name;
    if (name == "--mqtt") {
        const auto url = ParseBrokerUrl(value);
        if (!url)
            return "--mqtt takes mqtt://HOST[:PORT] or mqtts://HOST[:PORT] (no user or path), "
                   "not " +
                   Quoted(value);
        mqtt.broker = *url;
    } else if (name == "--mqtt-ca") {
        if (value.empty())
            return "--mqtt-ca needs a file";
        mqtt.caFile = value;
    } else if (name == "--mqtt-user") {
        if (value.empty())
            return "--mqtt-user needs a user name";
        mqtt.user = value;
    } else if (name == "--mqtt-gateway") {
        if (value.empty())
            return "--mqtt-gateway needs a name";
        mqtt.gateway = value;
    } else if (name == "--mqtt-prefix") {
        // An empty prefix is not refused here; only CheckMqtt's later checks see it.
        mqtt.prefix = value;
    } else if (name == "--mqtt-queue") {
        // Capped at kLargestQueue, the bound the comment at its definition explains by memory.
        const auto bound = InRange(value, 1, kLargestQueue);
        if (!bound)
            return "--mqtt-queue takes a number of readings from 1 to 10000000, not " +
                   Quoted(value);
        mqtt.queueBound = static_cast<std::size_t>(*bound);
    } else if (name == "--ha-discovery") {
        // These two are flags, and ParseCli passes them an empty value, which is ignored.
        mqtt.haDiscovery = true;
    } else if (name == "--mqtt-commands") {
        mqtt.commands = true;
    }
    return std::nullopt;
}

// Each flag setter only sets its field. ParseCli refuses a form like "--no-verify=x", because
// these options have no value name, and passes them an empty value.
Outcome SetNoVerify(CliRequest& request, const CliOptionDoc&, const std::string&) {
    request.verify = false;
    return std::nullopt;
}

Outcome SetForce(CliRequest& request, const CliOptionDoc&, const std::string&) {
    request.force = true;
    return std::nullopt;
}

Outcome SetYes(CliRequest& request, const CliOptionDoc&, const std::string&) {
    request.yes = true;
    return std::nullopt;
}

Outcome SetAllSensors(CliRequest& request, const CliOptionDoc&, const std::string&) {
    request.allSensors = true;
    return std::nullopt;
}

Outcome SetEveryAddress(CliRequest& request, const CliOptionDoc&, const std::string&) {
    request.everyAddress = true;
    return std::nullopt;
}

Outcome SetAllParameters(CliRequest& request, const CliOptionDoc&, const std::string&) {
    request.writeAll = true;
    return std::nullopt;
}

// ---- What the commands take ---------------------------------------------------------------

CliOptionDoc PortOption() {
    // The fields are, in order: name, value placeholder, help, completion words, setter, and an
    // optional older name. There are no completion words here because the generated script lists
    // ports for --port itself.
    return {"--port", "DEVICE",
            "The sensor's line: COMn (1 to " + std::to_string(kMappedPortCount) +
                ") opens the device the window's COMn opens (see 'px95r72-cli ports'); or a "
                "device such as /dev/ttyUSB0; or tcp://HOST:PORT, a serial device server in "
                "transparent mode; or modbus-tcp://HOST[:PORT], a MODBUS TCP gateway (port 502 "
                "unless given; the unit is the sensor's address). Default COM1.",
            "", SetPort};
}

CliOptionDoc BaudOption() {
    // RateWords feeds only the completion; SetBaud does its own check with IsLineRate.
    return {"--baud", "RATE",
            LineRatesText() + " (default 9600). Always 8 data bits, no parity, 1 stop bit.",
            RateWords(), SetBaud};
}

// The defaults serve the commands that take one sensor; SensorsOptions passes other help text and
// SetAddressOrList.
CliOptionDoc AddressOption(std::string help = "The sensor's bus address, 1 to 250 (default 1).",
                           CliOptionSetter set = SetAddress) {
    return {"--address", "N", std::move(help), "", set};
}

// --address and --addresses of the commands that take sensors in turn.
std::vector<CliOptionDoc> SensorsOptions(const std::string& lowest, const std::string& highest) {
    // `lowest` and `highest` only go into the help text. Both setters take 1 to 250, and ParseCli
    // refuses 250 for profile and report after the loop.
    return {
        AddressOption("One sensor's bus address, " + lowest + " to " + highest + " (default 1).",
                      SetAddressOrList),
        {"--addresses", "LIST",
         "The sensors' bus addresses, " + lowest + " to " + highest +
             ", in a list such as 1,2,5-9; they are taken in turn.",
         "", SetAddresses}};
}

CliOptionDoc ReplyTimeoutOption() {
    // The bounds in the text come from the constants SetReplyTimeout checks. The 100 ms and 1000
    // ms are fixed words of the help.
    return {"--reply-timeout", "MS",
            "Wait MS milliseconds (" + std::to_string(kShortestReplyTimeoutMs) + " to " +
                std::to_string(kLongestReplyTimeoutMs) +
                ") for the sensor to start its reply, beyond the bytes' time on the line. "
                "Without it the sensor is given 100 ms, and more once it has been seen to answer "
                "later, up to 1000 ms.",
            "", SetReplyTimeout};
}

CliOptionDoc FormatOption(std::string help, std::string values) {
    // `values` serves as both the completion's words and the set of words SetFormat accepts.
    return {"--format", "FORMAT", std::move(help), std::move(values), SetFormat};
}

// Has no setter. ParseCli answers --help and -h before any lookup, and an entry without a setter
// is treated as unknown if reached.
CliOptionDoc HelpOption() { return {"--help", "", "Print this help and exit."}; }

CliOptionDoc AllSensorsOption() {
    // Sets allSensors, which ParseCli requires before a write or set-address may go to address
    // 250.
    return {"--all-sensors", "",
            "Allow --address 250, which every sensor on the line answers and carries out: the "
            "write or the change reaches all of them at once.",
            "", SetAllSensors};
}

// The list's options, with those every command ends with.
std::vector<CliOptionDoc> Options(std::vector<CliOptionDoc> options) {
    // Appends --help last in each command's list, so it comes last in the help, the manual page
    // and the completion.
    options.push_back(HelpOption());
    return options;
}

std::vector<CliOptionDoc> Joined(std::vector<CliOptionDoc> first,
                                 const std::vector<CliOptionDoc>& more) {
    // The second list's options follow the first's, in the order the help shows them.
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

std::vector<CliCommandDoc> MakeCommands() {
    // The entries' order is the order of commands in the program help, the manual page and the
    // completion, and the first entry is DocOf's fallback. Two options carry an older name as
    // their last field: read's --registers (once --count) and profile's --all-parameters (once
    // --all). Older names are matched per command, so watch's own --count is a separate option.
    return {
        {CliCommand::Ports, "ports", "", "list the serial ports and what COM1 to COM25 open",
         "Lists the serial ports the system reports and which device each of COM1 to COM25 opens: "
         "the option --port COMn of the other commands opens the same device. The same listing "
         "as 'px95r72 --list-ports'.",
         Options({})},
        {CliCommand::Read, "read", "", "poll the sensor once and print its values",
         "Polls the sensor once and prints the registers read, with the names and the values the "
         "window shows: the illuminance with its decimal point, the reference current (4 to "
         "20 mA over the display span), and the parameters. The illuminance needs the decimal "
         "point (register 9) in the same poll, and the current registers 0, 7 and 8: without them "
         "the register is printed as it is, marked raw.",
         Options({PortOption(),
                  BaudOption(),
                  AddressOption(),
                  ReplyTimeoutOption(),
                  {"--start", "N", "First register, 0 to 9 (default 0): the window's 起始地址.", "",
                   SetStart},
                  {"--registers", "N",
                   "Number of registers, 1 to 10 (default 10): the window's 数据长度.", "",
                   SetRegisters, "--count"},
                  FormatOption("table (default), csv or json.", "table csv json")})},
        {CliCommand::Watch, "watch", "",
         "poll sensors cyclically, print and publish one line per reply",
         "Polls the ten registers of each sensor every interval and prints one line per decoded "
         "reply, with the sensor's address: as CSV after a header line (time, address, "
         "illuminance_lx, current_ma, registers) or as JSON lines with the same keys. Several "
         "sensors on one "
         "line (--addresses 1,2,5-9) are polled in turn, one request on the line at a time; when "
         "the line cannot poll each of them every interval, they are polled as fast as it "
         "allows. A reply that fails its check or does not come is reported on standard error "
         "and polling goes on; a sensor that misses three polls in a row is reported once as "
         "offline, then again when it answers, and is asked again at each of its turns. With "
         "--mqtt each reading is published to an MQTT broker as well, and readings are held "
         "while the broker is away. Ends after --count polls of each sensor or on Ctrl+C or "
         "SIGTERM, then prints on standard error, for each sensor, how many polls went out and "
         "how many replies were decoded, rejected or timed out. Without --count, a port that "
         "cannot be opened or goes away is tried again every 5 s; meanwhile nothing is sent, and "
         "each sensor is reported offline once (port away). A sensor has answered when one of "
         "its replies was decoded.",
         Options(Joined(
             Joined({PortOption(), BaudOption()}, SensorsOptions("1", "250")),
             {ReplyTimeoutOption(),
              {"--interval", "MS",
               "Time between two polls of a sensor, 50 to 60000 ms (default 1000).", "",
               SetInterval},
              {"--count", "N", "Stop after N polls of each sensor (default: until Ctrl+C).", "",
               SetPolls},
              FormatOption("csv (default) or json.", "csv json"),
              {"--output", "FILE",
               "Append the lines to FILE instead of standard output, as the window's recording "
               "does: a new or empty file gets the header first, and it only ever holds whole "
               "lines.",
               "", SetOutput},
              {"--mqtt", "URL",
               "Publish the readings to the MQTT broker at mqtt://HOST[:PORT] (port 1883 unless "
               "given) or, over TLS, mqtts://HOST[:PORT] (port 8883): "
               "PREFIX/GATEWAY/ADDRESS/state for each reply, PREFIX/GATEWAY/ADDRESS/availability "
               "and PREFIX/GATEWAY/status (online, or offline as the last will). While the broker "
               "is away, readings are held and sent in order when it is back; attempts to reach "
               "it wait 1, 2, 4, 8 and 16 s, then 30 s. A refused login, or a certificate that "
               "fails verification, ends the command with status 3.",
               "", SetMqtt},
              {"--mqtt-ca", "FILE",
               "With mqtts://: the CA certificates (PEM) the broker's certificate is checked "
               "against, instead of the system's.",
               "", SetMqtt},
              {"--mqtt-user", "USER",
               "Log in to the broker as USER; the password comes from the environment variable "
               "PX95R72_MQTT_PASSWORD, never from the command line.",
               "", SetMqtt},
              {"--mqtt-gateway", "NAME", "The gateway's topic level (default: the host name).", "",
               SetMqtt},
              {"--mqtt-prefix", "PREFIX", "The first topic levels (default px95r72).", "", SetMqtt},
              {"--mqtt-queue", "N",
               "Readings held while the broker is away, 1 to 10000000 (default 86400: a day of "
               "one sensor polled every second); when full, the oldest go first and the count of "
               "readings dropped is logged and published.",
               "", SetMqtt},
              {"--ha-discovery", "",
               "Publish retained Home Assistant discovery messages, so that each sensor's "
               "illuminance and current appear there without configuration (with "
               "--mqtt-commands, its eight parameters too, as numbers to set).",
               "", SetMqtt},
              {"--mqtt-commands", "",
               "Take commands from the broker: a whole number on "
               "PREFIX/GATEWAY/ADDRESS/PARAMETER/set (PARAMETER as for write) is checked against "
               "the parameter's range, written between polls and read back, as write does; the "
               "answer goes to .../result and the value read to .../state. Retained messages, "
               "address 250 and the address change are refused. Off unless given: without it "
               "nothing is subscribed to.",
               "", SetMqtt}}))},
        {CliCommand::Write, "write", "NAME VALUE", "write a parameter and read it back",
         "Writes VALUE to the parameter NAME: " + ParameterRanges() +
             ", the ranges the window names. After the sensor's echo, a poll reads the register "
             "back and the command fails unless it holds VALUE. A value out of range is refused "
             "before anything is sent.",
         Options(
             {PortOption(),
              BaudOption(),
              AddressOption(),
              ReplyTimeoutOption(),
              {"--no-verify", "", "Do not read the register back after the echo.", "", SetNoVerify},
              {"--force", "",
               "Send any value a register holds (" + std::to_string(kLowestValue) + " to " +
                   std::to_string(kHighestValue) +
                   "; a negative one as its 16-bit two's complement), not only the "
                   "parameter's range.",
               "", SetForce},
              AllSensorsOption()})},
        {CliCommand::Address, "address", "", "read the address of the one sensor on the line",
         "Asks address 250, which every sensor answers from its own address, and prints that "
         "address. It needs exactly one sensor on the line: several answer at once and their "
         "replies collide.",
         Options({PortOption(), BaudOption(), ReplyTimeoutOption()})},
        {CliCommand::SetAddress, "set-address", "NEW",
         "move the sensor at --address to address NEW",
         "Changes the bus address of the sensor at --address to NEW (1 to 250), only with --yes. "
         "First a poll of one register at NEW must go unanswered: a device that answers there "
         "would share the address with the sensor, so the command stops, sending nothing to the "
         "sensor. After the sensor's echo, a poll at NEW must answer, else the command fails.",
         Options({PortOption(),
                  BaudOption(),
                  AddressOption(),
                  ReplyTimeoutOption(),
                  {"--yes", "", "Really change the address.", "", SetYes},
                  AllSensorsOption()})},
        {CliCommand::Scan, "scan", "", "find sensors whose baud rate and address are unknown",
         "At each baud rate, first the address read (the request to 250, which a lone sensor "
         "answers from its own address), then with --all a one-register poll of every address 1 "
         "to 249 (a poll of 250 is the address read). Prints each sensor found: baud rate, "
         "address and illuminance. Garbage where several sensors answer at once is reported as "
         "'several sensors answer', never as a sensor; --all then finds each. Progress goes to "
         "standard error; Ctrl+C stops the scan and prints what it found. A sensor found has "
         "answered; a scan that finds none has had no answer.",
         Options({PortOption(),
                  {"--bauds", "LIST", "The rates to try, e.g. 9600,19200 (default all four).",
                   RateWords(), SetBauds},
                  {"--all", "",
                   "Poll every address 1 to 249 at each rate as well (about 2.5 minutes a rate: "
                   "after each poll nobody answers, the line rests 0.55 s, as standard MODBUS "
                   "slaves on it need).",
                   "", SetEveryAddress},
                  FormatOption("table (default) or json.", "table json"),
                  ReplyTimeoutOption()})},
        {CliCommand::Profile, "profile", "save|apply FILE",
         "save a sensor's parameters to a profile, or apply one to sensors",
         "'profile save FILE' reads the eight parameters of the sensor at --address into FILE "
         "('-': standard output), one a line: NAME = VALUE and the window's caption as a comment; "
         "FILE is written whole or not at all (a device or FIFO in place), and one that cannot be "
         "written exits 3. 'profile apply FILE' reads the parameters of each sensor of "
         "--addresses (or of the one at --address), writes each that the profile names and the "
         "sensor does not hold yet (all it names with --all-parameters), and reads each back; it "
         "prints one line per sensor: applied (what), already so, or failed and why, naming each "
         "parameter that failed, that may have been taken (sent without an echo) or that was not "
         "sent after the sensor fell silent. A sensor that fails leaves the others to be done. "
         "The profile is checked before anything is sent: a file over 64 KiB, text that is not "
         "UTF-8, a name that is no parameter, a value outside the range the window's row names, "
         "or a name given twice is refused with the line it is on. A sensor that failed has not "
         "answered as asked.",
         Options(Joined(Joined({PortOption(), BaudOption()}, SensorsOptions("1", "249")),
                        {ReplyTimeoutOption(),
                         {"--all-parameters", "",
                          "apply: write every parameter the profile names, also those already "
                          "so.",
                          "", SetAllParameters, "--all"}}))},
        {CliCommand::Report, "report", "", "read sensors once and print a commissioning report",
         "Reads the ten registers of each sensor of --addresses once and prints a report: for "
         "each, its address, the baud rate, the eight parameters, the illuminance and the "
         "reference current as the window shows them, and the time; with the port and the "
         "tool's version. A sensor that does not answer is listed with the reason. HTML is a "
         "page of its own, a table to print on one sheet.",
         Options(Joined(Joined({PortOption(), BaudOption()}, SensorsOptions("1", "249")),
                        {ReplyTimeoutOption(),
                         FormatOption("csv (default), json or html.", "csv json html")}))},
    };
}

const CliCommandDoc* FindCommand(std::string_view name) {
    // Matches the name exactly against the table. An unknown word gives null, which ParseCli turns
    // into "unknown command".
    for (const CliCommandDoc& doc : CliCommands())
        if (doc.name == name)
            return &doc;
    return nullptr;
}

const CliCommandDoc& DocOf(CliCommand command) {
    // A command without an entry, such as None, falls back to the first entry. The callers here
    // pass None only where they take the program help instead.
    for (const CliCommandDoc& doc : CliCommands())
        if (doc.command == command)
            return doc;
    return CliCommands().front();
}

// ---- Help text ----------------------------------------------------------------------------

// `text` wrapped at the help width, each line after `indent` blanks; the first line continues
// whatever is already in `out`.
void Wrap(std::string& out, std::string_view text, std::size_t indent, std::size_t column) {
    // `at` is the column the output has reached, and `column` says where the first line already
    // stands, so an option's help continues after its title at column 22. The first word is placed
    // without a check, and a word wider than the margin on its own stays on a line of its own past
    // it.
    std::size_t at = column;
    bool first = true;
    while (!text.empty()) {
        const std::size_t space = text.find(' ');
        const std::string_view word = text.substr(0, space);
        text = space == std::string_view::npos ? std::string_view{} : text.substr(space + 1);
        // Breaks when the blank and the word would pass the margin: at column 70, a ten-letter
        // word would reach 81, so it moves to a new line at `indent`.
        if (!first && at + 1 + word.size() > kHelpWidth) {
            out += '\n';
            out.append(indent, ' ');
            at = indent;
        } else if (!first) {
            out += ' ';
            ++at;
        }
        out += word;
        at += word.size();
        first = false;
    }
    // Always ends the paragraph with a newline, even for empty text.
    out += '\n';
}

std::string OptionTitle(const CliOptionDoc& option) {
    // Gives "--port DEVICE", or the name alone for a flag.
    std::string title(option.name);
    if (!option.value.empty())
        title += " " + std::string(option.value);
    return title;
}

// The one rule of the exit status, for every command: what it means for a sensor to have
// answered is in each command's description.
constexpr std::string_view kExitStatus =
    "Exit status, the same for every command: 0 every sensor asked for answered (scan: a sensor "
    "was found); 1 a sensor asked for did not answer, or its reply failed its check or refused "
    "the request (the reason is given: timeout, bad CRC, exception code and its meaning), or a "
    "write did not read back; 2 usage error (an option that takes one value given twice among "
    "them); 3 the port or a file cannot be opened or written (a profile, an --output file, "
    "standard output), or the port went away, or the MQTT broker refused the login or the "
    "connection, or its certificate failed verification. The first that applies wins, from 3 "
    "down.";

std::string CommandHelp(const CliCommandDoc& doc) {
    // Builds the usage line, the description, the options, then the exit status text, each block
    // separated by a blank line.
    std::string text = "Usage: " + std::string(kProgram) + " " + std::string(doc.name);
    if (!doc.operands.empty())
        text += " " + std::string(doc.operands);
    text += " [options]\n\n";
    Wrap(text, doc.description, 0, 0);
    text += "\nOptions:\n";
    constexpr std::size_t kColumn = 22;
    for (const CliOptionDoc& option : doc.options) {
        std::string title = "  " + OptionTitle(option);
        // A title longer than 20 columns puts its help on the next line at column 22. "
        // --reply-timeout MS" is 20 columns and shares its line, while "  --mqtt-gateway NAME" is
        // 21 and does not.
        if (title.size() + 2 > kColumn) {
            text += title + "\n" + std::string(kColumn, ' ');
        } else {
            title.append(kColumn - title.size(), ' ');
            text += title;
        }
        Wrap(text, option.help, kColumn, kColumn);
    }
    text += "\n";
    Wrap(text, kExitStatus, 0, 0);
    return text;
}

std::string ProgramHelp() {
    // The only help that lists every command's summary and --version, which ParseCli accepts only
    // as the first word.
    std::string text = "Usage: " + std::string(kProgram) + " COMMAND [options]\n\n";
    Wrap(text,
         "Reads, sets and finds PX95R72 illuminance sensors (MODBUS RTU) without a window. Data "
         "goes to standard output, messages to standard error.",
         0, 0);
    text += "\nCommands:\n";
    for (const CliCommandDoc& doc : CliCommands()) {
        std::string title = "  " + std::string(doc.name);
        // Pads command names to column 16 before their summaries; "set-address", the longest name
        // in the table, fits.
        title.append(16 - title.size(), ' ');
        text += title + std::string(doc.summary) + "\n";
    }
    text += "\n";
    Wrap(text,
         "'px95r72-cli COMMAND --help' describes a command and its options. Most take --port "
         "DEVICE (COMn, a device, tcp://HOST:PORT or modbus-tcp://HOST[:PORT]; default COM1), "
         "--baud RATE (" +
             LineRatesText() + "; default 9600) and --address N (1 to 250; default 1).",
         0, 0);
    text += "\n";
    Wrap(text, kExitStatus, 0, 0);
    text += "\nOptions:\n  --help                Print this help and exit.\n"
            "  --version             Print the version and exit.\n";
    return text;
}

// ---- Parsing ------------------------------------------------------------------------------

CliRequest Failure(CliCommand command, const std::string& message) {
    // The text is the message plus a pointer to help that names the command when there is one. For
    // example, "px95r72-cli: no command given" is followed by "Try 'px95r72-cli --help' for more
    // information.", and each line ends in a newline.
    CliRequest request;
    request.action = CliRequest::Action::Error;
    request.command = command;
    std::string hint = std::string(kProgram);
    if (command != CliCommand::None)
        hint += " " + std::string(DocOf(command).name);
    request.text = std::string(kProgram) + ": " + message + "\nTry '" + hint +
                   " --help' for more information.\n";
    return request;
}

// The MQTT options as a whole: a broker for the others, and what the publisher would refuse.
std::optional<std::string> CheckMqtt(CliRequest& request) {
    // Runs after all options are read, so the MQTT options may come in any order. The default
    // gateway is filled in before CheckOptions, so it is judged as a given one would be.
    if (!request.mqtt)
        return std::nullopt;
    MqttOptions& mqtt = *request.mqtt;
    if (mqtt.broker.host.empty())
        return "the MQTT options need --mqtt URL, the broker";
    if (mqtt.gateway.empty())
        mqtt.gateway = DefaultGateway();
    if (const std::string problem = CheckOptions(mqtt); !problem.empty())
        return "--mqtt: " + problem;
    // The library would say only that its arguments are invalid.
    if (!mqtt.caFile.empty())
        if (const std::string problem = CaFileProblem(mqtt.caFile); !problem.empty())
            return "--mqtt-ca " + mqtt.caFile + ": " + problem;
    return std::nullopt;
}

// An option that takes one value, given a second time.
std::string Twice(const CliCommandDoc& doc, const std::string& name, const std::string& first,
                  const std::string& second) {
    // Adds the one-list hint only for a command that has --addresses, where --address or
    // --addresses given twice reads as an attempt to name several sensors.
    std::string text = name + " given twice (" + Quoted(first) + ", then " + Quoted(second) + ")";
    const bool several = std::any_of(doc.options.begin(), doc.options.end(),
                                     [](const CliOptionDoc& o) { return o.name == "--addresses"; });
    if (several && (name == "--address" || name == "--addresses"))
        return text + ": several sensors go in one list, e.g. --addresses 1,2,5-9";
    return text + ": it takes one value";
}

// write NAME VALUE: the window's checks (a number, one a register holds) and the parameter's
// range, in English.
std::optional<std::string> CheckWrite(CliRequest& request,
                                      const std::vector<std::string>& operands) {
    // The checks run in order, and the first refusal ends them: operand count, known name,
    // writable, the characters, a whole number, the register's range, then the parameter's own
    // range unless --force. "12.5" passes the character test but is not whole, and "-" passes it
    // too (nothing follows the sign) but has no digit. With --force, a value within the register's
    // range but outside the parameter's is taken.
    if (operands.size() != 2)
        return "write takes NAME VALUE, e.g. 'write display-max 25000'";
    const SensorRegister* reg = FindRegister(operands[0]);
    if (reg == nullptr)
        return "unknown parameter " + Quoted(operands[0]) + ": one of " + ParameterNames();
    if (!reg->Writable())
        return std::string(reg->name) + " is measured by the sensor and cannot be written";
    const std::string& text = operands[1];
    // The sign test adds one to begin() when the first character is a sign, so only the rest must
    // be digits or dots.
    const bool numeric =
        !text.empty() && std::all_of(text.begin() + (text[0] == '-' || text[0] == '+'), text.end(),
                                     [](unsigned char c) { return std::isdigit(c) || c == '.'; });
    if (!numeric || text.find_first_of("0123456789") == std::string::npos)
        return "the value " + Quoted(text) + " is not a number: digits only, no letters";
    const auto value = Integer(text);
    if (!value)
        return "the value " + Quoted(text) + " is not a whole number";
    if (*value < kLowestValue || *value > kHighestValue)
        return "the value " + text + " is out of range: a register holds " +
               std::to_string(kLowestValue) + " to " + std::to_string(kHighestValue);
    if (!request.force && (*value < *reg->lowest || *value > *reg->highest))
        return std::string(reg->name) + " takes " + std::to_string(*reg->lowest) + " to " +
               std::to_string(*reg->highest) + ", not " + text + " (--force sends any value from " +
               std::to_string(kLowestValue) + " to " + std::to_string(kHighestValue) + ")";
    request.parameter = reg;
    request.value = static_cast<int>(*value);
    return std::nullopt;
}

std::optional<std::string> CheckOperands(CliRequest& request,
                                         const std::vector<std::string>& operands) {
    // Runs after every option is read, so --address, --addresses, --yes and --all-parameters count
    // wherever they stand among the operands.
    switch (request.command) {
    case CliCommand::Write: return CheckWrite(request, operands);
    case CliCommand::Profile: {
        if (operands.empty() || (operands[0] != "save" && operands[0] != "apply"))
            return "profile takes save FILE or apply FILE, e.g. 'profile save hall.txt'";
        if (operands.size() != 2)
            return "profile " + operands[0] + " takes one FILE, e.g. 'profile " + operands[0] +
                   " hall.txt'";
        request.profileAction = operands[0] == "save" ? ProfileAction::Save : ProfileAction::Apply;
        request.file = operands[1];
        // profile save reads exactly one sensor, so --addresses 1-3, which gives three, is
        // refused.
        if (request.profileAction == ProfileAction::Save && request.addresses.size() != 1)
            return "profile save reads one sensor: --address N, not --addresses";
        if (request.profileAction == ProfileAction::Save && request.writeAll)
            return "--all-parameters is for profile apply";
        return std::nullopt;
    }
    case CliCommand::SetAddress: {
        if (operands.size() != 1)
            return "set-address takes the new address, e.g. 'set-address 17 --yes'";
        const auto next = InRange(operands[0], kLowestBusAddress, kHighestBusAddress);
        if (!next)
            return "the new address takes a whole number from 1 to 250, not " + Quoted(operands[0]);
        // The new address must differ from --address, and --yes must be present before a new
        // address is accepted.
        if (*next == request.address)
            return "the sensor is at address " + operands[0] + " already (--address)";
        if (!request.yes)
            return "set-address changes the sensor's bus address: add --yes to do it";
        request.newAddress = *next;
        return std::nullopt;
    }
    default:
        // Commands other than these three take no operands, so the first operand found is
        // reported.
        if (!operands.empty())
            return "unexpected argument " + Quoted(operands.front());
        return std::nullopt;
    }
}

} // namespace

// PX_VERSION comes from the build, so the version line carries no number of its own.
std::string CliVersionLine() { return std::string(kProgram) + " " + PX_VERSION; }

const std::vector<CliCommandDoc>& CliCommands() {
    // Built once, at the first call. The pointers and references that FindCommand and DocOf return
    // into it stay valid for the rest of the program.
    static const std::vector<CliCommandDoc> commands = MakeCommands();
    return commands;
}

std::string CliHelp(CliCommand command) {
    // None gives the program's help, and any other command gives its own.
    if (command == CliCommand::None)
        return ProgramHelp();
    return CommandHelp(DocOf(command));
}

CliRequest ParseCli(const std::vector<std::string>& args) {
    // `args` starts with the command, without the program name. After the loop, --address with
    // --addresses is refused, the operands are checked, and address 250 is guarded. For profile
    // and report the last address of the ascending list is tested, so a 250 anywhere in it is
    // caught. Then the MQTT options and read's register span are checked.
    CliRequest request;
    if (args.empty())
        return Failure(CliCommand::None, "no command given");
    const std::string& first = args.front();
    // "help CMD" gives that command's help and "help" alone the program's; any words after a first
    // "--help" are not looked at.
    if (first == "--help" || first == "-h" || first == "help") {
        request.action = CliRequest::Action::Help;
        if (first == "help" && args.size() > 1) {
            const CliCommandDoc* doc = FindCommand(args[1]);
            if (doc == nullptr)
                return Failure(CliCommand::None, "unknown command " + Quoted(args[1]));
            request.command = doc->command;
        }
        request.text = CliHelp(request.command);
        return request;
    }
    if (first == "--version" || first == "-V") {
        request.action = CliRequest::Action::Version;
        request.text = CliVersionLine() + "\n";
        return request;
    }
    // An option before the command is refused, so the command is always the first word.
    if (IsOption(first))
        return Failure(CliCommand::None,
                       "unknown option " + Quoted(first) + ": a command comes first");
    const CliCommandDoc* doc = FindCommand(first);
    if (doc == nullptr)
        return Failure(CliCommand::None, "unknown command " + Quoted(first));
    request.command = doc->command;
    // watch and report print CSV unless --format names another of their formats.
    if (request.command == CliCommand::Watch || request.command == CliCommand::Report)
        request.format = OutputFormat::Csv;
    // All rates by default, as scan tries them; --bauds replaces the list.
    request.bauds.assign(kLineRates.begin(), kLineRates.end());

    std::vector<std::string> operands;
    // The options with a value given so far, by their names of today, and the value: a second
    // one would silently replace the first. A flag given twice means what it means once.
    std::map<std::string, std::string> given;
    // After "--", every word is an operand, even one that starts with a dash.
    bool optionsEnded = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& word = args[i];
        // Operands and options may mix: "write --address 3 display-max 25000" gives the operands
        // display-max and 25000.
        if (optionsEnded || !IsOption(word)) {
            operands.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        // --help ends parsing at once with the command's help, but the words before it have
        // already been checked, so "--baud 7 --help" fails on the rate.
        if (word == "--help" || word == "-h") {
            request.action = CliRequest::Action::Help;
            request.text = CommandHelp(*doc);
            return request;
        }
        std::string name = word;
        std::optional<std::string> value;
        // "--name=value" splits at the first '=', so "--mqtt-user=a=b" gives the user "a=b", and
        // "--output=" gives an empty value.
        if (const auto equals = name.find('='); equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
        }
        const auto option =
            std::find_if(doc->options.begin(), doc->options.end(), [&](const CliOptionDoc& o) {
                return o.name == name || (!o.oldName.empty() && o.oldName == name);
            });
        // An entry without a setter, such as HelpOption, counts as unknown here.
        if (option == doc->options.end() || option->set == nullptr)
            return Failure(request.command, "unknown option " + Quoted(name) + " for " + doc->name);
        if (option->value.empty() && value)
            return Failure(request.command, name + " takes no value");
        // A value-taking option takes the next word whatever it is: "--address -3" gives "-3", and
        // "--port --baud" gives the device "--baud".
        if (!option->value.empty() && !value) {
            if (i + 1 >= args.size())
                return Failure(request.command, name + " needs a value (" + option->value + ")");
            value = args[++i];
        }
        // An older name still works and adds a note naming the current one.
        if (name != option->name)
            request.notes.push_back("note: " + doc->name + " " + name + " is now " + doc->name +
                                    " " + option->name + "; " + name +
                                    " stops working there in a later release");
        // Repeats are keyed by the current name, so an older and a current name of the same option
        // count as one option given twice. Flags are not recorded and may repeat.
        if (!option->value.empty()) {
            if (const auto earlier = given.find(option->name); earlier != given.end())
                return Failure(request.command, Twice(*doc, option->name, earlier->second, *value));
            given.emplace(option->name, *value);
        }
        // Flags get an empty value; a setter's message becomes the Error request.
        if (auto message = option->set(request, *option, value.value_or("")))
            return Failure(request.command, *message);
    }
    // One address and a list would be two answers to the one question.
    if (given.contains("--address") && given.contains("--addresses"))
        return Failure(request.command, "--address " + given["--address"] + " and --addresses " +
                                            given["--addresses"] +
                                            ": several sensors go in one list, e.g. --addresses "
                                            "1,2,5-9");
    // Runs after the loop so that set-address sees --yes and --address, and profile save sees
    // --addresses, wherever they stand.
    if (auto message = CheckOperands(request, operands))
        return Failure(request.command, *message);
    // Every sensor answers 250 whatever its own address, so a write or an address change sent
    // there is carried out by all of them: only when that is what the user asks for.
    if ((request.command == CliCommand::Write || request.command == CliCommand::SetAddress) &&
        request.address == kAddressReadAddress && !request.allSensors)
        return Failure(
            request.command,
            "--address 250 reaches every sensor on the line, which all carry out the " +
                std::string(request.command == CliCommand::Write ? "write" : "address change") +
                ": add --all-sensors to do that");
    // A read of 250 is answered from each sensor's own address, which a poll does not take,
    // and a write there reaches every sensor: these commands name sensors by their own.
    if ((request.command == CliCommand::Profile || request.command == CliCommand::Report) &&
        request.addresses.back() == kAddressReadAddress)
        return Failure(request.command,
                       "--address 250 reaches every sensor on the line: " + doc->name +
                           " takes sensors by their own addresses, 1 to 249");
    // Comes after the operand and address checks, so those refusals are reported before an MQTT
    // one.
    if (auto message = CheckMqtt(request))
        return Failure(request.command, *message);
    // Refuses a start plus count that passes the register count. With ten registers, --start 7
    // --registers 4 reaches 11 and is refused, while --start 7 --registers 3 fits.
    if (request.command == CliCommand::Read && request.start + request.count > kSensorRegisterCount)
        return Failure(request.command, "--start " + std::to_string(request.start) +
                                            " --registers " + std::to_string(request.count) +
                                            " reads past the last register, 9");
    return request;
}

// ---- The manual page and the completion ---------------------------------------------------

namespace {

// roff: a backslash as \e, dashes as \- (so that options copy as typed), and a line that would
// start with a control character escaped.
std::string Roff(std::string_view text) {
    // Turns backslashes into \e and every hyphen into \-, so options print with a minus sign that
    // copies as typed: "--port" becomes "\-\-port". Only the first character of the whole text is
    // checked for '.' or '\'', which would start a roff request line; such a text is preceded by
    // \&.
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    if (!out.empty() && (out.front() == '.' || out.front() == '\''))
        out.insert(0, "\\&");
    return out;
}

} // namespace

std::string CliManPage() {
    std::string page;
    // The title line leaves the date field empty and puts the version line in the footer's source
    // field.
    page += ".TH PX95R72\\-CLI 1 \"\" \"" + Roff(CliVersionLine()) + "\" \"User Commands\"\n";
    page += ".SH NAME\npx95r72\\-cli \\- read, set and find PX95R72 illuminance sensors from a "
            "shell\n";
    page += ".SH SYNOPSIS\n.B px95r72\\-cli\n.I command\n.RI [ options ]\n";
    page += ".SH DESCRIPTION\n";
    page += Roff("px95r72-cli speaks to the PX95R72 current-output illuminance sensor, a MODBUS "
                 "RTU slave on a serial line, without a window: the same requests, the same "
                 "checks of every reply and the same decoding as the px95r72 window. One "
                 "request is on the line at a time. Data goes to standard output, messages to "
                 "standard error, so pipes work.") +
            "\n";
    page += ".SH COMMANDS\n";
    // One subsection per command, in table order, with its options as tagged paragraphs.
    for (const CliCommandDoc& doc : CliCommands()) {
        page += ".SS " + Roff(std::string(doc.name));
        if (!doc.operands.empty())
            page += " " + Roff(doc.operands);
        page += "\n" + Roff(doc.description) + "\n";
        for (const CliOptionDoc& option : doc.options) {
            // .B sets a flag in bold. .BI alternates a bold name and an italic placeholder, and
            // the quoted name carries the blank between them.
            if (option.value.empty())
                page += ".TP\n.B " + Roff(option.name);
            else
                page += ".TP\n.BI \"" + Roff(option.name) + " \" " + Roff(option.value);
            page.append("\n").append(Roff(option.help)).append("\n");
        }
    }
    page += ".SH EXIT STATUS\n" + Roff(kExitStatus) + "\n";
    // Documents the two environment variables that the port mapping and --mqtt-user read, each as
    // a tagged paragraph.
    page += ".SH ENVIRONMENT\n.TP\n.B PX95R72_COMn\n" +
            Roff("The device that COMn opens, as for the window (e.g. PX95R72_COM1=/dev/ttyUSB0). "
                 "Without it COMn opens a port found (USB adapters by their names in "
                 "/dev/serial/by-id, then built-in ports), else /dev/ttyS(n-1).") +
            "\n.TP\n.B PX95R72_MQTT_PASSWORD\n" +
            Roff("The password of --mqtt-user. On the command line it could be read by every "
                 "user of the machine in the process list; in the environment, only by the same "
                 "user and root.") +
            "\n";
    page += ".SH EXAMPLES\n";
    // Pairs a description with the command line it shows; each is printed as a paragraph followed
    // by an indented bold line.
    const char* const examples[][2] = {
        {"Read a sensor on a USB adapter:", "px95r72-cli read --port /dev/ttyUSB0"},
        {"A gateway's crontab line, one reading a minute appended to a file:",
         "* * * * * px95r72-cli watch --port COM1 --count 1 --output /var/log/lux.csv"},
        {"Set the display maximum of sensors 1 to 20:",
         "for a in $(seq 1 20); do px95r72-cli write display-max 25000 --address $a; done"},
        {"Sensors 1 to 5 on one bus, each read every second and published to an MQTT broker:",
         "px95r72-cli watch --port /dev/ttyUSB0 --addresses 1-5 --mqtt mqtt://broker.lan "
         "--ha-discovery >/dev/null"},
        {"Set sensors 1 to 20 alike from a profile saved from the first, then print a report "
         "of them for the customer:",
         "px95r72-cli profile save hall.txt --address 1 && px95r72-cli profile apply hall.txt "
         "--addresses 2-20 && px95r72-cli report --addresses 1-20 --format html >report.html"},
        {"Find a sensor of unknown rate and address, then move it to address 17:",
         "px95r72-cli scan && px95r72-cli set-address 17 --address 1 --baud 19200 --yes"},
    };
    for (const auto& example : examples)
        page += ".PP\n" + Roff(example[0]) + "\n.PP\n.RS\n.B " + Roff(example[1]) + "\n.RE\n";
    return page;
}

// Generates a bash function from the same table, so the completion follows the commands and
// options. The function walks the words typed so far: the first word without a dash is the
// command, the word after a value-taking option is skipped, and the rest count as operands. It
// then offers ports after --port, files after --output and --mqtt-ca, and an option's listed
// words. Otherwise it offers the command's options, write's parameter names, or profile's save,
// apply and FILE.
std::string CliBashCompletion() {
    std::string commands;
    std::string cases;
    std::string valued;
    for (const CliCommandDoc& doc : CliCommands()) {
        commands += std::string(doc.name) + " ";
        std::string options;
        std::string values;
        for (const CliOptionDoc& option : doc.options) {
            options += std::string(option.name) + " ";
            // Adds each value-taking option once, even where several commands share it. The string
            // keeps blanks around every name, so the script can test " NAME " as a whole word.
            if (!option.value.empty() &&
                valued.find(std::string(option.name) + " ") == std::string::npos)
                valued += std::string(option.name) + " ";
            // A case arm that sets `words` from this option's completion words when the previous
            // word is the option.
            if (!option.values.empty())
                values += "            " + std::string(option.name) + ") words=\"" +
                          std::string(option.values) + "\" ;;\n";
        }
        // One arm per command, setting its options and, by the previous word, the words offered
        // for that option's value.
        cases += "        " + std::string(doc.name) + ")\n            options=\"" + options +
                 "\"\n            case \"$prev\" in\n" + values + "            esac ;;\n";
    }
    std::string parameters;
    // The writable parameters' names, offered for write's first operand.
    for (const SensorRegister& reg : SensorRegisters())
        if (reg.Writable())
            parameters += std::string(reg.name) + " ";

    std::string script = "# bash completion for px95r72-cli (generated from its help)\n";
    script += "_px95r72_cli() {\n"
              "    local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
              "    local valued=\" " +
              valued +
              "\"\n"
              "    local command=\"\" operands=0 i word\n"
              "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
              "        word=\"${COMP_WORDS[i]}\"\n"
              "        if [[ -z $command ]]; then\n"
              "            [[ $word != -* ]] && command=$word\n"
              "        elif [[ $valued == *\" $word \"* ]]; then\n"
              "            ((i++))\n"
              "        elif [[ $word != -* ]]; then\n"
              "            ((operands++))\n"
              "        fi\n"
              "    done\n"
              "    if [[ -z $command ]]; then\n"
              "        COMPREPLY=($(compgen -W \"" +
              commands +
              "help --help --version\" -- \"$cur\"))\n"
              "        return\n"
              "    fi\n"
              "    local options=\"\" words=\"\"\n"
              "    case \"$command\" in\n" +
              cases + "        help) [[ $operands -eq 0 ]] && COMPREPLY=($(compgen -W \"" +
              commands +
              "\" -- \"$cur\"))\n"
              "            return ;;\n"
              "    esac\n"
              "    case \"$prev\" in\n"
              "        --port)\n"
              "            local ports=\"\" n\n"
              "            for n in {1..25}; do ports+=\"COM$n \"; done\n"
              "            ports+=\"$(compgen -G '/dev/serial/by-id/*'; compgen -G '/dev/ttyUSB*'; "
              "compgen -G '/dev/ttyACM*')\"\n"
              "            COMPREPLY=($(compgen -W \"$ports\" -- \"$cur\"))\n"
              "            return ;;\n"
              "        --output|--mqtt-ca)\n"
              "            COMPREPLY=($(compgen -f -- \"$cur\"))\n"
              "            return ;;\n"
              "    esac\n"
              "    if [[ -n $words ]]; then\n"
              "        COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
              "        return\n"
              "    fi\n"
              "    [[ $valued == *\" $prev \"* ]] && return\n"
              "    if [[ $cur == -* ]]; then\n"
              "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
              "    elif [[ $command == write && $operands -eq 0 ]]; then\n"
              "        COMPREPLY=($(compgen -W \"" +
              parameters +
              "\" -- \"$cur\"))\n"
              "    elif [[ $command == profile && $operands -eq 0 ]]; then\n"
              "        COMPREPLY=($(compgen -W \"save apply\" -- \"$cur\"))\n"
              "    elif [[ $command == profile && $operands -eq 1 ]]; then\n"
              "        COMPREPLY=($(compgen -f -- \"$cur\"))\n"
              "    fi\n"
              "}\n"
              "complete -F _px95r72_cli px95r72-cli\n";
    return script;
}
