// px95r72-cli against MODBUS slaves that are not ours: libmodbus's and pymodbus's, each with the
// sensor's registers behind a paced line. They frame a request by the length its function
// implies and forgive no byte beyond it, so every command must send standard frames and have
// every request answered, as it would on a line of real devices.

#include "Mbpoll.h"
#include "PeerLine.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/wait.h>
#include <thread>

namespace {

const std::vector<long> kRegisters{12345, 466, 10000, 0, 20000, 813, 4065, 0, 30000, 1};
const char* const kPoll = "01 03 00 00 00 0A C5 CD"; // ten registers from address 1
const char* const kAddressRead = "FA 03 00 00 00 01 91 81";

// The reply's time varies; the rest is the simulator's registers.
std::regex ReadJson(int address) {
    return std::regex(R"(\{"time":"[^"]+","address":)" + std::to_string(address) +
                      R"(,"illuminance_lx":1234\.5,"current_ma":4\.66,"first_register":0,)"
                      R"("registers":\[12345,466,10000,0,20000,813,4065,0,30000,1\],)"
                      R"("range":10000,"offset":0,"unused":20000,"da_min":813,"da_max":4065,)"
                      R"("display_min":0,"display_max":30000,"decimal_point":1\}\n)");
}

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

struct CliRun {
    int status = -1; // -1: did not end normally within the limit (then killed)
    std::string out;
    std::string err;
};

// The built px95r72-cli with `args`: standard output through a pipe, standard error into a file.
// With `interruptAfter`, Ctrl+C (SIGINT) once standard error holds that text.
CliRun RunCli(const std::vector<std::string>& args,
              std::chrono::milliseconds limit = std::chrono::seconds(20),
              const std::string& interruptAfter = {}) {
    const std::string errFile = TempPath("peer-cli-err");
    std::vector<std::string> argv{"/bin/sh", "-c",    "f=$1; shift; exec \"$@\" 2>\"$f\"",
                                  "sh",      errFile, BuiltBinary("PX95R72_CLI", "px95r72-cli")};
    argv.insert(argv.end(), args.begin(), args.end());
    CliRun run;
    {
        ChildProcess cli(argv);
        if (!interruptAfter.empty()) {
            const auto deadline = std::chrono::steady_clock::now() + limit;
            while (FileText(errFile).find(interruptAfter) == std::string::npos &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(20ms);
            cli.Signal(SIGINT);
        }
        run.out = cli.ReadToEnd(limit);
        if (const auto status = cli.WaitExit(5s); status && WIFEXITED(*status))
            run.status = WEXITSTATUS(*status);
    }
    run.err = FileText(errFile);
    std::remove(errFile.c_str());
    return run;
}

std::vector<std::string> WithPort(std::vector<std::string> args, const PeerLine& peer) {
    args.insert(args.end(), {"--port", peer.Device()});
    return args;
}

class CliAgainstPeer : public ::testing::TestWithParam<PeerKind> {};

TEST_P(CliAgainstPeer, ReadsTenTimesBackToBack) {
    PeerLine peer(GetParam());
    ASSERT_TRUE(peer.Ready()) << peer.LogText();
    ASSERT_EQ(peer.State()->registers, kRegisters);
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE("read " + std::to_string(i + 1));
        const CliRun read = RunCli(WithPort({"read", "--format", "json"}, peer));
        EXPECT_EQ(read.status, 0) << read.err;
        EXPECT_TRUE(std::regex_match(read.out, ReadJson(1))) << read.out;
    }
    EXPECT_EQ(peer.WaitAnswered(kPoll, 10), 10u) << peer.LogText();
    EXPECT_EQ(peer.Troubles(), std::vector<std::string>{}) << peer.Line().WireText();
}

TEST_P(CliAgainstPeer, WatchDecodesEveryPoll) {
    PeerLine peer(GetParam());
    ASSERT_TRUE(peer.Ready()) << peer.LogText();
    // A slave or relay held up by a busy machine answers late, not wrongly: the allowance covers
    // that, so every poll is decoded whatever the machine's load.
    const CliRun watch = RunCli(WithPort({"watch", "--count", "50", "--interval", "100",
                                          "--reply-timeout", "1000", "--format", "csv"},
                                         peer),
                                60s);
    EXPECT_EQ(watch.status, 0) << watch.err;
    // One line: the summary (a period held up by the machine may follow the counts).
    EXPECT_EQ(watch.err.rfind("px95r72-cli: polls 50, decoded 50, rejected 0, timed out 0", 0), 0u)
        << watch.err;
    EXPECT_EQ(std::count(watch.err.begin(), watch.err.end(), '\n'), 1) << watch.err;
    const std::regex line(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d,1,1234\.5,04\.66,)"
                          R"(12345 466 10000 0 20000 813 4065 0 30000 1\r)");
    const auto lines = Lines(watch.out);
    ASSERT_EQ(lines.size(), 51u) << watch.out; // the header, then a line per reply
    EXPECT_EQ(lines[0], "time,address,illuminance_lx,current_ma,registers\r");
    for (std::size_t i = 1; i < lines.size(); ++i)
        EXPECT_TRUE(std::regex_match(lines[i], line)) << lines[i];
    EXPECT_EQ(peer.WaitAnswered(kPoll, 50), 50u) << peer.LogText();
    EXPECT_EQ(peer.Troubles(), std::vector<std::string>{});
}

