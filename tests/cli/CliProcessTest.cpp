// px95r72-cli as a process against the simulated sensor on a pseudo-terminal (paced, as a real
// line is) or behind TCP: what it prints, how it exits, and what it does to the sensor.

#include "FullDisk.h"
#include "Pty.h"
#include "SimTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::string CliBinary() { return BuiltBinary("PX95R72_CLI", "px95r72-cli"); }

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The command as a process: standard output through a pipe (or to `out`), standard error into a
// file.
class Cli {
public:
    explicit Cli(const std::vector<std::string>& args, const std::string& out = {})
        : m_err(TempPath("cli-err")), m_process([&] {
              std::vector<std::string> argv{
                  "/bin/sh", "-c",
                  out.empty() ? "f=$1; shift; exec \"$@\" 2>\"$f\""
                              : "f=$1; o=$2; shift 2; exec \"$@\" 2>\"$f\" >\"$o\"",
                  "sh", m_err};
              if (!out.empty())
                  argv.push_back(out);
              argv.push_back(CliBinary());
              argv.insert(argv.end(), args.begin(), args.end());
              return argv;
          }()) {}
    ~Cli() { std::remove(m_err.c_str()); }

    ChildProcess& Process() { return m_process; }
    // Waits for the end; the exit status, -1 when it did not end normally within `wait`.
    int Status(std::chrono::milliseconds wait = 20s) {
        m_out += m_process.ReadToEnd(wait);
        const auto status = m_process.WaitExit(wait);
        return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    }
    const std::string& Out() const { return m_out; }
    std::string Err() const { return FileText(m_err); }

private:
    std::string m_err;
    ChildProcess m_process;
    std::string m_out;
};

struct Result {
    int status;
    std::string out;
    std::string err;
};

Result RunCli(const std::vector<std::string>& args, const std::string& out = {}) {
    Cli cli(args, out);
    Result result;
    result.status = cli.Status();
    result.out = cli.Out();
    result.err = cli.Err();
    return result;
}

// A simulated sensor with the illuminance fixed at 12345 and its state in a file.
class Sensor {
public:
    explicit Sensor(std::vector<std::string> args = {}) : m_state(TempPath("cli-state")) {
        args.insert(args.end(), {"--paced", "--lux", "12345", "--state-file", m_state});
        m_sim = std::make_unique<RunningSim>(args);
    }
    ~Sensor() {
        m_sim.reset(); // killed by its pid
        std::remove(m_state.c_str());
    }
    const std::string& Device() const { return m_sim->device; }
    std::optional<SimState> State() const { return ReadStateFile(m_state); }
    // The simulator's log lines that come within `wait`: one per frame it received.
    std::vector<std::string> Log(std::chrono::milliseconds wait = 300ms) {
        std::vector<std::string> lines;
        while (auto line = m_sim->process.ReadLine(wait))
            lines.push_back(*line);
        return lines;
    }

private:
    std::string m_state;
    std::unique_ptr<RunningSim> m_sim;
};

const std::vector<long> kRegisters{12345, 466, 10000, 0, 20000, 813, 4065, 0, 30000, 1};
const std::vector<std::string> kShown{"1234.5", "04.66", "10000", "0",     "20000",
                                      "813",    "4065",  "0",     "30000", "1"};
const std::vector<std::string> kNames{"illuminance", "current",      "range",  "offset",
                                      "unused",      "da-min",       "da-max", "display-min",
                                      "display-max", "decimal-point"};

