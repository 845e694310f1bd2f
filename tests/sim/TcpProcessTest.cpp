// The px95r72-sim executable with --tcp: its first line, its answers over TCP, its hang-up and
// its end on a signal.

#include "SimTestSupport.h"
#include "TcpClient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A port free a moment ago, for a test that names one: bound to port 0, read, closed.
std::uint16_t FreePort() {
    // Binding to port 0 lets the kernel choose a port, which getsockname then reads back. If bind
    // or getsockname fails the result stays 0, which the caller asserts against.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    std::uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// True only for a normal exit with status 0 within 5 s; a process killed by the signal fails
// WIFEXITED, and a timeout leaves status empty.
bool EndsCleanlyOn(ChildProcess& process, int sig) {
    process.Signal(sig);
    const auto status = process.WaitExit(5s);
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

TEST(SimTcpProcess, TheFirstLineNamesThePortAndPollsAreAnswered) {
    // The baud rate paces the line's silences but is not checked: the device server sets it.
    RunningSim sim({"--tcp", "0", "--lux", "12345", "--baud", "19200"});
    const auto port = TcpPortOf(sim.device);
    ASSERT_TRUE(port) << "first line: " << sim.device;
    TcpClient client(*port);
    ASSERT_TRUE(client.IsOpen());
    // The 25-byte reply is 3 header bytes, 0x14 = 20 data bytes for 10 registers, and 2 CRC bytes;
    // reading exactly 25 leaves the trailing 0x00 unanswered.
    client.Write(Hex("01 03 00 00 00 0A C5 CD 00"));
    EXPECT_EQ(ToHex(client.Read(25, 3s)),
              "01 03 14 30 39 01 D2 27 10 00 00 4E 20 03 2D 0F E1 00 00 75 30 00 01 88 72");
    EXPECT_TRUE(sim.process.WaitForLine("tcp connected 127.0.0.1:", 3s));
    EXPECT_TRUE(sim.process.WaitForLine("rx 01 03 00 00 00 0A C5 CD 00 -> tx 01 03 14", 3s));
    EXPECT_TRUE(EndsCleanlyOn(sim.process, SIGTERM));
}

TEST(SimTcpProcess, AGivenPortIsUsedAndABusyOneIsAnError) {
    const std::uint16_t port = FreePort();
    ASSERT_NE(port, 0);
    RunningSim sim({"--tcp", std::to_string(port)});
    EXPECT_EQ(sim.device, "tcp://127.0.0.1:" + std::to_string(port));

    // The port is held by the first simulator, so this one must exit with status 1 and name the
    // option with the port in its output.
    ChildProcess second({SimBinary(), "--tcp", std::to_string(port)}, true);
    const std::string output = second.ReadToEnd(5s);
    const auto status = second.WaitExit(5s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << output;
    EXPECT_NE(output.find("--tcp " + std::to_string(port)), std::string::npos) << output;
    EXPECT_TRUE(EndsCleanlyOn(sim.process, SIGINT));
}

TEST(SimTcpProcess, ASplitReplyThenAHangupThatEndsTheListening) {
    // With --split 50 the 7-byte reply leaves as 4 then 3 bytes, and --hangup-after 1 lets one
    // request be answered before the next one ends the connection.
    RunningSim sim({"--tcp", "0", "--lux", "12345", "--split", "50", "--hangup-after", "1"});
    const auto port = TcpPortOf(sim.device);
    ASSERT_TRUE(port) << sim.device;
    TcpClient client(*port);
    client.Write(Hex("FA 03 00 00 00 01 91 81"));
    const std::vector<Bytes> pieces = client.ReadPieces(7, 3s);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(ToHex(pieces[0]), "01 03 02 30");
    EXPECT_EQ(ToHex(pieces[1]), "39 6C 56");

    client.Write(Hex("FA 03 00 00 00 01 91 81"));
    EXPECT_TRUE(client.WaitClosed(3s));
    EXPECT_TRUE(sim.process.WaitForLine("rx FA 03 00 00 00 01 91 81 -> hangup", 3s));
    // Refused means the listening socket itself was closed, not only the connection.
    TcpClient again(*port);
    EXPECT_EQ(again.ConnectError(), ECONNREFUSED);
    EXPECT_FALSE(sim.process.WaitExit(100ms)); // runs on until ended
    EXPECT_TRUE(EndsCleanlyOn(sim.process, SIGTERM));
}

} // namespace
