// The simulator against an independent MODBUS master: mbpoll (Debian package mbpoll, built on
// libmodbus), run on the simulator's line. mbpoll opens the pseudo-terminal like any serial
// device; it needs no modem-control lines unless asked for RS-485 mode (-R, -F).

#include "Mbpoll.h"
#include "SimTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Each test needs the mbpoll binary and a fresh state-file path; the path is only a name until the
// simulator writes the file.
class MbpollTest : public ::testing::Test {
protected:
    void SetUp() override {
        struct stat st {};
        // A fatal failure in SetUp stops the test before its body runs, so a missing binary shows
        // as one clear message instead of a failed run of mbpoll.
        ASSERT_EQ(stat(Mbpoll().c_str(), &st), 0)
            << Mbpoll() << " is missing: install the Debian package mbpoll";
        m_stateFile = TempPath("mbpoll-state");
    }
    // Removes the state file even when the test failed; when no file was written, unlink just
    // fails and its result is ignored.
    void TearDown() override { ::unlink(m_stateFile.c_str()); }

    std::string m_stateFile;
};

TEST_F(MbpollTest, ReadsTheTenRegistersAsTheSimulatorHoldsThem) {
    RunningSim sim({"--lux", "12345", "--state-file", m_stateFile});
    ASSERT_FALSE(sim.device.empty());
    // mbpoll references are 1-based: -r 1 with -c 10 asks for registers 0 to 9 with function 3 (-t
    // 4, holding registers), as the rx line checked below shows.
    const MbpollRun run = RunMbpoll(sim.device, {"-a", "1", "-t", "4", "-r", "1", "-c", "10"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    auto state = ReadStateFile(m_stateFile);
    ASSERT_TRUE(state);
    // The values mbpoll printed must equal what the simulator wrote to its state file, and that
    // state must hold the defaults with illuminance 12345.
    EXPECT_EQ(ReadValues(run.output), state->registers) << run.output;
    EXPECT_EQ(state->registers,
              (std::vector<long>{12345, 466, 10000, 0, 20000, 813, 4065, 0, 30000, 1}));
    // mbpoll sent function 3 for ten registers from register 0.
    auto line = sim.process.WaitForLine("rx ", 3s);
    ASSERT_TRUE(line);
    // Only the first 26 characters are compared, "rx " and the eight request bytes, so whatever
    // the log line adds after the request is not checked.
    EXPECT_EQ(line->substr(0, 26), "rx 01 03 00 00 00 0A C5 CD");
}

TEST_F(MbpollTest, WritesAParameterWithFunction6) {
    RunningSim sim({"--lux", "12345", "--state-file", m_stateFile});
    ASSERT_FALSE(sim.device.empty());
    // Register 0x0A02 (offset, register 3) is reference 2563; one value: write single register.
    MbpollRun run = RunMbpoll(sim.device, {"-a", "1", "-t", "4", "-r", "2563"}, {"777"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    auto line = sim.process.WaitForLine("rx ", 3s);
    ASSERT_TRUE(line);
    // The reply is the request echoed: 777 is 03 09 in the data bytes, and it goes to register
    // 0x0A02, which is 1-based reference 2563 less one.
    EXPECT_EQ(*line, "rx 01 06 0A 02 03 09 EB 24 -> tx 01 06 0A 02 03 09 EB 24");
    // The state line is logged after the write is handled, so the test waits for it before reading
    // the state file; reading first could see the old value.
    ASSERT_TRUE(sim.process.WaitForLine("state ", 3s));
    auto state = ReadStateFile(m_stateFile);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->registers[3], 777);

    // Read back through mbpoll.
    run = RunMbpoll(sim.device, {"-a", "1", "-t", "4", "-r", "4", "-c", "1"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // Reference 4 is register 3, the one the write to 0x0A02 changed.
    EXPECT_EQ(ReadValues(run.output), std::vector<long>{777});
}

TEST_F(MbpollTest, ChangesTheAddressAndReadsAtTheNewOne) {
    RunningSim sim({"--lux", "12345", "--state-file", m_stateFile});
    ASSERT_FALSE(sim.device.empty());
    // 0x0B00 is reference 2817; the echo comes from the old address, as mbpoll checks.
    MbpollRun run = RunMbpoll(sim.device, {"-a", "1", "-t", "4", "-r", "2817"}, {"9"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // Waiting for this log line makes the state-file read come after the new address is stored.
    ASSERT_TRUE(sim.process.WaitForLine("state address 9", 3s));
    auto state = ReadStateFile(m_stateFile);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->address, 9);
    // The read at the new address returns the unchanged illuminance, so only the address moved.
    run = RunMbpoll(sim.device, {"-a", "9", "-t", "4", "-r", "1", "-c", "1"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(ReadValues(run.output), std::vector<long>{12345});
}

TEST_F(MbpollTest, SeesTheExceptionForARegisterBeyondNine) {
    RunningSim sim({});
    ASSERT_FALSE(sim.device.empty());
    // References 10 and 11 are registers 9 and 10: the block runs past register 9, the last one,
    // so the simulator answers with the illegal data address exception and mbpoll exits with an
    // error.
    const MbpollRun run = RunMbpoll(sim.device, {"-a", "1", "-t", "4", "-r", "10", "-c", "2"});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.output.find("Illegal data address"), std::string::npos) << run.output;
}

TEST_F(MbpollTest, ReadsOnAPacedLine) {
    // --paced must not change what a read returns: the same ten values as the unpaced read.
    RunningSim sim({"--lux", "12345", "--paced"});
    ASSERT_FALSE(sim.device.empty());
    const MbpollRun run = RunMbpoll(sim.device, {"-a", "1", "-t", "4", "-r", "1", "-c", "10"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(ReadValues(run.output),
              (std::vector<long>{12345, 466, 10000, 0, 20000, 813, 4065, 0, 30000, 1}));
}

TEST_F(MbpollTest, ReadsOnlyAtTheSimulatorsBaudRate) {
    RunningSim sim({"--lux", "12345", "--baud", "19200"});
    ASSERT_FALSE(sim.device.empty());
    const std::vector<std::string> readOne{"-a", "1", "-t", "4", "-r", "1", "-c", "1"};
    // The fourth argument of RunMbpoll is mbpoll's baud rate; here it matches the simulator's
    // rate.
    MbpollRun run = RunMbpoll(sim.device, readOne, {}, 19200);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(ReadValues(run.output), std::vector<long>{12345});

    // At 9600 mbpoll gets no values and fails.
    run = RunMbpoll(sim.device, readOne, {}, 9600);
    EXPECT_NE(run.exitCode, 0) << run.output;
    EXPECT_TRUE(ReadValues(run.output).empty()) << run.output;
    // The simulator still decodes the request but stays silent, and its log line names both rates.
    EXPECT_TRUE(sim.process.WaitForLine(
        "rx 01 03 00 00 00 01 84 0A -> silent (baud mismatch 9600 != 19200)", 3s));
}

} // namespace
