// The simulator's line with strict framing (by length, as a standard MODBUS RTU slave), served in
// a thread of the test on a pseudo-terminal and behind TCP; the test plays the tool. Each case
// runs on both line ends and checks every byte the tool gets back and every frame the log shows.

#include "LineFixture.h"
#include "TcpClient.h"

#include <tuple>

namespace {

const std::string kPoll8 = "01 03 00 00 00 0A C5 CD";
const std::string kPoll9 = kPoll8 + " 00"; // the tool's poll
const std::string kReply =
    "01 03 14 30 39 01 D2 27 10 00 00 4E 20 03 2D 0F E1 00 00 75 30 00 01 88 72";
const std::string kCorruptReply =
    "01 03 14 30 39 01 D2 27 10 00 00 4E 20 03 2D 0F E1 00 00 75 30 00 01 88 8D";
const std::string kAbsent = "09 03 00 00 00 01 85 42";
const std::string kAddressRead = "FA 03 00 00 00 01 91 81";
const std::string kAddressReply = "01 03 02 30 39 6C 56";

std::string Tx(const std::string& request, const std::string& reply) {
    return "rx " + request + " -> tx " + reply;
}
std::string Silent(const std::string& bytes, const std::string& why) {
    return "rx " + bytes + " -> silent (" + why + ")";
}

FaultOptions DropAndCorrupt(unsigned dropEvery, unsigned corruptEvery) {
    FaultOptions faults;
    faults.dropEvery = dropEvery;
    faults.corruptEvery = corruptEvery;
    return faults;
}

struct Step {
    std::string bytes;                 // one write
    std::chrono::milliseconds pause{}; // before the next
};

struct LineCase {
    const char* name;
    bool strict = true;
    int baud = 9600;
    bool halfDuplex = false;
    FaultOptions faults{};
    std::vector<Step> steps;
    std::string replies;          // all the tool reads, in order
    std::vector<std::string> log; // the "rx" and "collision" lines, in order
};

// 300 baud: the character timeout is 50 ms and the frame gap 117 ms, far from the pauses used.
const LineCase kCases[] = {
    {.name = "NinePollThenPollInOneBurst",
     .steps = {{kPoll9 + " " + kPoll8}},
     .replies = kReply,
     .log = {Tx(kPoll8, kReply), Silent("00 " + kPoll8, "bad CRC")}},
    {.name = "NinePollThenPollWithinTheCharacterTimeout",
     .baud = 300,
     .steps = {{kPoll9, 5ms}, {kPoll8}},
     .replies = kReply,
     .log = {Tx(kPoll8, kReply), Silent("00 " + kPoll8, "bad CRC")}},
    {.name = "NinePollThenPollAfterTheCharacterTimeoutWithinTheGap",
     .baud = 300,
     .steps = {{kPoll9, 80ms}, {kPoll8}},
     .replies = kReply,
     .log = {Tx(kPoll8, kReply), Silent("00", "cut short"), Silent(kPoll8, "resync")}},
    {.name = "NinePollThenPollAfterTheGap",
     .steps = {{kPoll9, 50ms}, {kPoll8}},
     .replies = kReply + " " + kReply,
     .log = {Tx(kPoll8, kReply), Silent("00", "cut short"), Tx(kPoll8, kReply)}},
    {.name = "TwoPollsBackToBack",
     .steps = {{kPoll8 + " " + kPoll8}},
     .replies = kReply + " " + kReply,
     .log = {Tx(kPoll8, kReply), Tx(kPoll8, kReply)}},
    {.name = "AbsentAddressThenOursAfterTheGap",
     .steps = {{kAbsent, 30ms}, {kPoll8}},
     .replies = kReply,
     .log = {Silent(kAbsent, "other address"), Tx(kPoll8, kReply)}},
    {.name = "AbsentAddressThenOursInOneBurstThenOursAfterTheGap",
     .steps = {{kAbsent + " " + kPoll8, 30ms}, {kPoll8}},
     .replies = kReply,
     .log = {Silent(kAbsent, "other address"), Silent(kPoll8, "waiting for the reply of 9"),
             Tx(kPoll8, kReply)}},
    // The sensor answers 250 itself: no other device's reply to wait for.
    {.name = "AnyAddressThenOursInOneBurst",
     .steps = {{kAddressRead + " " + kPoll8}},
     .replies = kAddressReply + " " + kReply,
     .log = {Tx(kAddressRead, kAddressReply), Tx(kPoll8, kReply)}},
    {.name = "HalfDuplexWithFaults",
     .halfDuplex = true,
     .faults = DropAndCorrupt(3, 2),
     .steps = {{kPoll9, 100ms}, {kPoll9, 100ms}, {kPoll9}},
     .replies = kReply + " " + kCorruptReply,
     .log = {Tx(kPoll8, kReply), Silent("00", "cut short"),
             Tx(kPoll8, kCorruptReply) + " [corrupt-crc]", Silent("00", "cut short"),
             "rx " + kPoll8 + " -> dropped (tx " + kReply + ")", Silent("00", "cut short")}},
    // Handled as its 8th byte is in, the first request's reply starts while the second request
    // is still on the one line (1200 baud: 67 ms each, the reply 5 ms after the first).
    {.name = "HalfDuplexTwoPollsInOneBurstCollide",
     .baud = 1200,
     .halfDuplex = true,
     .steps = {{kPoll8 + " " + kPoll8}},
     .replies = "",
     .log = {Tx(kPoll8, kReply),
             "collision: " + kPoll8 +
                 " arrived while the reply was due or going out (25 reply "
                 "bytes not sent)",
             Silent(kPoll8, "collision")}},
    // Without strict framing, as before: a frame is what comes between silences.
    {.name = "OffNinePollThenNinePoll",
     .strict = false,
     .steps = {{kPoll9, 50ms}, {kPoll9}},
     .replies = kReply + " " + kReply,
     .log = {Tx(kPoll9, kReply), Tx(kPoll9, kReply)}},
    {.name = "OffTwoPollsBackToBackAreOneFrame",
     .strict = false,
     .steps = {{kPoll8 + " " + kPoll8}},
     .replies = kReply,
     .log = {Tx(kPoll8 + " " + kPoll8, kReply)}},
};

enum class End { Pty, Tcp };

class StrictLineTest : public LineFixture,
                       public ::testing::WithParamInterface<std::tuple<LineCase, End>> {
protected:
    // The "rx" and "collision" lines once there are `count` of them, or as they are after 3 s.
    std::vector<std::string> FrameLog(std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        for (;;) {
            std::vector<std::string> lines;
            for (const std::string& line : Log())
                if (line.rfind("rx ", 0) == 0 || line.rfind("collision", 0) == 0)
                    lines.push_back(line);
            if (lines.size() >= count || std::chrono::steady_clock::now() >= deadline)
                return lines;
            std::this_thread::sleep_for(2ms);
        }
    }
};

TEST_P(StrictLineTest, RepliesAndLog) {
    const auto& [c, end] = GetParam();
    LineOptions line;
    line.baud = c.baud;
    line.halfDuplex = line.paced = c.halfDuplex;
    line.strictFraming = c.strict;
    if (end == End::Tcp)
        line.tcpPort = 0;
    Serve(line, c.faults);

    std::unique_ptr<TestPort> pty;
    std::unique_ptr<TcpClient> tcp;
    if (end == End::Pty) {
        pty = std::make_unique<TestPort>(Name());
        ASSERT_TRUE(pty->IsOpen());
    } else {
        const auto port = TcpPortOf(Name());
        ASSERT_TRUE(port) << Name();
        tcp = std::make_unique<TcpClient>(*port);
        ASSERT_TRUE(tcp->IsOpen());
    }
    auto read = [&](std::size_t atLeast, std::chrono::milliseconds wait) {
        return pty ? pty->Read(atLeast, wait) : tcp->Read(atLeast, wait);
    };

    for (const Step& step : c.steps) {
        pty ? pty->Write(Hex(step.bytes)) : tcp->Write(Hex(step.bytes));
        std::this_thread::sleep_for(step.pause);
    }
    EXPECT_EQ(ToHex(read(Hex(c.replies).size(), 3s)), c.replies);
    EXPECT_EQ(ToHex(read(SIZE_MAX, 150ms)), "") << "nothing more";
    EXPECT_EQ(FrameLog(c.log.size()), c.log);
}

INSTANTIATE_TEST_SUITE_P(Table, StrictLineTest,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(End::Pty, End::Tcp)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == End::Pty ? "_Pty" : "_Tcp");
                         });

} // namespace