TEST(CliProcess, ReadPrintsTheSimulatorsRegistersInEachFormat) {
    Sensor sensor;
    ASSERT_FALSE(sensor.Device().empty());
    ASSERT_EQ(sensor.State()->registers, kRegisters);

    const Result table = RunCli({"read", "--port", sensor.Device()});
    ASSERT_EQ(table.status, 0) << table.err;
    const auto rows = Lines(table.out);
    ASSERT_EQ(rows.size(), 11u) << table.out;
    for (std::size_t r = 0; r < 10; ++r) {
        std::istringstream row(rows[r + 1]);
        std::string number, name, value;
        row >> number >> name >> value;
        EXPECT_EQ(number, std::to_string(r));
        EXPECT_EQ(name, kNames[r]);
        EXPECT_EQ(value, kShown[r]);
    }

    const Result csv = RunCli({"read", "--port", sensor.Device(), "--format", "csv"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    const auto lines = Lines(csv.out);
    ASSERT_EQ(lines.size(), 11u) << csv.out;
    EXPECT_EQ(lines[0], "register,name,raw,value,unit\r");
    for (std::size_t r = 0; r < 10; ++r)
        EXPECT_EQ(lines[r + 1].substr(0, lines[r + 1].rfind(',')),
                  std::to_string(r) + "," + kNames[r] + "," + std::to_string(kRegisters[r]) + "," +
                      kShown[r]);
    EXPECT_EQ(lines[1], "0,illuminance,12345,1234.5,lx\r");

    const Result json = RunCli({"read", "--port", sensor.Device(), "--format", "json"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_TRUE(std::regex_match(
        json.out,
        std::regex(
            R"(\{"time":"[^"]+","address":1,"illuminance_lx":1234\.5,"current_ma":4\.66,)"
            R"("first_register":0,"registers":\[12345,466,10000,0,20000,813,4065,0,30000,1\],)"
            R"("range":10000,"offset":0,"unused":20000,"da_min":813,"da_max":4065,)"
            R"("display_min":0,"display_max":30000,"decimal_point":1\}\n)")))
        << json.out;

    // 起始地址 and 数据长度: registers 7 to 9 only.
    const Result some = RunCli(
        {"read", "--port", sensor.Device(), "--start", "7", "--registers", "3", "--format", "csv"});
    EXPECT_EQ(some.out, "register,name,raw,value,unit\r\n7,display-min,0,0,\r\n"
                        "8,display-max,30000,30000,\r\n9,decimal-point,1,1,\r\n");
    EXPECT_EQ(sensor.Log().size(), 4u) << "one poll for each read";
}

TEST(CliProcess, WatchPrintsOneRecordingLinePerReply) {
    Sensor sensor;
    // An interval the line keeps up with even on a busy machine (an exchange takes about 48 ms):
    // the summary then says nothing about the period.
    const Result watch = RunCli({"watch", "--port", sensor.Device(), "--count", "5", "--interval",
                                 "150", "--format", "csv"});
    ASSERT_EQ(watch.status, 0) << watch.err;
    const std::regex line(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d,1,1234\.5,04\.66,)"
                          R"(12345 466 10000 0 20000 813 4065 0 30000 1\r)");
    const auto lines = Lines(watch.out);
    ASSERT_EQ(lines.size(), 6u) << watch.out;
    EXPECT_EQ(lines[0], "time,address,illuminance_lx,current_ma,registers\r");
    for (std::size_t i = 1; i < lines.size(); ++i)
        EXPECT_TRUE(std::regex_match(lines[i], line)) << lines[i];
    EXPECT_EQ(watch.err, "px95r72-cli: polls 5, decoded 5, rejected 0, timed out 0\n");

    // JSON lines, one object a line.
    const Result json = RunCli({"watch", "--port", sensor.Device(), "--count", "2", "--interval",
                                "50", "--format", "json"});
    ASSERT_EQ(json.status, 0) << json.err;
    for (const std::string& l : Lines(json.out))
        EXPECT_TRUE(std::regex_match(
            l, std::regex(R"(\{"time":"[^"]+","address":1,.*"decimal_point":1\})")))
            << l;
    EXPECT_EQ(Lines(json.out).size(), 2u);
}

TEST(CliProcess, WatchAppendsToAFileAsTheRecordingDoes) {
    Sensor sensor;
    const std::string file = TempPath("cli-watch") + ".csv";
    for (int run = 0; run < 2; ++run) {
        const Result watch = RunCli({"watch", "--port", sensor.Device(), "--count", "2",
                                     "--interval", "50", "--output", file});
        ASSERT_EQ(watch.status, 0) << watch.err;
        EXPECT_EQ(watch.out, "");
    }
    const std::string text = FileText(file);
    std::remove(file.c_str());
    // The header once, in the companion's English, then four whole lines.
    ASSERT_EQ(text.rfind("time,address,illuminance_lx,current_ma,registers\r\n", 0), 0u) << text;
    const auto lines = Lines(text);
    ASSERT_EQ(lines.size(), 5u) << text;
    for (std::size_t i = 1; i < lines.size(); ++i)
        EXPECT_NE(lines[i].find(",1,1234.5,04.66,12345 466 "), std::string::npos) << lines[i];
}

TEST(CliProcess, WatchStopsOnCtrlCWithItsSummary) {
    Sensor sensor;
    Cli watch({"watch", "--port", sensor.Device(), "--interval", "150"});
    ASSERT_TRUE(watch.Process().ReadLine(10s)) << "a first line";
    ASSERT_TRUE(watch.Process().ReadLine(10s)) << "a second line";
    watch.Process().Signal(SIGINT);
    EXPECT_EQ(watch.Status(), 0) << watch.Err();
    EXPECT_TRUE(std::regex_match(
        watch.Err(),
        std::regex(R"(px95r72-cli: polls (\d+), decoded \1, rejected 0, timed out 0\n)")))
        << watch.Err();
}

TEST(CliProcess, WriteChangesTheParameterAndReadsItBack) {
    Sensor sensor;
    const Result write = RunCli({"write", "display-max", "25000", "--port", sensor.Device()});
    ASSERT_EQ(write.status, 0) << write.err;
    EXPECT_EQ(write.out, "display-max 25000 written to address 1 and read back\n");
    EXPECT_EQ(sensor.State()->registers[8], 25000);
    const auto log = sensor.Log();
    ASSERT_EQ(log.size(), 3u); // the write, the state line after it, the read-back
    EXPECT_EQ(log[0].rfind("rx 01 06 0A 07 61 A8", 0), 0u) << log[0];
    EXPECT_EQ(log[2].rfind("rx 01 03 00 08 00 01", 0), 0u) << log[2];
}

// A value out of range, and a write or an address change to 250 (which every sensor answers and
// carries out) without --all-sensors: exit 2, and nothing reaches the line.
TEST(CliProcess, AValueOutOfRangeExitsTwoAndSendsNothing) {
    Sensor sensor;
    for (const auto& args :
         {std::vector<std::string>{"write", "display-max", "70000"},
          std::vector<std::string>{"write", "da-min", "600"},
          std::vector<std::string>{"write", "decimal-point", "two"},
          std::vector<std::string>{"write", "display-max", "25000", "--address", "250"},
          std::vector<std::string>{"set-address", "7", "--yes", "--address", "250"}}) {
        std::vector<std::string> withPort = args;
        withPort.insert(withPort.end(), {"--port", sensor.Device()});
        const Result write = RunCli(withPort);
        EXPECT_EQ(write.status, 2) << write.err;
        EXPECT_EQ(write.out, "");
        EXPECT_NE(write.err.find("Try 'px95r72-cli " + args[0] + " --help'"), std::string::npos);
    }
    EXPECT_TRUE(sensor.Log().empty()) << "nothing reached the sensor";
    EXPECT_EQ(sensor.State()->registers, kRegisters);
}

// A file of the test's own, removed at the end.
struct TextFile {
    explicit TextFile(const std::string& text = {}) : path(TempPath("cli-profile")) {
        if (!text.empty())
            WriteFileWhole(path, text);
    }
    ~TextFile() { std::remove(path.c_str()); }
    std::string path;
};

// The parameters of a state: registers 2 to 9.
std::vector<long> Parameters(const SimState& state) {
    return {state.registers.begin() + 2, state.registers.end()};
}

// A profile saved from one sensor and applied to another makes the second's parameters the
// first's; applied again, there is nothing left to write.
TEST(CliProcess, AProfileSavedFromOneSensorMakesAnotherAlike) {
    Sensor from;
    Sensor to;
    for (const auto& [name, value] :
         {std::pair{"range", "12000"}, std::pair{"display-max", "25000"},
          std::pair{"decimal-point", "2"}})
        ASSERT_EQ(RunCli({"write", name, value, "--port", from.Device()}).status, 0);
    TextFile profile;
    const Result save = RunCli({"profile", "save", profile.path, "--port", from.Device()});
    ASSERT_EQ(save.status, 0) << save.err;
    EXPECT_EQ(save.out, "the parameters of address 1 saved to " + profile.path + "\n");
    const std::vector<std::string> lines = Lines(FileText(profile.path));
    ASSERT_EQ(lines.size(), 10u); // two comment lines, then the eight parameters
    EXPECT_EQ(lines[0].rfind("# PX95R72 parameter profile", 0), 0u);
    EXPECT_EQ(lines[2], "range = 12000           # 量程系数");
    EXPECT_EQ(lines[9], "decimal-point = 2       # 小数点");
    from.Log();
    to.Log();

    const Result apply = RunCli({"profile", "apply", profile.path, "--port", to.Device()});
    ASSERT_EQ(apply.status, 0) << apply.err;
    EXPECT_EQ(apply.out,
              "address 1: applied range 12000, display-max 25000, decimal-point 2 (read back)\n");
    EXPECT_EQ(Parameters(*to.State()), Parameters(*from.State()));
    // The parameters read, then for each of the three a write (and its state line) and a read.
    const auto log = to.Log();
    ASSERT_EQ(log.size(), 10u);
    EXPECT_EQ(log[0].rfind("rx 01 03 00 02 00 08", 0), 0u) << log[0];
    EXPECT_EQ(log[1].rfind("rx 01 06 0A 01 2E E0", 0), 0u) << log[1];
    EXPECT_EQ(log[3].rfind("rx 01 03 00 02 00 01", 0), 0u) << log[3];

    const Result again = RunCli({"profile", "apply", profile.path, "--port", to.Device()});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "address 1: already so\n");
    EXPECT_EQ(to.Log().size(), 1u) << "only the parameters were read";
    // --all-parameters writes what is already so as well.
    const Result all =
        RunCli({"profile", "apply", profile.path, "--all-parameters", "--port", to.Device()});
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_NE(all.out.find("applied range 12000, offset 0, unused 20000, da-min 813"),
              std::string::npos)
        << all.out;
}

// A profile that names no parameter, a value outside its row's range or a name twice: exit 2,
// one message with the line, and nothing reaches the line.
TEST(CliProcess, ABadProfileIsRefusedWithItsLineAndNothingSent) {
    Sensor sensor;
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"range = 12000\ngain = 3\n",
         ":2: unknown parameter 'gain': one of range, offset, unused, da-min, da-max, display-min, "
         "display-max, decimal-point"},
        {"# hall\nrange = 12000\nda-max = 4096\n", ":3: da-max takes 4000 to 4095, not 4096"},
        {"range = 12000\noffset = 5\nrange = 13000\n",
         ":3: range is given a second time (first on line 1)"},
        // What the line holds is shown escaped: the message is one whole line, on to its end.
        {std::string("range = 12000\0\n", 15),
         R"(:1: the value of range, '12000\x00', is not a whole number)"},
        {"range = 12000\n\x1b[2J\rdisplay-max = 1\n",
         R"(:2: unknown parameter '\x1b[2J\rdisplay-max': one of range, offset, unused, da-min, )"
         "da-max, display-min, display-max, decimal-point"},
    };
    for (const auto& c : cases) {
        TextFile profile(c.text);
        const Result apply = RunCli({"profile", "apply", profile.path, "--port", sensor.Device()});
        EXPECT_EQ(apply.status, 2) << c.text;
        EXPECT_EQ(apply.out, "");
        EXPECT_EQ(apply.err, "px95r72-cli: " + profile.path + c.message + "; nothing was sent\n");
    }
    const Result missing =
        RunCli({"profile", "apply", "/nonexistent/hall.txt", "--port", sensor.Device()});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("cannot read /nonexistent/hall.txt"), std::string::npos);
    EXPECT_TRUE(sensor.Log().empty()) << "nothing reached the sensor";
    EXPECT_EQ(sensor.State()->registers, kRegisters);
}

// A file of 100 MB (sparse: it takes no room) or a device that never ends is no profile: refused
// by its size, or after 64 KiB of it, and never read whole into memory.
TEST(CliProcess, AFileLargerThanAProfileIsRefusedUnread) {
    Sensor sensor;
    TextFile huge;
    {
        std::ofstream(huge.path).flush();
        ASSERT_EQ(::truncate(huge.path.c_str(), 100'000'000), 0);
    }
    for (const std::string& file : {huge.path, std::string("/dev/zero")}) {
        const Result apply = RunCli({"profile", "apply", file, "--port", sensor.Device()});
        EXPECT_EQ(apply.status, 2) << apply.err;
        EXPECT_EQ(apply.out, "");
        EXPECT_EQ(apply.err, "px95r72-cli: " + file +
                                 ": larger than 64 KiB (65536 bytes), which no profile is; nothing "
                                 "was sent\n");
    }
    EXPECT_TRUE(sensor.Log().empty()) << "nothing reached the sensor";
}

// Three sensors on one line, the second muted (off the line, as a sensor that has lost power):
// the other two are set, the second is reported with the reason, and the status says one failed.
TEST(CliProcess, ProfileApplyGoesOnPastASensorThatFails) {
    const std::string states = TempPath("cli-states");
    const std::string mute = TempPath("cli-mute");
    Cleanup removeStates{states};
    Cleanup removeMute{mute};
    WriteFileWhole(mute, "2\n");
    RunningSim bus({"--paced", "--address", "1-3", "--state-file", states, "--mute-file", mute});
    ASSERT_FALSE(bus.device.empty());
    TextFile profile("display-max = 25000\ndecimal-point = 2\n");

    const Result apply =
        RunCli({"profile", "apply", profile.path, "--addresses", "1-3", "--port", bus.device});
    EXPECT_EQ(apply.status, 1) << apply.err;
    EXPECT_EQ(apply.out, "address 1: applied display-max 25000, decimal-point 2 (read back)\n"
                         "address 2: failed: reading its parameters: no reply (timeout)\n"
                         "address 3: applied display-max 25000, decimal-point 2 (read back)\n");
    const auto after = ReadStates(states);
    ASSERT_TRUE(after && after->size() == 3u);
    for (const SimState& state : *after) {
        const bool set = state.address != 2;
        EXPECT_EQ(state.registers[8], set ? 25000 : 30000) << state.address;
        EXPECT_EQ(state.registers[9], set ? 2 : 1) << state.address;
    }
}

// The sensor goes silent after taking a write whose echo is lost: the line says what each
// parameter came to. The first was applied, the one already so was left, the one whose echo was
// lost may have been taken (the sensor holds it), and the last was not sent at all.
TEST(CliProcess, ProfileApplySaysWhatEachParameterCameToWhenTheSensorFallsSilent) {
    // The replies are counted: 1 the parameters read, 2 and 3 the echo and read-back of range,
    // 4 the echo of display-max, dropped.
    Sensor sensor({"--drop", "4"});
    TextFile profile("range = 12000\noffset = 0\ndisplay-max = 25000\ndecimal-point = 2\n");
    const Result apply = RunCli({"profile", "apply", profile.path, "--port", sensor.Device()});
    EXPECT_EQ(apply.status, 1) << apply.err;
    EXPECT_EQ(apply.out, "address 1: failed: display-max 25000: no reply (timeout), may have been "
                         "taken: read it back; not sent: decimal-point 2 (applied: range 12000; "
                         "already so: offset 0)\n");
    const std::vector<long> held = sensor.State()->registers;
    EXPECT_EQ(held[2], 12000);
    EXPECT_EQ(held[8], 25000) << "the write whose echo was lost was carried out";
    EXPECT_EQ(held[9], 1) << "decimal-point was not sent";
    for (const std::string& line : sensor.Log())
        EXPECT_EQ(line.find("rx 01 06 0A 08"), std::string::npos) << line;
}

// report reads each sensor once: the JSON parses, the CSV has a line for each, the HTML is a
// well-formed page with the values in its table; a sensor that does not answer is listed.
TEST(CliProcess, ReportListsEachSensorInEachFormat) {
    const std::string states = TempPath("cli-states");
    Cleanup removeStates{states};
    RunningSim bus({"--paced", "--lux", "12345", "--address", "1,2", "--state-file", states});
    ASSERT_FALSE(bus.device.empty());
    // Sensor 2 reads 100 lx more than sensor 1 (the simulator's rule for several sensors).
    const std::vector<std::string> args{"report", "--addresses", "1,2", "--port", bus.device};

    auto csv = RunCli(args);
    ASSERT_EQ(csv.status, 0) << csv.err;
    const auto rows = Lines(csv.out);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], "time,address,baud,range,offset,unused,da_min,da_max,display_min,"
                       "display_max,decimal_point,illuminance_lx,current_ma,status,tool\r");
    EXPECT_TRUE(std::regex_match(
        rows[1],
        std::regex(
            R"(\S+,1,9600,10000,0,20000,813,4065,0,30000,1,1234\.5,04\.66,ok,px95r72-cli \S+\r)")))
        << rows[1];
    EXPECT_TRUE(std::regex_match(rows[2], std::regex(R"(\S+,2,9600,.*,1244\.5,04\.66,ok,.*\r)")))
        << rows[2];

    std::vector<std::string> withFormat = args;
    withFormat.insert(withFormat.end(), {"--format", "json"});
    const Result json = RunCli(withFormat);
    ASSERT_EQ(json.status, 0) << json.err;
    QJsonParseError error{};
    const QJsonObject root =
        QJsonDocument::fromJson(QByteArray::fromStdString(json.out), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.out;
    EXPECT_EQ(root["tool"].toString().toStdString().rfind("px95r72-cli ", 0), 0u);
    EXPECT_EQ(root["baud"].toInt(), 9600);
    const QJsonArray sensors = root["sensors"].toArray();
    ASSERT_EQ(sensors.size(), 2);
    EXPECT_EQ(sensors[1].toObject()["address"].toInt(), 2);
    EXPECT_DOUBLE_EQ(sensors[1].toObject()["illuminance_lx"].toDouble(), 1244.5);
    EXPECT_EQ(sensors[0].toObject()["display_max"].toInt(), 30000);
    EXPECT_EQ(sensors[0].toObject()["status"].toString(), "ok");

    // Sensor 3 is not on the line: listed with the reason, and the status says so.
    const Result html =
        RunCli({"report", "--addresses", "1,3", "--format", "html", "--port", bus.device});
    EXPECT_EQ(html.status, 1);
    EXPECT_NE(html.err.find("address 3 at 9600 baud on " + bus.device + ": no reply (timeout)"),
              std::string::npos)
        << html.err;
    QXmlStreamReader xml(QByteArray::fromStdString(html.out));
    std::vector<std::vector<std::string>> cells;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("tr"))
            cells.emplace_back();
        else if (xml.isStartElement() && xml.name() == QLatin1String("td"))
            cells.back().push_back(xml.readElementText().toStdString());
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString() << "\n" << html.out;
    ASSERT_EQ(cells.size(), 3u); // the header row has no cells of data
    EXPECT_EQ(cells[1],
              (std::vector<std::string>{"1", "1234.5", "04.66", "10000", "0", "20000", "813",
                                        "4065", "0", "30000", "1", cells[1][11], "ok"}));
    EXPECT_EQ(cells[2].front(), "3");
    EXPECT_EQ(cells[2].back(), "no reply (timeout)");
}

