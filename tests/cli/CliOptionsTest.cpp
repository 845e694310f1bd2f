// px95r72-cli's command line: what it accepts, and the English message for what it refuses.

#include "cli/CliOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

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
                  "7", "--count", "3", "--format", "json", "--reply-timeout", "250"});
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

    const CliRequest fleet = ParseCli({"watch", "--address", "9,1,2,5-7,6"});
    ASSERT_EQ(fleet.action, CliRequest::Action::Run) << fleet.text;
    EXPECT_EQ(fleet.addresses, (std::vector<int>{1, 2, 5, 6, 7, 9}));
    EXPECT_EQ(fleet.address, 1);
    EXPECT_EQ(ParseCli({"watch", "--address", "250"}).addresses, (std::vector<int>{250}));

    const CliRequest plain = ParseCli({"watch", "--mqtt", "mqtt://broker.lan"});
    ASSERT_EQ(plain.action, CliRequest::Action::Run) << plain.text;
    ASSERT_TRUE(plain.mqtt);
    EXPECT_EQ(plain.mqtt->broker, (BrokerUrl{"broker.lan", 1883, false}));
    EXPECT_EQ(plain.mqtt->gateway, DefaultGateway());
    EXPECT_EQ(plain.mqtt->prefix, "px95r72");
    EXPECT_EQ(plain.mqtt->queueBound, kDefaultQueueBound);
    EXPECT_FALSE(plain.mqtt->haDiscovery);
    EXPECT_EQ(plain.mqtt->user, "");
    EXPECT_EQ(plain.mqtt->password, "");

    const CliRequest all =
        ParseCli({"watch", "--mqtt-user", "gw", "--mqtt=mqtts://[::1]:8884", "--mqtt-ca",
                  "/etc/ca.pem", "--mqtt-gateway", "hall-2", "--mqtt-prefix", "site1/light",
                  "--mqtt-queue", "3600", "--ha-discovery"});
    ASSERT_EQ(all.action, CliRequest::Action::Run) << all.text;
    ASSERT_TRUE(all.mqtt);
    EXPECT_EQ(all.mqtt->broker, (BrokerUrl{"::1", 8884, true}));
    EXPECT_EQ(all.mqtt->caFile, "/etc/ca.pem");
    EXPECT_EQ(all.mqtt->user, "gw");
    EXPECT_EQ(all.mqtt->gateway, "hall-2");
    EXPECT_EQ(all.mqtt->prefix, "site1/light");
    EXPECT_EQ(all.mqtt->queueBound, 3600u);
    EXPECT_TRUE(all.mqtt->haDiscovery);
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
        {{"read", "--start", "8", "--count", "3"}, "reads past the last register, 9"},
        {{"read", "--count", "11"}, "--count takes 1 to 10 registers, not '11'"},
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
        {{"watch", "--address", "1,0"}, "--address takes addresses from 1 to 250, one or a list"},
        {{"watch", "--address", "5-2"}, "not '5-2'"},
        {{"watch", "--address", "1,,2"}, "not '1,,2'"},
        {{"watch", "--address", "3-251"}, "not '3-251'"},
        {{"read", "--address", "1,2"}, "--address takes a whole number from 1 to 250"},
        {{"watch", "--mqtt", "http://broker"}, "--mqtt takes mqtt://HOST[:PORT] or mqtts://"},
        {{"watch", "--mqtt", "mqtt://user:secret@broker"}, "(no user or path)"},
        {{"watch", "--mqtt-user", "gw"}, "the MQTT options need --mqtt URL, the broker"},
        {{"watch", "--ha-discovery"}, "the MQTT options need --mqtt URL"},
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
        std::string joined;
        for (const std::string& a : c.args)
            joined += a + " ";
        SCOPED_TRACE(joined);
        const CliRequest request = ParseCli(c.args);
        EXPECT_EQ(request.action, CliRequest::Action::Error);
        EXPECT_NE(request.text.find(c.message), std::string::npos) << request.text;
        EXPECT_EQ(request.text.back(), '\n');
    }
}

TEST(CliOptions, HelpForTheProgramAndEachCommand) {
    for (const Args& args : {Args{"--help"}, Args{"help"}, Args{"-h"}}) {
        const CliRequest help = ParseCli(args);
        EXPECT_EQ(help.action, CliRequest::Action::Help);
        EXPECT_EQ(help.text.rfind("Usage: px95r72-cli COMMAND [options]\n", 0), 0u);
        for (const char* command :
             {"ports", "read", "watch", "write", "address", "set-address", "scan"})
            EXPECT_NE(help.text.find(std::string("\n  ") + command + " "), std::string::npos)
                << command;
        EXPECT_NE(help.text.find("Exit status: 0 done; 1"), std::string::npos);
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
