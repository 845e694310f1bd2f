// The systemd unit the package installs, px95r72-watch@.service: systemd's own check of it, and
// its command line expanded from a conf file as systemd expands it, run against the simulator
// and a broker that takes logins only. systemd itself does not run here: the expansion below
// follows its rules for EnvironmentFile= and ExecStart= as far as the unit and the conf use them.

#include "Broker.h"
#include "Companion.h"
#include "Subscriber.h"

#include "cli/CliOptions.h"
#include "cli/CliRunner.h"
#include "mqtt/MqttTopics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/wait.h>

namespace {

std::string FileText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// The values of `key=` in the unit, in order.
std::vector<std::string> Setting(const std::string& unit, const std::string& key) {
    std::vector<std::string> values;
    std::istringstream in(unit);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + "=", 0) == 0)
            values.push_back(line.substr(key.size() + 1));
    return values;
}

// An environment file as systemd reads it: NAME=VALUE lines, comments after '#' or ';' at the
// start of a line, a value in double or single quotes taken without them.
std::map<std::string, std::string> EnvironmentFile(const std::string& text) {
    std::map<std::string, std::string> variables;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#' || line[first] == ';')
            continue;
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        std::string value = line.substr(equals + 1);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        variables[line.substr(first, equals - first)] = value;
    }
    return variables;
}

// ExecStart= as systemd expands it: "$NAME" alone in a word becomes the variable's words (split
// at blanks), "${NAME}" one word with the value.
std::vector<std::string> ExecStart(const std::string& line,
                                   const std::map<std::string, std::string>& variables) {
    std::vector<std::string> argv;
    for (const std::string& word : Words(line)) {
        if (word.size() > 3 && word.rfind("${", 0) == 0 && word.back() == '}') {
            argv.push_back(variables.at(word.substr(2, word.size() - 3)));
        } else if (word.size() > 1 && word.front() == '$') {
            for (const std::string& part : Words(variables.at(word.substr(1))))
                argv.push_back(part);
        } else {
            argv.push_back(word);
        }
    }
    return argv;
}

const std::string kUnit = PX_WATCH_UNIT;
const std::string kExample = PX_WATCH_CONF_EXAMPLE;

TEST(ServiceUnit, SystemdFindsNothingWrongWithIt) {
    const std::string analyze = "/usr/bin/systemd-analyze";
    ASSERT_TRUE(std::filesystem::exists(analyze)) << "scripts/setup.sh installs systemd";
    // An instance of the template, its command the one built here (systemd checks that it is
    // there and can be run).
    const std::string dir = TempPath("unit");
    std::filesystem::create_directories(dir);
    std::string unit = FileText(kUnit);
    const auto command = unit.find("/usr/bin/px95r72-cli");
    ASSERT_NE(command, std::string::npos);
    unit.replace(command, std::strlen("/usr/bin/px95r72-cli"), CliBinary());
    const std::string instance = dir + "/px95r72-watch@ttyUSB0.service";
    std::ofstream(instance) << unit;

    // The manual page is not installed here; every other check runs.
    ChildProcess verify({analyze, "verify", "--man=no", instance}, true);
    const std::string report = verify.ReadToEnd(30s);
    const auto status = verify.WaitExit(10s);
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << report;
    // It reports unknown keys and values it cannot parse, and still exits 0.
    EXPECT_EQ(report, "");
}

TEST(ServiceUnit, RunsWatchWithTheOptionsOfItsConfFile) {
    const std::string unit = FileText(kUnit);
    ASSERT_EQ(Setting(unit, "EnvironmentFile"), (std::vector<std::string>{"/etc/px95r72/%i.conf"}));
    const auto exec = Setting(unit, "ExecStart");
    ASSERT_EQ(exec.size(), 1u);
    // A usage error and a refused login end the service rather than restart it again and again.
    const auto prevent = Words(Setting(unit, "RestartPreventExitStatus").at(0));
    for (const int status : {kCliUsageStatus, kCliBrokerRefused})
        EXPECT_NE(std::find(prevent.begin(), prevent.end(), std::to_string(status)), prevent.end())
            << status;

    // /etc/px95r72/hall.conf as the README sets one up, for three sensors of a simulated bus and
    // a broker that takes a login only.
    RunningSim bus({"--paced", "--lux", "12345", "--address", "1-3"});
    ASSERT_FALSE(bus.device.empty());
    Broker broker({.user = "gateway", .password = "right"});
    ASSERT_TRUE(broker.Start()) << broker.Log();
    const MqttTopics topics("px95r72", "hall");
    Subscriber subscriber(broker.Port(), {"px95r72/hall/#"}, {}, "gateway", "right");
    ASSERT_TRUE(subscriber.WaitSubscribed());
    const auto variables =
        EnvironmentFile("# the sensors of the hall\n"
                        "PX95R72_WATCH_OPTIONS=\"--port " +
                        bus.device + " --address 1-3 --interval 200 --mqtt " + broker.Url() +
                        " --mqtt-user gateway --mqtt-gateway hall --ha-discovery\"\n"
                        "PX95R72_MQTT_PASSWORD=right\n");

    std::vector<std::string> argv = ExecStart(exec[0], variables);
    ASSERT_EQ(argv.at(0), "/usr/bin/px95r72-cli");
    EXPECT_EQ(argv.at(1), "watch");
    std::vector<std::string> environment;
    for (const auto& [name, value] : variables)
        environment.push_back(name + "=" + value);
    Companion service(std::vector<std::string>(argv.begin() + 1, argv.end()), environment);

    ASSERT_TRUE(subscriber.WaitFor([&](const auto& m) {
        for (const std::uint8_t address : {1, 2, 3})
            if (OnTopic(m, topics.State(address)).size() < 2 ||
                OnTopic(m, topics.Availability(address)).empty())
                return false;
        return !OnTopic(m, topics.Status()).empty();
    })) << service.Err();
    EXPECT_EQ(subscriber.On(topics.Status()).back().payload, "online");

    // systemctl stop: SIGTERM, a clean end, "offline".
    service.Process().Signal(SIGTERM);
    EXPECT_EQ(service.Status(), 0) << service.Err();
    EXPECT_TRUE(subscriber.WaitFor([&](const auto& m) {
        return OnTopic(m, topics.Status()).back().payload == "offline";
    })) << service.Err();
}

TEST(ServiceUnit, TheExampleConfIsAWatchCommandLine) {
    const auto variables = EnvironmentFile(FileText(kExample));
    const auto exec = Setting(FileText(kUnit), "ExecStart");
    ASSERT_EQ(exec.size(), 1u);
    const std::vector<std::string> argv = ExecStart(exec[0], variables);
    const CliRequest request = ParseCli(std::vector<std::string>(argv.begin() + 1, argv.end()));
    ASSERT_EQ(request.action, CliRequest::Action::Run) << request.text;
    EXPECT_EQ(request.command, CliCommand::Watch);
    EXPECT_EQ(request.port, "/dev/ttyUSB0");
    EXPECT_EQ(request.addresses, (std::vector<int>{1, 2, 3, 4, 5}));
    ASSERT_TRUE(request.mqtt);
    EXPECT_TRUE(request.mqtt->haDiscovery);
    // The password is commented out, and never an option.
    EXPECT_EQ(variables.count("PX95R72_MQTT_PASSWORD"), 0u);
}

} // namespace