TEST(CliProcess, SetAddressMovesTheSensorAndItAnswersThere) {
    Sensor sensor;
    const Result refused = RunCli({"set-address", "17", "--port", sensor.Device()});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(sensor.State()->address, 1);

    const Result moved = RunCli({"set-address", "17", "--yes", "--port", sensor.Device()});
    ASSERT_EQ(moved.status, 0) << moved.err;
    EXPECT_EQ(moved.out, "address 1 changed to 17\n");
    EXPECT_EQ(sensor.State()->address, 17);
    EXPECT_EQ(RunCli({"read", "--address", "17", "--port", sensor.Device()}).status, 0);

    const Result address = RunCli({"address", "--port", sensor.Device()});
    EXPECT_EQ(address.status, 0) << address.err;
    EXPECT_EQ(address.out, "17\n");
    EXPECT_NE(address.err.find("warning: the address read asks address 250"), std::string::npos);
}

// The new address is asked first: a device that answers there would share it with the sensor,
// so the sensor being moved is sent nothing and keeps its address.
TEST(CliProcess, SetAddressRefusesAnAddressADeviceAnswersAt) {
    Sensor sensors({"--address", "3,17"});
    const Result taken =
        RunCli({"set-address", "17", "--address", "3", "--yes", "--port", sensors.Device()});
    EXPECT_EQ(taken.status, 1);
    EXPECT_EQ(taken.out, "");
    EXPECT_NE(taken.err.find("address 17 is taken: a device answers there (it answered a read "
                             "of register 0); nothing was sent to the sensor at address 3, which "
                             "keeps its address"),
              std::string::npos)
        << taken.err;
    const auto log = sensors.Log();
    ASSERT_EQ(log.size(), 1u) << "the read of the new address, and nothing else";
    EXPECT_EQ(log[0].rfind("rx 11 03 00 00 00 01", 0), 0u) << log[0];
    for (const char* address : {"3", "17"})
        EXPECT_EQ(RunCli({"read", "--address", address, "--port", sensors.Device()}).status, 0)
            << address;

    // A free address is taken as before, after its read went unanswered.
    sensors.Log();
    const Result moved =
        RunCli({"set-address", "5", "--address", "3", "--yes", "--port", sensors.Device()});
    EXPECT_EQ(moved.status, 0) << moved.err;
    EXPECT_EQ(moved.out, "address 3 changed to 5\n");
    const auto moves = sensors.Log();
    ASSERT_GE(moves.size(), 2u);
    EXPECT_EQ(moves[0].rfind("rx 05 03 00 00 00 01", 0), 0u) << moves[0];
    EXPECT_EQ(moves[1].rfind("rx 03 06 ", 0), 0u) << moves[1];
    for (const char* address : {"5", "17"})
        EXPECT_EQ(RunCli({"read", "--address", address, "--port", sensors.Device()}).status, 0)
            << address;
    EXPECT_EQ(RunCli({"read", "--address", "3", "--port", sensors.Device()}).status, 1);
}

