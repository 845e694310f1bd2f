// px95r72-cli's command line: what it accepts, and the English message for what it refuses.

#include "cli/CliOptions.h"
#include "SimTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Args = std::vector<std::string>;

std::string Joined(const Args& args) {
    std::string joined;
    for (const std::string& a : args)
        joined += a + " ";
    return joined;
}

// A file of the test's own with `text` in it, removed at the end.
class TempFile {
public:
    explicit TempFile(const std::string& text) : m_path(TempPath("cli-file")) {
        std::ofstream(m_path, std::ios::binary) << text;
    }
    ~TempFile() { std::filesystem::remove(m_path); }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

const char* const kPem = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";

TEST(CliOptions, TakesTheCommonOptionsAndDefaults) {
    const CliRequest plain = ParseCli({"read"});
    EXPECT_EQ(plain.action, CliRequest::Action::Run);
    EXPECT_EQ(plain.command, CliCommand::Read);
    EXPECT_EQ(plain.port, "COM1");
    EXPECT_EQ(plain.baud, 9600);
    EXPECT_EQ(plain.address, 1);
    EXPECT_EQ(plain.start, 0);
    EXPECT_EQ(plain.count, 10);
    EXPECT_EQ(plain.format, OutputFormat::Table);

    const CliRequest set =
        ParseCli({"read", "--port", "/dev/ttyUSB0", "--baud=19200", "--address", "250", "--start",
                  "7", "--registers", "3", "--format", "json", "--reply-timeout", "250"});
    EXPECT_EQ(set.action, CliRequest::Action::Run) << set.text;
    EXPECT_EQ(set.port, "/dev/ttyUSB0");
    EXPECT_EQ(set.baud, 19200);
    EXPECT_EQ(set.address, 250);
    EXPECT_EQ(set.start, 7);
    EXPECT_EQ(set.count, 3);
    EXPECT_EQ(set.format, OutputFormat::Json);
    EXPECT_EQ(set.replyTimeoutMs, 250);

    const CliRequest watch = ParseCli({"watch", "--interval", "50", "--count", "5"});
    EXPECT_EQ(watch.format, OutputFormat::Csv);
    EXPECT_EQ(watch.intervalMs, 50);
    EXPECT_EQ(watch.polls, 5);

    const CliRequest scan = ParseCli({"scan", "--bauds", "19200,9600,19200", "--all"});
    EXPECT_EQ(scan.bauds, (std::vector<int>{19200, 9600}));
    EXPECT_TRUE(scan.everyAddress);
    EXPECT_EQ(ParseCli({"scan"}).bauds, (std::vector<int>{2400, 4800, 9600, 19200}));
}

TEST(CliOptions, WatchTakesSeveralAddressesAndTheBroker) {
    const CliRequest one = ParseCli({"watch"});
    EXPECT_EQ(one.addresses, (std::vector<int>{1}));
    EXPECT_FALSE(one.mqtt);

    const CliRequest fleet = ParseCli({"watch", "--addresses", "9,1,2,5-7,6"});
    ASSERT_EQ(fleet.action, CliRequest::Action::Run) << fleet.text;
    EXPECT_EQ(fleet.addresses, (std::vector<int>{1, 2, 5, 6, 7, 9}));
    EXPECT_EQ(fleet.address, 1);
    EXPECT_EQ(ParseCli({"watch", "--address", "250"}).addresses, (std::vector<int>{250}));
    EXPECT_EQ(ParseCli({"watch", "--addresses", "7"}).addresses, (std::vector<int>{7}));

    const CliRequest plain = ParseCli({"watch", "--mqtt", "mqtt://broker.lan"});
    ASSERT_EQ(plain.action, CliRequest::Action::Run) << plain.text;
    ASSERT_TRUE(plain.mqtt);
    EXPECT_EQ(plain.mqtt->broker, (BrokerUrl{"broker.lan", 1883, false}));
    EXPECT_EQ(plain.mqtt->gateway, DefaultGateway());
    EXPECT_EQ(plain.mqtt->prefix, "px95r72");
    EXPECT_EQ(plain.mqtt->queueBound, kDefaultQueueBound);
    EXPECT_FALSE(plain.mqtt->haDiscovery);
    // Commands from the broker are taken only when asked for.
    EXPECT_FALSE(plain.mqtt->commands);
    EXPECT_EQ(plain.mqtt->user, "");
    EXPECT_EQ(plain.mqtt->password, "");

    const TempFile ca(kPem);
    const CliRequest all =
        ParseCli({"watch", "--mqtt-user", "gw", "--mqtt=mqtts://[::1]:8884", "--mqtt-ca", ca.Path(),
                  "--mqtt-gateway", "hall-2", "--mqtt-prefix", "site1/light", "--mqtt-queue",
                  "3600", "--ha-discovery"});
    ASSERT_EQ(all.action, CliRequest::Action::Run) << all.text;
    ASSERT_TRUE(all.mqtt);
    EXPECT_EQ(all.mqtt->broker, (BrokerUrl{"::1", 8884, true}));
    EXPECT_EQ(all.mqtt->caFile, ca.Path());
    EXPECT_EQ(all.mqtt->user, "gw");
    EXPECT_EQ(all.mqtt->gateway, "hall-2");
    EXPECT_EQ(all.mqtt->prefix, "site1/light");
    EXPECT_EQ(all.mqtt->queueBound, 3600u);
    EXPECT_TRUE(all.mqtt->haDiscovery);
    EXPECT_FALSE(all.mqtt->commands);
    const CliRequest commands =
        ParseCli({"watch", "--mqtt", "mqtt://broker.lan", "--mqtt-commands"});
    ASSERT_EQ(commands.action, CliRequest::Action::Run) << commands.text;
    EXPECT_TRUE(commands.mqtt->commands);
}

TEST(CliOptions, WriteTakesAParameterByNameWithinItsRange) {
    const CliRequest write = ParseCli({"write", "display-max", "25000"});
    ASSERT_EQ(write.action, CliRequest::Action::Run) << write.text;
    ASSERT_NE(write.parameter, nullptr);
    EXPECT_EQ(write.parameter->number, 8);
    EXPECT_EQ(write.parameter->Parameter(), 7); // 0x0A07, as 设置 of 显示最大值 writes it
    EXPECT_EQ(write.value, 25000);
    EXPECT_TRUE(write.verify);

    // --force lets any value a register holds through, a negative one too.
    const CliRequest forced = ParseCli({"write", "offset", "-5", "--force", "--no-verify"});
    ASSERT_EQ(forced.action, CliRequest::Action::Run) << forced.text;
    EXPECT_EQ(forced.value, -5);
    EXPECT_FALSE(forced.verify);
    EXPECT_EQ(ParseCli({"write", "unused", "100"}).parameter->Parameter(), 3);
}

TEST(CliOptions, ProfileAndReportTakeAFileAndSeveralSensors) {
    const CliRequest save = ParseCli({"profile", "save", "hall.txt", "--address", "7"});
    ASSERT_EQ(save.action, CliRequest::Action::Run) << save.text;
    EXPECT_EQ(save.command, CliCommand::Profile);
    EXPECT_EQ(save.profileAction, ProfileAction::Save);
    EXPECT_EQ(save.file, "hall.txt");
    EXPECT_EQ(save.address, 7);

    const CliRequest apply =
        ParseCli({"profile", "--all-parameters", "apply", "hall.txt", "--addresses", "3,1-2"});
    ASSERT_EQ(apply.action, CliRequest::Action::Run) << apply.text;
    EXPECT_EQ(apply.profileAction, ProfileAction::Apply);
    EXPECT_TRUE(apply.writeAll);
    EXPECT_FALSE(apply.everyAddress);
    EXPECT_EQ(apply.addresses, (std::vector<int>{1, 2, 3}));

    const CliRequest report = ParseCli({"report", "--addresses", "1-3"});
    ASSERT_EQ(report.action, CliRequest::Action::Run) << report.text;
    EXPECT_EQ(report.format, OutputFormat::Csv) << "the default";
    EXPECT_EQ(report.addresses.size(), 3u);
    EXPECT_EQ(ParseCli({"report", "--format", "html"}).format, OutputFormat::Html);
}

TEST(CliOptions, SetAddressNeedsYes) {
    const CliRequest yes = ParseCli({"set-address", "17", "--yes", "--address", "3"});
    ASSERT_EQ(yes.action, CliRequest::Action::Run) << yes.text;
    EXPECT_EQ(yes.newAddress, 17);
    EXPECT_EQ(yes.address, 3);
}

TEST(CliOptions, Address250IsForEverySensorOnlyWhenAsked) {
    for (const Args& args : {Args{"write", "range", "20000", "--address", "250", "--all-sensors"},
                             Args{"set-address", "7", "--yes", "--address", "250", "--all-sensors"},
                             Args{"read", "--address", "250"}}) {
        const CliRequest request = ParseCli(args);
        EXPECT_EQ(request.action, CliRequest::Action::Run) << args[0] << ": " << request.text;
        EXPECT_EQ(request.address, 250) << args[0];
    }
}

TEST(CliOptions, RefusesWithAMessageAndWhereToFindHelp) {
    const struct {
        Args args;
        std::string message;
    } cases[] = {
        {{}, "px95r72-cli: no command given\nTry 'px95r72-cli --help'"},
        {{"poll"}, "unknown command 'poll'"},
        {{"--port", "COM1", "read"}, "unknown option '--port': a command comes first"},
        {{"read", "--bogus"}, "unknown option '--bogus' for read\nTry 'px95r72-cli read --help'"},
        {{"read", "--baud", "9601"}, "--baud takes 2400, 4800, 9600 or 19200, not '9601'"},
        {{"read", "--baud"}, "--baud needs a value (RATE)"},
        {{"read", "--address", "0"}, "--address takes a whole number from 1 to 250, not '0'"},
        {{"read", "--address", "1.5"}, "not '1.5'"},
        {{"read", "--port", "COM26"}, "the window's ports are COM1 to COM25"},
        {{"read", "--port", "tcp://host"}, "tcp://HOST:PORT with a port from 1 to 65535"},
        {{"read", "--start", "8", "--registers", "3"}, "reads past the last register, 9"},
        {{"read", "--registers", "11"}, "--registers takes 1 to 10 registers, not '11'"},
        {{"read", "--format", "xml"}, "--format takes table|csv|json, not 'xml'"},
        {{"read", "extra"}, "unexpected argument 'extra'"},
        {{"watch", "--interval", "49"}, "--interval takes milliseconds from 50 to 60000"},
        {{"watch", "--format", "table"}, "--format takes csv|json"},
        {{"address", "--address", "3"}, "unknown option '--address' for address"},
        {{"write", "display-max"}, "write takes NAME VALUE"},
        {{"write", "gain", "3"},
         "unknown parameter 'gain': one of range, offset, unused, da-min, "
         "da-max, display-min, display-max, decimal-point"},
        {{"write", "illuminance", "3"}, "illuminance is measured by the sensor"},
        {{"write", "range", "12a"}, "the value '12a' is not a number: digits only, no letters"},
        {{"write", "range", "2500.5"}, "the value '2500.5' is not a whole number"},
        {{"write", "range", "70000", "--force"},
         "the value 70000 is out of range: a register holds -32768 to 65535"},
        {{"write", "da-min", "600"},
         "da-min takes 700 to 900, not 600 (--force sends any value from -32768 to 65535)"},
        {{"write", "decimal-point", "5"}, "decimal-point takes 1 to 4, not 5"},
        {{"set-address", "17"}, "set-address changes the sensor's bus address: add --yes"},
        {{"set-address", "251", "--yes"}, "the new address takes a whole number from 1 to 250"},
        {{"set-address", "1", "--yes"}, "the sensor is at address 1 already"},
        // Every sensor answers 250: a write or a move there reaches them all.
        {{"write", "range", "20000", "--address", "250"},
         "--address 250 reaches every sensor on the line, which all carry out the write: add "
         "--all-sensors"},
        {{"set-address", "7", "--yes", "--address", "250"},
         "which all carry out the address change: add --all-sensors"},
        {{"read", "--all-sensors"}, "unknown option '--all-sensors' for read"},
        {{"scan", "--bauds", "9600,115200"}, "--bauds takes rates of 2400, 4800, 9600 or 19200"},
        {{"scan", "--all=yes"}, "--all takes no value"},
        {{"watch", "--addresses", "1,0"},
         "--addresses takes addresses from 1 to 250, one or a list"},
        {{"watch", "--addresses", "5-2"}, "not '5-2'"},
        {{"watch", "--addresses", "1,,2"}, "not '1,,2'"},
        {{"watch", "--addresses", "3-251"}, "not '3-251'"},
        // The old spelling of a list is taken only where it is a list.
        {{"watch", "--address", "1,0"}, "--address takes a whole number from 1 to 250, not '1,0'"},
        {{"report", "--address", "251"}, "--address takes a whole number from 1 to 250"},
        {{"read", "--addresses", "1"}, "unknown option '--addresses' for read"},
        {{"scan", "--all-parameters"}, "unknown option '--all-parameters' for scan"},
        {{"watch", "--registers", "3"}, "unknown option '--registers' for watch"},
        {{"read", "--address", "1,2"}, "--address takes a whole number from 1 to 250"},
        {{"profile"}, "profile takes save FILE or apply FILE"},
        {{"profile", "load", "hall.txt"}, "profile takes save FILE or apply FILE"},
        {{"profile", "save"}, "profile save takes one FILE"},
        {{"profile", "apply", "a.txt", "b.txt"}, "profile apply takes one FILE"},
        {{"profile", "save", "hall.txt", "--addresses", "1,2"}, "profile save reads one sensor"},
        {{"profile", "save", "hall.txt", "--all-parameters"},
         "--all-parameters is for profile apply"},
        {{"profile", "apply", "hall.txt", "--addresses", "5,250"},
         "--address 250 reaches every sensor on the line: profile takes sensors by their own "
         "addresses, 1 to 249"},
        {{"report", "--address", "250"}, "report takes sensors by their own addresses"},
        {{"report", "--format", "table"}, "--format takes csv|json|html, not 'table'"},
        {{"read", "--format", "html"}, "--format takes table|csv|json, not 'html'"},
        {{"watch", "--mqtt", "http://broker"}, "--mqtt takes mqtt://HOST[:PORT] or mqtts://"},
        {{"watch", "--mqtt", "mqtt://user:secret@broker"}, "(no user or path)"},
        {{"watch", "--mqtt-user", "gw"}, "the MQTT options need --mqtt URL, the broker"},
        {{"watch", "--ha-discovery"}, "the MQTT options need --mqtt URL"},
        {{"watch", "--mqtt-commands"}, "the MQTT options need --mqtt URL"},
        {{"watch", "--mqtt", "mqtt://broker", "--mqtt-ca", "/etc/ca.pem"},
         "--mqtt: a CA file is for mqtts:// only"},
        {{"watch", "--mqtt", "mqtt://broker", "--mqtt-prefix", "a/#"}, "--mqtt: the topic prefix"},
        {{"watch", "--mqtt", "mqtt://broker", "--mqtt-gateway", "hall/2"},
         "--mqtt: the gateway name must be one topic level"},
        {{"watch", "--mqtt", "mqtt://broker", "--mqtt-queue", "0"},
         "--mqtt-queue takes a number of readings from 1 to 10000000, not '0'"},
        // The password never on the command line, where every user sees it in the process list.
        {{"watch", "--mqtt", "mqtt://broker", "--mqtt-password", "secret"},
         "unknown option '--mqtt-password' for watch"},
        {{"read", "--mqtt", "mqtt://broker"}, "unknown option '--mqtt' for read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Joined(c.args));
        const CliRequest request = ParseCli(c.args);
        EXPECT_EQ(request.action, CliRequest::Action::Error);
        EXPECT_NE(request.text.find(c.message), std::string::npos) << request.text;
        EXPECT_EQ(request.text.back(), '\n');
    }
}

// Each case: the arguments, and the message when they are refused (empty: accepted).
struct Verdict {
    Args args;
    std::string message;
};

void ExpectVerdicts(const std::vector<Verdict>& cases) {
    for (const Verdict& c : cases) {
        SCOPED_TRACE(Joined(c.args).substr(0, 200));
        const CliRequest request = ParseCli(c.args);
        if (c.message.empty()) {
            EXPECT_EQ(request.action, CliRequest::Action::Run) << request.text.substr(0, 400);
            continue;
        }
        EXPECT_EQ(request.action, CliRequest::Action::Error);
        EXPECT_NE(request.text.find(c.message), std::string::npos) << request.text.substr(0, 400);
    }
}

// A second value would silently replace the first: the one given last used to win.
TEST(CliOptions, AnOptionThatTakesOneValueIsRefusedTwice) {
    ExpectVerdicts({
        {{"read", "--address", "1", "--address", "2"},
         "--address given twice ('1', then '2'): it takes one value"},
        {{"read", "--address=1", "--address", "1"}, "--address given twice ('1', then '1')"},
        {{"watch", "--address", "1,2", "--address=5"},
         "--address given twice ('1,2', then '5'): several sensors go in one list, e.g. "
         "--addresses 1,2,5-9"},
        {{"report", "--addresses", "1", "--addresses", "3-4"}, "--addresses given twice"},
        {{"watch", "--address", "1", "--addresses", "2,3"},
         "--address 1 and --addresses 2,3: several sensors go in one list"},
        // An old spelling and its new one are the one option.
        {{"read", "--count", "3", "--registers", "4"}, "--registers given twice ('3', then '4')"},
        {{"read", "--port", "COM1", "--baud", "9600", "--port", "COM2"}, "--port given twice"},
        {{"watch", "--count", "5", "--interval", "100", "--count", "6"}, "--count given twice"},
        {{"watch", "--mqtt", "mqtt://a", "--mqtt", "mqtt://b"},
         "--mqtt given twice ('mqtt://a', then 'mqtt://b')"},
        {{"watch", "--mqtt", "mqtt://a", "--mqtt-gateway", "g1", "--mqtt-gateway", "g2"},
         "--mqtt-gateway given twice"},
        {{"scan", "--bauds", "9600", "--bauds", "19200"}, "--bauds given twice"},
        {{"write", "range", "20000", "--reply-timeout", "5", "--reply-timeout", "6"},
         "--reply-timeout given twice"},
        // A flag given twice asks for the same thing twice: nothing is lost, so it passes.
        {{"set-address", "17", "--yes", "--yes"}, ""},
        {{"write", "offset", "-5", "--force", "--no-verify", "--force", "--no-verify"}, ""},
        {{"watch", "--mqtt", "mqtt://a", "--ha-discovery", "--ha-discovery"}, ""},
        // Options of different names that set related things are no repetition.
        {{"read", "--start", "2", "--registers", "3"}, ""},
        {{"profile", "apply", "hall.txt", "--all", "--all-parameters"}, ""},
    });
}

TEST(CliOptions, TheGatewayNameMustMakeTopicsMqttTakes) {
    const Args mqtt{"watch", "--mqtt", "mqtt://broker", "--mqtt-gateway"};
    const auto with = [&](const std::string& gateway, const Args& more = {}) {
        Args args = mqtt;
        args.push_back(gateway);
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    // The longest topic: PREFIX/GATEWAY/250/availability, with --ha-discovery the number of the
    // longest parameter homeassistant/number/px95r72_GATEWAY_250_decimal_point/config (sent
    // empty without --mqtt-commands, to remove it), with --mqtt-commands
    // PREFIX/GATEWAY/250/decimal-point/result; 65535 bytes at most.
    const std::size_t plainRoom = 65535 - std::string("px95r72//250/availability").size();
    const std::size_t discoveryRoom =
        65535 - std::string("homeassistant/number/px95r72__250_decimal_point/config").size();
    const std::size_t commandsRoom =
        65535 - std::string("px95r72//250/decimal-point/result").size();
    ExpectVerdicts({
        {with("Halle-Süd"), ""},
        {with("东区网关"), ""},
        {with("hall\xFF"), "--mqtt: the gateway name \"hall\\xFF\" is not UTF-8 (byte 5 is 0xFF)"},
        {with("h\xC3"), "is not UTF-8 (byte 2 is 0xC3)"}, // cut short
        {with("\xC0\xAF"
              "etc"),
         "is not UTF-8 (byte 1 is 0xC0)"},                        // overlong '/'
        {with("s\xED\xA0\x80"), "is not UTF-8 (byte 2 is 0xED)"}, // a surrogate
        {with("hall\t2"), "the gateway name \"hall\\x092\" holds U+0009, a control character"},
        {with("hall\xC2\x85"), "holds U+0085, a control character"},
        {with("x\xEF\xBF\xBE"), "holds U+FFFE, a control character or non-character"},
        {with("hall+2"), "--mqtt: the gateway name must be one topic level, without '/', '+', "
                         "'#' or NUL: \"hall+2\""},
        {with("hall#"), "without '/', '+', '#' or NUL"},
        {with("hall/2"), "without '/', '+', '#' or NUL"},
        {with(std::string(plainRoom, 'g')), ""},
        {with(std::string(plainRoom + 1, 'g')),
         "--mqtt: the gateway name \"" + std::string(30, 'g') + "..." + std::string(10, 'g') +
             "\" (" + std::to_string(plainRoom + 1) +
             " bytes) is too long: the longest topic would be 65536 bytes, and MQTT allows "
             "65535 bytes for a whole topic"},
        {with(std::string(discoveryRoom, 'g'), {"--ha-discovery"}), ""},
        {with(std::string(discoveryRoom + 1, 'g'), {"--ha-discovery"}),
         "the longest topic would be 65536 bytes"},
        {with(std::string(commandsRoom, 'g'), {"--mqtt-commands"}), ""},
        {with(std::string(commandsRoom + 1, 'g'), {"--mqtt-commands"}),
         "the longest topic would be 65536 bytes"},
        {with(std::string(70000, 'h')), "(70000 bytes) is too long"},
        // A long name is cut where a character starts.
        {with(std::string(29, 'h') + "\xE2\x82\xAC" + std::string(70000, 'h')),
         "the gateway name \"" + std::string(29, 'h') + "...hhhhhhhhhh\" (70032 bytes)"},
        {{"watch", "--mqtt", "mqtt://broker", "--mqtt-prefix", "site\xFF"},
         "--mqtt: the topic prefix \"site\\xFF\" is not UTF-8"},
        {{"watch", "--mqtt", "mqtt://broker", "--mqtt-prefix", std::string(70000, 'p')},
         "--mqtt: the topic prefix \"ppp"},
    });
}

TEST(CliOptions, ACaFileThatCannotServeIsNamedWithTheReason) {
    const TempFile pem(kPem);
    const TempFile trusted("-----BEGIN TRUSTED CERTIFICATE-----\nMIIB\n-----END TRUSTED "
                           "CERTIFICATE-----\n");
    const TempFile empty("");
    const TempFile key("-----BEGIN PRIVATE KEY-----\nMIGH\n-----END PRIVATE KEY-----\n");
    const TempFile locked(kPem);
    ::chmod(locked.Path().c_str(), 0);
    const std::string missing = TempPath("cli-missing-ca");
    const std::string folder = std::filesystem::temp_directory_path();
    const auto with = [](const std::string& ca) {
        return Args{"watch", "--mqtt", "mqtts://broker", "--mqtt-ca", ca};
    };
    std::vector<Verdict> cases{
        {with(pem.Path()), ""},
        {with(trusted.Path()), ""},
        {with(missing), "--mqtt-ca " + missing + ": cannot read: No such file or directory"},
        {with(folder), "--mqtt-ca " + folder + ": cannot read: Is a directory"},
        {with(empty.Path()),
         "--mqtt-ca " + empty.Path() + ": holds no certificate (PEM: -----BEGIN CERTIFICATE-----)"},
        {with(key.Path()), "--mqtt-ca " + key.Path() + ": holds no certificate"},
    };
    // Root reads what its mode forbids.
    if (::geteuid() != 0)
        cases.push_back({with(locked.Path()),
                         "--mqtt-ca " + locked.Path() + ": cannot read: Permission denied"});
    ExpectVerdicts(cases);
}

// Each name means one thing everywhere; the spellings scripts used before the renaming still
// work for a release, each with one note naming the new one, and mean what the new one means.
TEST(CliOptions, OldSpellingsStillWorkWithANoteNamingTheNewOne) {
    const struct {
        Args args;
        std::string note; // empty: none
        bool (*holds)(const CliRequest&);
    } cases[] = {
        {{"read", "--count", "3"},
         "note: read --count is now read --registers; --count stops working there in a later "
         "release",
         [](const CliRequest& r) { return r.count == 3; }},
        {{"read", "--count=4", "--start", "6"},
         "read --registers",
         [](const CliRequest& r) { return r.count == 4 && r.start == 6; }},
        {{"profile", "apply", "hall.txt", "--all"},
         "note: profile --all is now profile --all-parameters; --all stops working there in a "
         "later release",
         [](const CliRequest& r) { return r.writeAll && !r.everyAddress; }},
        {{"watch", "--address", "5-6,1"},
         "note: --address 5-6,1 is now --addresses 5-6,1; --address stops taking a list in a "
         "later release",
         [](const CliRequest& r) {
             return r.addresses == std::vector<int>{1, 5, 6};
         }},
        {{"report", "--address", "2,3"},
         "--addresses 2,3",
         [](const CliRequest& r) {
             return r.addresses == std::vector<int>{2, 3};
         }},
        {{"profile", "apply", "hall.txt", "--address", "1-2"},
         "--addresses 1-2",
         [](const CliRequest& r) {
             return r.addresses == std::vector<int>{1, 2};
         }},
        // What is spelt as it is now gets no note.
        {{"read", "--registers", "3"}, "", [](const CliRequest& r) { return r.count == 3; }},
        {{"watch", "--count", "3"}, "", [](const CliRequest& r) { return r.polls == 3; }},
        {{"watch", "--address", "7"},
         "",
         [](const CliRequest& r) { return r.addresses == std::vector<int>{7}; }},
        {{"scan", "--all"}, "", [](const CliRequest& r) { return r.everyAddress && !r.writeAll; }},
        {{"profile", "apply", "hall.txt", "--all-parameters"},
         "",
         [](const CliRequest& r) { return r.writeAll; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Joined(c.args));
        const CliRequest request = ParseCli(c.args);
        ASSERT_EQ(request.action, CliRequest::Action::Run) << request.text;
        EXPECT_TRUE(c.holds(request));
        if (c.note.empty()) {
            EXPECT_TRUE(request.notes.empty()) << request.notes.front();
            continue;
        }
        ASSERT_EQ(request.notes.size(), 1u);
        EXPECT_NE(request.notes[0].find(c.note), std::string::npos) << request.notes[0];
        EXPECT_EQ(request.notes[0].find('\n'), std::string::npos) << "one line";
    }
}

// A value each option takes, by what its help calls the value.
std::string SampleValue(const std::string& metavar, const std::string& file) {
    const std::map<std::string, std::string> samples{{"DEVICE", "COM2"}, {"RATE", "19200"},
                                                     {"N", "3"},         {"LIST", "1,2"},
                                                     {"MS", "100"},      {"FILE", file},
                                                     {"USER", "gw"},     {"NAME", "hall"},
                                                     {"PREFIX", "site"}, {"URL", "mqtts://broker"},
                                                     {"FORMAT", "json"}};
    const auto sample = samples.find(metavar);
    return sample == samples.end() ? std::string() : sample->second;
}

// What a command needs besides the option: its operands, and --mqtt for the broker's options.
Args Around(const CliCommandDoc& command, const std::string& option) {
    Args args{command.name};
    if (command.command == CliCommand::Write)
        args.insert(args.end(), {"range", "20000"});
    if (command.command == CliCommand::SetAddress)
        args.insert(args.end(), {"17", "--yes"});
    if (command.command == CliCommand::Profile)
        args.insert(args.end(), {"apply", "hall.txt"});
    if (option == "--start") // from 3, the ten registers would read past the last
        args.insert(args.end(), {"--registers", "1"});
    if (option != "--mqtt" && (option.starts_with("--mqtt") || option == "--ha-discovery"))
        args.insert(args.end(), {"--mqtt", "mqtts://broker"});
    return args;
}

// The option lines of a command's help: the names at their start.
std::set<std::string> HelpedOptions(const std::string& help) {
    std::set<std::string> names;
    std::istringstream in(help);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("  --"))
            names.insert(line.substr(2, line.find(' ', 2) - 2));
    return names;
}

// The options the manual page lists under a command: ".B \-\-name" or ".BI "\-\-name " VALUE".
std::set<std::string> ManualOptions(const std::string& page, const std::string& command) {
    std::string roff = command;
    for (std::size_t at = 0; (at = roff.find('-', at)) != std::string::npos; at += 2)
        roff.insert(at, "\\");
    const std::size_t start = page.find(".SS " + roff);
    if (start == std::string::npos)
        return {};
    const std::size_t end = std::min(page.find("\n.SS ", start + 1), page.find("\n.SH ", start));
    std::set<std::string> names;
    std::istringstream in(page.substr(start, end - start));
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with(".B ") && !line.starts_with(".BI \""))
            continue;
        std::string name = line.substr(line.find('\\'));
        name = name.substr(0, name.find_first_of(" \""));
        for (std::size_t at; (at = name.find("\\-")) != std::string::npos;)
            name.erase(at, 1);
        names.insert(name);
    }
    return names;
}

// The table of commands and options is the one source: every option of a command is taken by
// the parser with each value it offers, appears in the command's help and under the command in
// the manual page; no other option is taken or shown there. (Completion: CliDocsTest.)
TEST(CliOptions, EveryOptionOfTheTableIsParsedHelpedAndDocumented) {
    const TempFile pem(kPem);
    const std::string page = CliManPage();
    std::set<std::string> everyName;
    for (const CliCommandDoc& command : CliCommands())
        for (const CliOptionDoc& option : command.options) {
            everyName.insert(option.name);
            if (!option.oldName.empty())
                everyName.insert(option.oldName);
        }
    ASSERT_GT(everyName.size(), 20u);

    for (const CliCommandDoc& command : CliCommands()) {
        SCOPED_TRACE(command.name);
        std::set<std::string> names;
        std::set<std::string> taken; // with old spellings
        for (const CliOptionDoc& option : command.options) {
            SCOPED_TRACE(option.name);
            names.insert(option.name);
            taken.insert(option.name);
            if (option.set == nullptr) { // --help, which the parser answers itself
                Args args = Around(command, option.name);
                args.push_back(option.name);
                EXPECT_EQ(ParseCli(args).action, CliRequest::Action::Help);
                continue;
            }
            std::vector<std::string> values;
            if (option.value.empty()) {
                values.push_back("");
            } else if (!option.values.empty()) {
                std::istringstream words(option.values);
                for (std::string word; words >> word;)
                    values.push_back(word);
            } else {
                values.push_back(SampleValue(option.value, pem.Path()));
            }
            ASSERT_FALSE(values.empty() || (!option.value.empty() && values[0].empty()))
                << "no sample value for " << option.value;
            for (const std::string& value : values) {
                for (const std::string& spelling : {option.name, option.oldName}) {
                    if (spelling.empty())
                        continue;
                    Args args = Around(command, option.name);
                    args.push_back(spelling);
                    if (!value.empty())
                        args.push_back(value);
                    SCOPED_TRACE(Joined(args));
                    const CliRequest request = ParseCli(args);
                    EXPECT_EQ(request.action, CliRequest::Action::Run) << request.text;
                    EXPECT_EQ(request.notes.size(), spelling == option.oldName ? 1u : 0u);
                }
            }
            if (!option.oldName.empty())
                taken.insert(option.oldName);
        }
        const std::string help = CliHelp(command.command);
        EXPECT_EQ(HelpedOptions(help), names);
        // The one exit-status rule, in every command's help.
        EXPECT_NE(help.find("Exit status, the same for every command: 0 every sensor asked for "
                            "answered"),
                  std::string::npos);
        EXPECT_EQ(ManualOptions(page, command.name), names);
        // Old spellings are taken, never shown.
        for (const std::string& name : everyName) {
            if (taken.contains(name))
                continue;
            Args args = Around(command, "");
            args.insert(args.end(), {name, "3"});
            SCOPED_TRACE(Joined(args));
            const CliRequest request = ParseCli(args);
            EXPECT_EQ(request.action, CliRequest::Action::Error);
            EXPECT_NE(request.text.find("unknown option '" + name + "' for " + command.name),
                      std::string::npos)
                << request.text;
        }
    }
}

TEST(CliOptions, HelpForTheProgramAndEachCommand) {
    for (const Args& args : {Args{"--help"}, Args{"help"}, Args{"-h"}}) {
        const CliRequest help = ParseCli(args);
        EXPECT_EQ(help.action, CliRequest::Action::Help);
        EXPECT_EQ(help.text.rfind("Usage: px95r72-cli COMMAND [options]\n", 0), 0u);
        for (const char* command : {"ports", "read", "watch", "write", "address", "set-address",
                                    "scan", "profile", "report"})
            EXPECT_NE(help.text.find(std::string("\n  ") + command + " "), std::string::npos)
                << command;
        EXPECT_NE(help.text.find("\nExit status, the same for every command: 0 every sensor "
                                 "asked for answered"),
                  std::string::npos);
    }
    const CliRequest write = ParseCli({"write", "--help"});
    EXPECT_EQ(write.action, CliRequest::Action::Help);
    EXPECT_EQ(write.text.rfind("Usage: px95r72-cli write NAME VALUE [options]\n", 0), 0u);
    EXPECT_NE(write.text.find("--no-verify"), std::string::npos);
    EXPECT_EQ(ParseCli({"help", "scan"}).text, ParseCli({"scan", "--help"}).text);
    // Help wins over what is wrong around it, as a user asking for it expects.
    EXPECT_EQ(ParseCli({"write", "gain", "--help"}).action, CliRequest::Action::Help);

    const CliRequest version = ParseCli({"--version"});
    EXPECT_EQ(version.action, CliRequest::Action::Version);
    EXPECT_EQ(version.text.rfind("px95r72-cli ", 0), 0u);
}

} // namespace