TEST_P(CliAgainstPeer, WriteChangesTheRegisterAndReadsItBack) {
    PeerLine peer(GetParam());
    ASSERT_TRUE(peer.Ready()) << peer.LogText();
    // The first and the last parameter, and one between: 0x0A01, 0x0A07 and 0x0A08.
    const struct {
        const char* name;
        const char* value;
        std::size_t reg;
        const char* write;
    } cases[] = {
        {"range", "12000", 2, "01 06 0A 01 2E E0"},
        {"display-max", "25000", 8, "01 06 0A 07 61 A8"},
        {"decimal-point", "2", 9, "01 06 0A 08 00 02"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun write = RunCli(WithPort({"write", c.name, c.value}, peer));
        EXPECT_EQ(write.status, 0) << write.err;
        EXPECT_EQ(write.out,
                  std::string(c.name) + " " + c.value + " written to address 1 and read back\n");
        EXPECT_EQ(peer.State()->registers[c.reg], std::stol(c.value));
        EXPECT_EQ(peer.Answered(c.write), 1u) << peer.LogText();
    }
    EXPECT_EQ(peer.Troubles(), std::vector<std::string>{}) << peer.Line().WireText();
}

TEST_P(CliAgainstPeer, AddressReadsTheAddressOfTheOneSensor) {
    PeerLine peer(GetParam(), {.address = 7});
    ASSERT_TRUE(peer.Ready()) << peer.LogText();
    const CliRun address = RunCli(WithPort({"address"}, peer));
    EXPECT_EQ(address.status, 0) << address.err;
    EXPECT_EQ(address.out, "7\n");
    EXPECT_EQ(peer.WaitAnswered(kAddressRead, 1), 1u) << peer.LogText();
    EXPECT_EQ(peer.Troubles(), std::vector<std::string>{}) << peer.Line().WireText();
}

// A poll for another address with a good CRC: what every probe of a bus scan is for all but one
// address. The peer is right to stay silent to it.
bool IsProbeOfAnother(const std::string& line, int own) {
    static const std::regex probe(
        R"(rx ([0-9A-F]{2}) 03 00 00 00 01 [0-9A-F]{2} [0-9A-F]{2} -> silent \(for address \d+, not \d+\))");
    std::smatch m;
    return std::regex_match(line, m, probe) && std::stoi(m[1].str(), nullptr, 16) != own;
}

TEST_P(CliAgainstPeer, SetAddressMovesThePeerAndItAnswersThere) {
    PeerLine peer(GetParam());
    ASSERT_TRUE(peer.Ready()) << peer.LogText();
    const CliRun moved = RunCli(WithPort({"set-address", "17", "--address", "1", "--yes"}, peer));
    EXPECT_EQ(moved.status, 0) << moved.err;
    EXPECT_EQ(moved.out, "address 1 changed to 17\n");
    EXPECT_EQ(peer.State()->address, 17);
    EXPECT_EQ(peer.Answered("01 06 0B 00 00 11"), 1u) << peer.LogText();

    const CliRun read = RunCli(WithPort({"read", "--address", "17", "--format", "json"}, peer));
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_TRUE(std::regex_match(read.out, ReadJson(17))) << read.out;
    // The read of 17 before the change went unanswered, as it should; the line rested after it,
    // so that the peer framed the change that followed.
    std::vector<std::string> troubles;
    for (const std::string& line : peer.Troubles())
        if (!IsProbeOfAnother(line, 1))
            troubles.push_back(line);
    EXPECT_EQ(troubles, std::vector<std::string>{}) << peer.Line().WireText();

    // The old address is nobody's now.
    const CliRun old = RunCli(WithPort({"read", "--address", "1"}, peer));
    EXPECT_EQ(old.status, 1);
    EXPECT_NE(old.err.find("no reply (timeout)"), std::string::npos) << old.err;
}

// A move to an address where a device answers is refused before anything reaches the sensor
// being moved: only the read of the new address goes out.
TEST_P(CliAgainstPeer, SetAddressRefusesTheAddressThePeerHolds) {
    PeerLine peer(GetParam(), {.address = 7});
    ASSERT_TRUE(peer.Ready()) << peer.LogText();
    const CliRun refused = RunCli(WithPort({"set-address", "7", "--address", "3", "--yes"}, peer));
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("address 7 is taken: a device answers there"), std::string::npos)
        << refused.err;
    EXPECT_EQ(peer.Answered("07 03 00 00 00 01"), 1u) << peer.LogText();
    const std::vector<std::string> log = peer.Log();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& line) { return line.starts_with("rx "); }),
              1)
        << peer.LogText();
    EXPECT_EQ(peer.State()->address, 7);
    EXPECT_EQ(peer.Troubles(), std::vector<std::string>{}) << peer.Line().WireText();
}