// One rule for every command that ends by itself: 0 when every sensor asked for answered, 1 when
// one did not, 2 usage, 3 the port or a file. Sensor 1 answers; nobody is at 2 or 3.
TEST(CliProcess, EveryCommandExitsByTheOneRule) {
    Sensor sensor;
    TextFile profile("decimal-point = 1\n");
    const std::string noPort = "/dev/px95r72-no-such-port";
    const std::string noDirectory = TempPath("cli-no-dir") + "/lux.csv";
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"read"}, 0},
        {{"read", "--address", "2"}, 1},
        {{"write", "range", "20000"}, 0},
        {{"write", "range", "20000", "--address", "2"}, 1},
        {{"address"}, 0},
        {{"watch", "--count", "2", "--interval", "50"}, 0},
        {{"watch", "--count", "2", "--interval", "50", "--addresses", "1,2"}, 1},
        {{"watch", "--count", "2", "--interval", "50", "--address", "2"}, 1},
        {{"report"}, 0},
        {{"report", "--addresses", "1,2"}, 1},
        {{"profile", "save", "-"}, 0},
        {{"profile", "save", "-", "--address", "2"}, 1},
        {{"profile", "apply", profile.path}, 0},
        {{"profile", "apply", profile.path, "--addresses", "1,2"}, 1},
        {{"scan", "--bauds", "9600"}, 0},
        {{"scan", "--bauds", "4800"}, 1},
        // Nobody answers at 3: the change has no echo.
        {{"set-address", "3", "--address", "2", "--yes"}, 1},
        {{"read", "--registers", "11"}, 2},
        {{"watch", "--count", "1", "--mqtt-user", "gw"}, 2},
        {{"report", "--port", noPort}, 3},
        {{"watch", "--count", "1", "--port", noPort}, 3},
        {{"profile", "apply", profile.path, "--port", noPort}, 3},
        {{"watch", "--count", "1", "--output", noDirectory}, 3},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        if (std::find(args.begin(), args.end(), "--port") == args.end())
            args.insert(args.end(), {"--port", sensor.Device()});
        std::string joined;
        for (const std::string& a : args)
            joined += a + " ";
        SCOPED_TRACE(joined);
        const Result result = RunCli(args);
        EXPECT_EQ(result.status, c.status) << result.err;
    }
}

