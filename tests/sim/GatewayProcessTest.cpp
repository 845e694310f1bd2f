// The px95r72-sim executable with --modbus-tcp: its sensors behind a MODBUS TCP gateway, proven
// by mbpoll -m tcp (an independent MODBUS TCP master) and by a client of the test's own that
// sends MBAP requests byte by byte.

#include "Mbpoll.h"
#include "SimTestSupport.h"
#include "TcpClient.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

// The port of "modbus-tcp://127.0.0.1:PORT".
std::optional<std::uint16_t> GatewayPortOf(const std::string& url) {
    const std::string prefix = "modbus-tcp://127.0.0.1:";
    if (url.rfind(prefix, 0) != 0)
        return std::nullopt;
    return TcpPortOf("tcp://127.0.0.1:" + url.substr(prefix.size()));
}

MbpollRun RunMbpollTcp(std::uint16_t port, const std::vector<std::string>& args,
                       const std::vector<std::string>& values = {}) {
    std::vector<std::string> argv{Mbpoll(), "-m", "tcp", "-p", std::to_string(port),
                                  "-1",     "-o", "2"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("127.0.0.1");
    argv.insert(argv.end(), values.begin(), values.end());
    MbpollRun run;
    ChildProcess child(argv, true);
    run.output = child.ReadToEnd(15s);
    if (auto status = child.WaitExit(5s); status && WIFEXITED(*status))
        run.exitCode = WEXITSTATUS(*status);
    return run;
}

TEST(SimGatewayProcess, MbpollReadsAndWritesEachUnitAndAnUnansweredUnitGets0B) {
    RunningSim sim({"--modbus-tcp", "0", "--lux", "12345", "--address", "1,2"});
    const auto port = GatewayPortOf(sim.device);
    ASSERT_TRUE(port) << "first line: " << sim.device;

    MbpollRun read = RunMbpollTcp(*port, {"-a", "2", "-r", "1", "-c", "10"});
    ASSERT_EQ(read.exitCode, 0) << read.output;
    // Sensor 2 reads 100 more than sensor 1 would.
    const std::vector<long> values = ReadValues(read.output);
    ASSERT_EQ(values.size(), 10u) << read.output;
    EXPECT_EQ(values[0], 12445);
    EXPECT_EQ(values[8], 30000);

    // display-max of unit 1 (register 0x0A07, reference 2568), then read back from register 8.
    const MbpollRun write = RunMbpollTcp(*port, {"-a", "1", "-r", "2568"}, {"25000"});
    ASSERT_EQ(write.exitCode, 0) << write.output;
    read = RunMbpollTcp(*port, {"-a", "1", "-r", "9"});
    EXPECT_EQ(ReadValues(read.output), std::vector<long>{25000}) << read.output;

    const MbpollRun nobody = RunMbpollTcp(*port, {"-a", "9", "-r", "1"});
    EXPECT_NE(nobody.exitCode, 0);
    EXPECT_NE(nobody.output.find("Target device failed to respond"), std::string::npos)
        << nobody.output;
}

// Transaction identifiers come back as sent, requests queued behind one another are answered in
// turn, and the address read (250) does not pass: the reply comes from the sensor's own address.
TEST(SimGatewayProcess, RepliesCarryTheirTransactionAndTheAddressReadGets0B) {
    RunningSim sim({"--modbus-tcp", "0", "--lux", "12345", "--gateway-timeout", "50"});
    const auto port = GatewayPortOf(sim.device);
    ASSERT_TRUE(port) << sim.device;
    TcpClient client(*port);
    ASSERT_TRUE(client.IsOpen());
    // Two requests in one segment: the second waits for the line.
    client.Write(Hex("12 34 00 00 00 06 01 03 00 00 00 01 12 35 00 00 00 06 FA 03 00 00 00 01"));
    EXPECT_EQ(ToHex(client.Read(20, 3s)),
              "12 34 00 00 00 05 01 03 02 30 39 12 35 00 00 00 03 FA 83 0B");
    EXPECT_TRUE(sim.process.WaitForLine("gateway unit 250 did not answer within 50 ms", 3s));
}

TEST(SimGatewayProcess, OptionsThatDoNotGoTogetherAreRefused) {
    for (const auto& args : {std::vector<std::string>{"--modbus-tcp", "0", "--tcp", "0"},
                             std::vector<std::string>{"--modbus-tcp", "0", "--link", "/tmp/x"},
                             std::vector<std::string>{"--modbus-tcp", "70000"}}) {
        std::vector<std::string> argv{SimBinary()};
        argv.insert(argv.end(), args.begin(), args.end());
        ChildProcess sim(argv, true);
        const std::string output = sim.ReadToEnd(5s);
        const auto status = sim.WaitExit(5s);
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2) << output;
    }
}

} // namespace