TEST_P(CliAgainstPeer, ScanFindsThePeerAtItsRateAndAddress) {
    const struct {
        std::vector<std::string> args;
        int baud;
        std::vector<std::string> peerArgs;
        std::vector<std::string> answered; // requests the peer must have answered
    } cases[] = {
        // The address read at each rate finds it; then its ten registers.
        {{"scan"}, 4800, {}, {kAddressRead, "07 03 00 00 00 0A"}},
        // A device that does not answer 250: only the poll of every address finds it, after
        // the polls of 1 to 6 that nobody answers (and the line's rest after each, which the
        // libmodbus slave needs to frame the next). Interrupted once found: the rest of the
        // sweep would take about two minutes and find nothing more.
        {{"scan", "--all", "--bauds", "19200"},
         19200,
         {"--ignore-250"},
         {"07 03 00 00 00 01", "07 03 00 00 00 0A"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        PeerLine peer(GetParam(), {.baud = c.baud, .address = 7}, c.peerArgs);
        ASSERT_TRUE(peer.Ready()) << peer.LogText();
        const bool sweep = c.args.size() > 1 && c.args[1] == "--all";
        const CliRun scan =
            RunCli(WithPort(c.args, peer), 60s, sweep ? "scan: found 19200 baud, address 7" : "");
        EXPECT_EQ(scan.status, 0) << scan.err;
        EXPECT_EQ(scan.out, " baud  address  illuminance\n" +
                                std::string(c.baud == 4800 ? " 4800" : "19200") +
                                "        7  1234.5 lx\n")
            << scan.err;
        for (const std::string& request : c.answered)
            EXPECT_EQ(peer.Answered(request), 1u) << request;
        // Silence to the polls of other addresses is right; any other trouble is not.
        std::vector<std::string> troubles;
        for (const std::string& line : peer.Troubles())
            if (!IsProbeOfAnother(line, 7))
                troubles.push_back(line);
        EXPECT_EQ(troubles, std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(Peers, CliAgainstPeer,
                         ::testing::Values(PeerKind::Libmodbus, PeerKind::Pymodbus),
                         [](const auto& info) { return std::string(PeerName(info.param)); });

class CliAgainstTcpPeer : public ::testing::TestWithParam<PeerKind> {};

// mbpoll -m tcp proves the server; then every command of the companion through it.
TEST_P(CliAgainstTcpPeer, EveryCommandThroughTheServer) {
    TcpPeer peer(GetParam(), 3);
    ASSERT_FALSE(peer.Device().empty()) << peer.LogText();
    std::vector<std::string> argv{Mbpoll(), "-m", "tcp", "-p", peer.Port(), "-a", "3",        "-r",
                                  "1",      "-c", "10",  "-1", "-o",        "2",  "127.0.0.1"};
    ChildProcess mbpoll(argv, true);
    const std::string polled = mbpoll.ReadToEnd(15s);
    ASSERT_EQ(ReadValues(polled), kRegisters) << polled;
    const auto with = [&](std::vector<std::string> args) {
        args.insert(args.end(), {"--port", peer.Device()});
        return args;
    };

    const CliRun read = RunCli(with({"read", "--address", "3", "--format", "json"}));
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_TRUE(std::regex_match(read.out, ReadJson(3))) << read.out;

    const CliRun watch = RunCli(with({"watch", "--address", "3", "--count", "50", "--interval",
                                      "100", "--reply-timeout", "1000", "--format", "csv"}),
                                60s);
    EXPECT_EQ(watch.status, 0) << watch.err;
    EXPECT_EQ(watch.err.rfind("px95r72-cli: polls 50, decoded 50, rejected 0, timed out 0", 0), 0u)
        << watch.err;
    EXPECT_EQ(Lines(watch.out).size(), 51u) << watch.out;

    const CliRun write = RunCli(with({"write", "display-max", "25000", "--address", "3"}));
    ASSERT_EQ(write.status, 0) << write.err << peer.LogText();
    EXPECT_EQ(write.out, "display-max 25000 written to address 3 and read back\n");
    EXPECT_EQ(peer.State()->registers[8], 25000);

    const std::string profile = TempPath("peer-tcp-profile");
    {
        std::ofstream file(profile);
        file << "display-max = 28000\nda-min = 900\n";
    }
    const CliRun apply = RunCli(with({"profile", "apply", profile, "--addresses", "3"}));
    std::remove(profile.c_str());
    ASSERT_EQ(apply.status, 0) << apply.err;
    EXPECT_EQ(apply.out, "address 3: applied da-min 900, display-max 28000 (read back)\n");
    EXPECT_EQ(peer.State()->registers[5], 900);
    EXPECT_EQ(peer.State()->registers[8], 28000);

    const CliRun report = RunCli(with({"report", "--addresses", "3"}));
    ASSERT_EQ(report.status, 0) << report.err;
    const auto rows = Lines(report.out);
    ASSERT_EQ(rows.size(), 2u) << report.out;
    EXPECT_NE(rows[1].find(",3,9600,10000,0,20000,900,4065,0,28000,1,1234.5,"), std::string::npos)
        << rows[1];

    // Every other unit gets the server's 0B at once: the scan finds the one sensor.
    const CliRun scan = RunCli(with({"scan"}), 120s);
    ASSERT_EQ(scan.status, 0) << scan.err;
    EXPECT_EQ(scan.out, " baud  address  illuminance\n 9600        3  1234.5 lx\n");

    const CliRun address = RunCli(with({"address"}));
    if (GetParam() == PeerKind::Pymodbus) {
        // It names the unit that answered.
        EXPECT_EQ(address.status, 0) << address.err;
        EXPECT_EQ(address.out, "3\n");
    } else {
        EXPECT_EQ(address.status, 1);
        EXPECT_NE(address.err.find("exception 0B (gateway target device failed to respond)"),
                  std::string::npos)
            << address.err;
        EXPECT_NE(address.err.find("'px95r72-cli scan' polls units 1 to 247"), std::string::npos)
            << address.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Peers, CliAgainstTcpPeer,
                         ::testing::Values(PeerKind::Libmodbus, PeerKind::Pymodbus),
                         [](const auto& info) { return std::string(PeerName(info.param)); });

} // namespace