TEST(CliProcess, ScanFindsASensorOfUnknownRateAndAddress) {
    Sensor sensor({"--baud", "19200", "--address", "17"});
    const Result table = RunCli({"scan", "--port", sensor.Device()});
    ASSERT_EQ(table.status, 0) << table.err;
    EXPECT_EQ(table.out, " baud  address  illuminance\n19200       17  1234.5 lx\n");
    // Progress as plain lines: standard error is no terminal here.
    EXPECT_NE(table.err.find("scan: 2400 baud\n"), std::string::npos) << table.err;
    EXPECT_NE(table.err.find("scan: found 19200 baud, address 17: 1234.5 lx\n"), std::string::npos)
        << table.err;

    const Result json =
        RunCli({"scan", "--port", sensor.Device(), "--bauds", "19200", "--format", "json"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out.rfind(
                  "{\"sensors\":[{\"baud\":19200,\"address\":17,\"illuminance_lx\":1234.5,", 0),
              0u)
        << json.out;
}

TEST(CliProcess, ScanOfASilentLineFindsNone) {
    Pty silent;
    const Result scan = RunCli({"scan", "--port", silent.SlavePath()});
    EXPECT_EQ(scan.status, 1);
    EXPECT_EQ(scan.out, "");
    EXPECT_NE(scan.err.find("no sensor found"), std::string::npos) << scan.err;
    EXPECT_EQ(scan.err.find("--all"), std::string::npos) << "no crowd, no hint: " << scan.err;
}

TEST(CliProcess, SeveralSensorsAnsweringAreNoSensor) {
    Sensor sensors({"--address", "3,17"});
    const Result scan = RunCli({"scan", "--port", sensors.Device(), "--bauds", "9600"});
    EXPECT_EQ(scan.status, 1);
    EXPECT_EQ(scan.out, "several sensors answer at 9600 baud (the address read)\n");
    // What to do about it, as the address read says it.
    EXPECT_NE(scan.err.find("no sensor found on " + sensors.Device() +
                            "; several sensors on the line may be answering at once "
                            "('px95r72-cli scan --all' finds each)"),
              std::string::npos)
        << scan.err;

    const Result address = RunCli({"address", "--port", sensors.Device()});
    EXPECT_EQ(address.status, 1);
    EXPECT_EQ(address.out, "");
    EXPECT_NE(address.err.find("several sensors on the line may be answering at once"),
              std::string::npos)
        << address.err;
}

TEST(CliProcess, AReplyThatFailsGivesOneAndTheReason) {
    const struct {
        std::vector<std::string> sim;
        std::string reason;
    } cases[] = {
        {{"--corrupt-crc", "1"}, "the reply failed its check: bad CRC: 01 03 14 "},
        {{"--exception", "2"},
         "the sensor refused the request: exception 02 (illegal data "
         "address)\n"},
        {{"--baud", "4800"}, "no reply (timeout)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        Sensor sensor(c.sim);
        const Result read = RunCli({"read", "--port", sensor.Device()});
        EXPECT_EQ(read.status, 1);
        EXPECT_EQ(read.out, "");
        EXPECT_NE(read.err.find("px95r72-cli: address 1 at 9600 baud on " + sensor.Device() + ": " +
                                c.reason),
                  std::string::npos)
            << read.err;
    }
}

// A reply that comes in pieces with pauses longer than any frame gap (a device server across a
// slow network, a busy machine) is one reply, framed by its header.
TEST(CliProcess, AReplyInPiecesIsOneReply) {
    Sensor sensor({"--split", "60"});
    const Result read = RunCli({"read", "--port", sensor.Device(), "--format", "csv"});
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_NE(read.out.find("0,illuminance,12345,1234.5,lx\r\n"), std::string::npos) << read.out;

    const Result watch = RunCli({"watch", "--port", sensor.Device(), "--count", "4", "--interval",
                                 "50", "--format", "csv"});
    ASSERT_EQ(watch.status, 0) << watch.err;
    EXPECT_EQ(Lines(watch.out).size(), 5u) << watch.out; // the header and four readings
    EXPECT_NE(watch.err.find("polls 4, decoded 4, rejected 0, timed out 0"), std::string::npos)
        << watch.err;
}

// A sensor that answers with replies that fail their check is heard: it is not called offline,
// its verdict is named, and the summary blames the rejections for the period, not the line.
TEST(CliProcess, WatchTellsFailingRepliesFromSilence) {
    Sensor sensor({"--corrupt-crc", "1"});
    const Result watch =
        RunCli({"watch", "--port", sensor.Device(), "--count", "4", "--interval", "50"});
    EXPECT_EQ(watch.status, 1);
    EXPECT_NE(watch.err.find("address 1: answers, but its replies fail their check: bad CRC: 01 "
                             "03 14 "),
              std::string::npos)
        << watch.err;
    EXPECT_EQ(watch.err.find("offline"), std::string::npos) << watch.err;
    EXPECT_EQ(watch.err.find("cannot keep up"), std::string::npos) << watch.err;

    Sensor silent({"--baud", "4800"});
    const Result offline =
        RunCli({"watch", "--port", silent.Device(), "--count", "3", "--interval", "50"});
    EXPECT_EQ(offline.status, 1);
    EXPECT_NE(offline.err.find("address 1: no reply to 3 polls in a row: offline"),
              std::string::npos)
        << offline.err;
}

// One program a port, whatever name it is opened by: a second one through a link to the same
// device is refused, with the holder named and no group hint.
TEST(CliProcess, ASecondProgramOnThePortIsRefusedAndTheHolderNamed) {
    Sensor sensor;
    Cli watch({"watch", "--port", sensor.Device(), "--interval", "200"});
    ASSERT_TRUE(watch.Process().ReadLine(10s)) << "a first line";
    const std::string link = TempPath("cli-link");
    ASSERT_EQ(::symlink(sensor.Device().c_str(), link.c_str()), 0);
    const Result second = RunCli({"read", "--port", link});
    std::remove(link.c_str());
    EXPECT_EQ(second.status, 3);
    EXPECT_NE(second.err.find(link + " is in use by px95r72-cli (pid " +
                              std::to_string(watch.Process().Pid()) + ")"),
              std::string::npos)
        << second.err;
    EXPECT_EQ(second.err.find("dialout"), std::string::npos) << second.err;
    watch.Process().Signal(SIGINT);
    EXPECT_EQ(watch.Status(), 0) << watch.Err();
}

TEST(CliProcess, APortThatCannotBeOpenedGivesThreeWithTheReason) {
    const Result read = RunCli({"read", "--port", "/dev/px95r72-no-such-port"});
    EXPECT_EQ(read.status, 3);
    EXPECT_EQ(read.out, "");
    EXPECT_NE(read.err.find("cannot open /dev/px95r72-no-such-port: No such file or directory"),
              std::string::npos)
        << read.err;
    // Missing, not forbidden: the list of ports helps, the group does not.
    EXPECT_NE(read.err.find("hint: no such device"), std::string::npos) << read.err;
    EXPECT_EQ(read.err.find("dialout"), std::string::npos) << read.err;
    EXPECT_EQ(RunCli({"scan", "--port", "/dev/px95r72-no-such-port"}).status, 3);
}

// Output on a full device: the reason on standard error and status 3, at once. An endless watch
// ends too, rather than polling on for no one; so does one whose --output file takes no more
// (JSON lines: no header, so the file opens and its first line fails).
TEST(CliProcess, OutputThatCannotBeWrittenIsSaidAndEndsTheCommandWithThree) {
    Sensor sensor;
    const std::string noSpace = std::strerror(ENOSPC);
    const std::string toStdout = "px95r72-cli: cannot write to standard output: " + noSpace;
    const struct {
        std::vector<std::string> args;
        std::string out; // where standard output goes; empty: the test's pipe
        std::string message;
    } cases[] = {
        {{"read"}, "/dev/full", toStdout},
        {{"profile", "save", "-"}, "/dev/full", toStdout},
        {{"watch", "--interval", "50"}, "/dev/full", toStdout},
        {{"watch", "--interval", "50", "--format", "json", "--output", "/dev/full"},
         "",
         "px95r72-cli: writing /dev/full failed: " + noSpace},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--port", sensor.Device()});
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Result result = RunCli(args, c.out);
        EXPECT_EQ(result.status, 3) << result.err;
        EXPECT_NE(result.err.find(c.message + "\n"), std::string::npos) << result.err;
    }
}

// A reader that goes away (`| head -3`) ends the watch as it ends coreutils: by SIGPIPE (status
// 141 in the shell), with nothing said, also when the signal came in ignored.
TEST(CliProcess, AClosedPipeEndsTheWatchQuietlyBySigpipe) {
    Sensor sensor;
    for (const char* trap : {"", "trap '' PIPE; "}) {
        SCOPED_TRACE(trap);
        const std::string err = TempPath("cli-err");
        const std::string status = TempPath("cli-status");
        ChildProcess shell(
            {"/bin/sh", "-c",
             std::string(trap) +
                 "e=$0; s=$1; shift; { \"$@\" 2>\"$e\"; echo $? >\"$s\"; } | head -n 3 >/dev/null",
             err, status, CliBinary(), "watch", "--port", sensor.Device(), "--interval", "50"});
        const auto ended = shell.WaitExit(20s);
        EXPECT_TRUE(ended && WIFEXITED(*ended)) << "the watch did not end";
        EXPECT_EQ(FileText(status), std::to_string(128 + SIGPIPE) + "\n");
        EXPECT_EQ(FileText(err), "");
        std::remove(err.c_str());
        std::remove(status.c_str());
    }
}

// A profile that does not fit on the disk: the reason, status 3, and no file (the writer's own
// tests check an old file is kept).
TEST(CliProcess, AProfileThatCannotBeSavedGivesThreeAndLeavesNoFile) {
    if (!FullDisk::Possible())
        GTEST_SKIP() << "mounting the full disk (a tmpfs) needs root";
    FullDisk disk;
    ASSERT_TRUE(disk.Mounted()) << disk.Why();
    ASSERT_TRUE(disk.Fill());
    Sensor sensor;
    const std::string path = disk.Path("hall.txt");
    const Result save = RunCli({"profile", "save", path, "--port", sensor.Device()});
    EXPECT_EQ(save.status, 3);
    EXPECT_EQ(save.out, "");
    EXPECT_EQ(save.err, "px95r72-cli: cannot write " + path + ": " + std::strerror(ENOSPC) + "\n");
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(CliProcess, ReadsAndScansThroughADeviceServer) {
    RunningSim server({"--tcp", "0", "--paced", "--lux", "12345"});
    ASSERT_EQ(server.device.rfind("tcp://127.0.0.1:", 0), 0u) << server.device;
    const Result read = RunCli({"read", "--port", server.device, "--format", "csv"});
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_NE(read.out.find("0,illuminance,12345,1234.5,lx\r\n"), std::string::npos) << read.out;
    // The server sets the line's rate: one pass, not the same sensor found at every rate.
    const Result scan = RunCli({"scan", "--port", server.device});
    ASSERT_EQ(scan.status, 0) << scan.err;
    EXPECT_EQ(scan.out, " baud  address  illuminance\n 9600        1  1234.5 lx\n");
    EXPECT_NE(scan.err.find("is a device server"), std::string::npos) << scan.err;
}

// Two sensors (3 and 4) behind the simulator's MODBUS TCP gateway: every command as on a serial
// line, with the unit as the sensor's address; a unit nobody answers gets the gateway's 0B,
// named; the address read does not pass the gateway, and says so, pointing to the scan, which
// finds both sensors by polling the units.
TEST(CliProcess, EveryCommandThroughAModbusTcpGateway) {
    const std::string states = TempPath("cli-gateway-states");
    Cleanup removeStates{states};
    // The gateway gives up on a silent unit after 30 ms, so that the scan's 247 units take
    // seconds; the tool waits for its 0B as long as a busy machine needs.
    RunningSim gateway({"--modbus-tcp", "0", "--paced", "--lux", "12345", "--address", "3,4",
                        "--gateway-timeout", "30", "--state-file", states});
    ASSERT_EQ(gateway.device.rfind("modbus-tcp://127.0.0.1:", 0), 0u) << gateway.device;
    const std::string port = gateway.device;

    const Result read = RunCli({"read", "--port", port, "--address", "3", "--format", "csv"});
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_NE(read.out.find("0,illuminance,12545,1254.5,lx\r\n"), std::string::npos) << read.out;

    const Result nobody =
        RunCli({"read", "--port", port, "--address", "9", "--reply-timeout", "1000"});
    EXPECT_EQ(nobody.status, 1);
    EXPECT_NE(nobody.err.find("exception 0B (gateway target device failed to respond)"),
              std::string::npos)
        << nobody.err;

    const Result write =
        RunCli({"write", "display-max", "25000", "--port", port, "--address", "4"});
    ASSERT_EQ(write.status, 0) << write.err;
    EXPECT_EQ(write.out, "display-max 25000 written to address 4 and read back\n");
    const auto written = ReadStates(states);
    ASSERT_TRUE(written && written->size() == 2u);
    EXPECT_EQ((*written)[1].registers[8], 25000);
    EXPECT_EQ((*written)[0].registers[8], 30000);

    const Result watch = RunCli({"watch", "--port", port, "--addresses", "3,4", "--count", "50",
                                 "--interval", "50", "--reply-timeout", "1000", "--format", "csv"});
    ASSERT_EQ(watch.status, 0) << watch.err;
    const auto lines = Lines(watch.out);
    ASSERT_EQ(lines.size(), 101u) << watch.out;
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find(",3,1254.5,") != l.npos; }),
              50);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find(",4,1264.5,") != l.npos; }),
              50);

    const Result address = RunCli({"address", "--port", port});
    EXPECT_EQ(address.status, 1);
    EXPECT_EQ(address.out, "");
    EXPECT_NE(address.err.find("a MODBUS TCP gateway answers for the unit it was asked"),
              std::string::npos)
        << address.err;
    EXPECT_NE(address.err.find("'px95r72-cli scan'"), std::string::npos) << address.err;

    // 247 units, most of them answered by the gateway's 0B after 30 ms: time for a busy machine.
    Cli scan({"scan", "--port", port, "--reply-timeout", "1000"});
    ASSERT_EQ(scan.Status(120s), 0) << scan.Err();
    EXPECT_EQ(scan.Out(), " baud  address  illuminance\n 9600        3  1254.5 lx\n"
                          " 9600        4  1264.5 lx\n");
    EXPECT_NE(scan.Err().find("is a MODBUS TCP gateway"), std::string::npos) << scan.Err();

    const Result report = RunCli({"report", "--addresses", "3,4", "--port", port});
    ASSERT_EQ(report.status, 0) << report.err;
    const auto rows = Lines(report.out);
    ASSERT_EQ(rows.size(), 3u) << report.out;
    EXPECT_NE(rows[2].find(",4,9600,"), std::string::npos) << rows[2];
    EXPECT_NE(rows[2].find(",25000,"), std::string::npos) << rows[2];

    // Sensor 4's parameters onto sensor 3: display-max among those that differ.
    TextFile profile;
    const Result save = RunCli({"profile", "save", profile.path, "--port", port, "--address", "4"});
    ASSERT_EQ(save.status, 0) << save.err;
    const Result apply =
        RunCli({"profile", "apply", profile.path, "--port", port, "--addresses", "3"});
    ASSERT_EQ(apply.status, 0) << apply.err;
    EXPECT_EQ(apply.out.rfind("address 3: applied ", 0), 0u) << apply.out;
    EXPECT_NE(apply.out.find("display-max 25000"), std::string::npos) << apply.out;
    const auto applied = ReadStates(states);
    ASSERT_TRUE(applied && applied->size() == 2u);
    EXPECT_EQ(
        std::vector<long>((*applied)[0].registers.begin() + 2, (*applied)[0].registers.end()),
        std::vector<long>((*applied)[1].registers.begin() + 2, (*applied)[1].registers.end()));
}

// A gateway's address that cannot be one is refused before anything is sent.
TEST(CliProcess, AMalformedGatewayIsAUsageError) {
    const Result bad = RunCli({"read", "--port", "modbus-tcp://host:99999"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("a MODBUS TCP gateway is named modbus-tcp://HOST[:PORT]"),
              std::string::npos)
        << bad.err;
}

TEST(CliProcess, PortsListsWhatTheWindowsPortsOpen) {
    const Result ports = RunCli({"ports"});
    EXPECT_EQ(ports.status, 0) << ports.err;
    EXPECT_EQ(ports.out.rfind("Serial ports of this system:\n", 0), 0u) << ports.out;
    EXPECT_NE(ports.out.find("\n  COM25 "), std::string::npos);
}

TEST(CliProcess, UsageErrorsGoToStandardErrorWithTwo) {
    for (const auto& args :
         {std::vector<std::string>{}, std::vector<std::string>{"read", "--baud", "1200"},
          std::vector<std::string>{"frobnicate"}}) {
        const Result result = RunCli(args);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.rfind("px95r72-cli: ", 0), 0u) << result.err;
    }
    const Result help = RunCli({"scan", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: px95r72-cli scan [options]\n", 0), 0u);
}

// No display library: the command runs on a gateway without one.
TEST(CliProcess, NeedsNoGuiLibrary) {
    ChildProcess ldd({"/usr/bin/ldd", CliBinary()});
    const std::string libraries = ldd.ReadToEnd(10s);
    EXPECT_NE(libraries.find("libQt6Core.so"), std::string::npos) << libraries;
    EXPECT_NE(libraries.find("libQt6SerialPort.so"), std::string::npos) << libraries;
    EXPECT_EQ(libraries.find("libQt6Gui"), std::string::npos) << libraries;
    EXPECT_EQ(libraries.find("libQt6Widgets"), std::string::npos) << libraries;
}

} // namespace
