// Framing by length, as a standard MODBUS RTU slave does, with a clock the test sets. Expected
// frames carry CRCs computed by an independent CRC-16/MODBUS implementation.

#include "StrictFramer.h"
#include "SimTestSupport.h"

#include <gtest/gtest.h>

namespace {

using Clock = StrictFramer::Clock;
using us = std::chrono::microseconds;

// One character a millisecond: the character timeout is 1.5 ms, the frame gap 3.5 ms.
constexpr us kCharTimeout{1500};
constexpr us kGap{3500};

const std::string kPoll8 = "01 03 00 00 00 0A C5 CD";
const std::string kPoll9 = kPoll8 + " 00"; // the tool's poll
const std::string kAbsent = "09 03 00 00 00 01 85 42";
const std::string kAbsentReply = "09 03 02 00 07 18 47";

struct Burst {
    int at;            // microseconds from the start
    std::string bytes; // all at `at`, or one every `spacing` microseconds from it
    int spacing = 0;
    bool collide = false; // a reply was going out as these came
};

struct FramerCase {
    const char* name;
    std::vector<Burst> bursts;
    // "<bytes>" for a frame for the sensors, "<bytes> (<why>)" for bytes dropped.
    std::vector<std::string> events;
};

// Feeds each burst at its time, taking what the framer settles before it, as the line's loop
// does; decides as the line does that a frame for anyone but 1, 250 and 0 leaves the line to
// that device's reply.
std::vector<std::string> Events(const std::vector<Burst>& bursts) {
    StrictFramer framer(kCharTimeout, kGap);
    const Clock::time_point t0{};
    std::vector<std::string> events;
    auto drain = [&](Clock::time_point now) {
        while (auto event = framer.Next(now)) {
            if (!event->dropped.empty()) {
                events.push_back(ToHex(event->bytes) + " (" + event->dropped + ")");
                continue;
            }
            events.push_back(ToHex(event->bytes));
            if (const std::uint8_t address = event->bytes[0];
                address != 1 && address != 250 && address != 0)
                framer.AwaitReply(address);
        }
    };
    for (const Burst& burst : bursts) {
        const Clock::time_point at = t0 + us(burst.at);
        drain(at);
        framer.Feed(Hex(burst.bytes), at, us(burst.spacing));
        if (burst.collide)
            framer.Collide();
    }
    drain(t0 + std::chrono::seconds(10));
    EXPECT_FALSE(framer.Deadline()) << "something left pending";
    return events;
}

class StrictFramerCases : public ::testing::TestWithParam<FramerCase> {};

TEST_P(StrictFramerCases, FramesAndDrops) {
    EXPECT_EQ(Events(GetParam().bursts), GetParam().events);
}

const FramerCase kCases[] = {
    // The tool's poll: 8 bytes make the request, the 0x00 starts a frame of its own.
    {"NinePollAlone", {{0, kPoll9}}, {kPoll8, "00 (cut short)"}},
    // The next poll within the character timeout joins the 0x00: function 01, bad CRC.
    {"NinePollThenPollWithinTheCharacterTimeout",
     {{0, kPoll9}, {1000, kPoll8}},
     {kPoll8, "00 " + kPoll8 + " (bad CRC)"}},
    {"NinePollAndPollInOneBurst",
     {{0, kPoll9 + " " + kPoll8}},
     {kPoll8, "00 " + kPoll8 + " (bad CRC)"}},
    // After the 0x00 is cut short, the line must be silent for the gap before a frame starts.
    {"NinePollThenPollAfterTheCharacterTimeoutWithinTheGap",
     {{0, kPoll9}, {2500, kPoll8}},
     {kPoll8, "00 (cut short)", kPoll8 + " (resync)"}},
    {"NinePollThenPollAfterTheGap",
     {{0, kPoll9}, {4000, kPoll8}},
     {kPoll8, "00 (cut short)", kPoll8}},
    {"TwoPollsBackToBack", {{0, kPoll8 + " " + kPoll8}}, {kPoll8, kPoll8}},
    {"FunctionsFourAndSixAreEightBytes",
     {{0, "01 04 00 00 00 01 31 CA 01 06 0A 02 00 07 6A 10"}},
     {"01 04 00 00 00 01 31 CA", "01 06 0A 02 00 07 6A 10"}},
    {"FunctionSixteenIsNinePlusItsByteCount",
     {{0, "01 10 0A 01 00 02 04 27 10 00 07 06 70 " + kPoll8}},
     {"01 10 0A 01 00 02 04 27 10 00 07 06 70", kPoll8}},
    {"FunctionSixteenOfMoreThan256BytesIsDropped",
     {{0, "01 10 00 00 00 7C F8 00 00"}},
     {"01 10 00 00 00 7C F8 (too long)", "00 00 (resync)"}},
    // A function of no known length ends on the frame gap: a pause longer than the character
    // timeout does not cut it.
    {"AnUnknownFunctionEndsOnSilence",
     {{0, "01 11"}, {2500, "C0 2C"}, {6500, kPoll8}},
     {"01 11 C0 2C", kPoll8}},
    {"ARequestCutShortAndItsRest",
     {{0, "01 03 00 00"}, {2000, "00 0A C5 CD"}, {6000, kPoll8}},
     {"01 03 00 00 (cut short)", "00 0A C5 CD (resync)", kPoll8}},
    {"BytesFurtherApartThanTheCharacterTimeoutNeverMakeAFrame",
     {{0, kPoll8, 2000}},
     {"01 (cut short)", "03 00 00 00 0A C5 CD (resync)"}},
    {"BytesAtTheirTimeOnTheWire", {{1000, kPoll8 + " " + kPoll8, 1000}}, {kPoll8, kPoll8}},
    {"ABadCrcThenResync",
     {{0, "01 03 00 00 00 0A C5 CE"}, {3000, kPoll8}, {7000, kPoll8}},
     {"01 03 00 00 00 0A C5 CE (bad CRC)", kPoll8 + " (resync)", kPoll8}},
    // A request for another device: nobody replies, the gap passes, ours is framed.
    {"AbsentThenOursAfterTheGap", {{0, kAbsent}, {4000, kPoll8}}, {kAbsent, kPoll8}},
    {"AbsentThenOursWithinTheGap",
     {{0, kAbsent}, {2000, kPoll8}},
     {kAbsent, kPoll8 + " (waiting for the reply of 9)"}},
    {"AbsentThenOursInOneBurst",
     {{0, kAbsent + " " + kPoll8}},
     {kAbsent, kPoll8 + " (waiting for the reply of 9)"}},
    {"TheOtherDevicesReplyIsSkipped",
     {{0, kAbsent}, {3000, kAbsentReply}, {7000, kPoll8}},
     {kAbsent, kAbsentReply + " (waiting for the reply of 9)", kPoll8}},
    // Its reply later than the gap is framed like a request: function 3, one byte short.
    {"ALateReplyIsTakenForARequest",
     {{0, kAbsent}, {5000, kAbsentReply}, {10000, kPoll8}},
     {kAbsent, kAbsentReply + " (cut short)", kPoll8}},
    // Requests at 250 and broadcasts have no other device's reply to wait for.
    {"AnyAddressAndBroadcastThenOurs",
     {{0, "FA 03 00 00 00 01 91 81 00 06 0A 02 00 09 EA 05 " + kPoll8}},
     {"FA 03 00 00 00 01 91 81", "00 06 0A 02 00 09 EA 05", kPoll8}},
    {"ACollisionTakesTheFrameAndWhatFollowsWithinTheGap",
     {{0, "01 03 00"}, {500, "00 00 0A", 0, true}, {3000, "C5 CD"}, {7000, kPoll8}},
     {"01 03 00 00 00 0A C5 CD (collision)", kPoll8}},
};

INSTANTIATE_TEST_SUITE_P(Table, StrictFramerCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StrictFramer, NothingIsSettledAheadOfItsTimeAndTheDeadlineSaysWhen) {
    StrictFramer framer(kCharTimeout, kGap);
    const Clock::time_point t0{};
    // Half duplex: bytes fed at once, complete on the line 1 ms apart from t0 + 1 ms.
    framer.Feed(Hex(kPoll9), t0 + 1ms, 1ms);
    EXPECT_EQ(framer.Deadline(), t0 + 1ms);
    EXPECT_FALSE(framer.Next(t0 + us(7999))); // the 8th byte is not through yet
    EXPECT_EQ(framer.Deadline(), t0 + 8ms);
    auto event = framer.Next(t0 + 8ms);
    ASSERT_TRUE(event);
    EXPECT_EQ(ToHex(event->bytes), kPoll8);
    EXPECT_EQ(event->dropped, "");
    EXPECT_FALSE(framer.Next(t0 + 8ms));
    EXPECT_EQ(framer.Deadline(), t0 + 9ms);
    EXPECT_FALSE(framer.Next(t0 + us(10499))); // the 0x00 came at 9 ms
    EXPECT_EQ(framer.Deadline(), t0 + us(10500));
    event = framer.Next(t0 + us(10500));
    ASSERT_TRUE(event);
    EXPECT_EQ(ToHex(event->bytes), "00");
    EXPECT_EQ(event->dropped, "cut short");
    // Then the gap's silence after the 0x00 before a new frame may start; nothing to report.
    EXPECT_EQ(framer.Deadline(), t0 + us(12500));
    EXPECT_FALSE(framer.Next(t0 + us(12500)));
    EXPECT_FALSE(framer.Deadline());
}

TEST(StrictFramer, ClearForgetsAFrameUnderWay) {
    StrictFramer framer(kCharTimeout, kGap);
    const Clock::time_point t0{};
    framer.Feed(Hex("01 03 00 00"), t0);
    EXPECT_FALSE(framer.Next(t0 + 1ms));
    framer.Clear();
    EXPECT_FALSE(framer.Deadline());
    framer.Feed(Hex(kPoll8), t0 + 1ms);
    auto event = framer.Next(t0 + 1ms);
    ASSERT_TRUE(event);
    EXPECT_EQ(ToHex(event->bytes), kPoll8);
}

TEST(StrictFramer, TheCharacterTimeoutIsOneAndAHalfCharactersWithATwoMillisecondFloor) {
    // 15 bit times: 1200 baud 12.5 ms, 300 baud 50 ms; 9600 baud 1.56 ms -> the 2 ms floor.
    EXPECT_EQ(StrictFramer::CharTimeoutFor(1200), us(12500));
    EXPECT_EQ(StrictFramer::CharTimeoutFor(300), us(50000));
    EXPECT_EQ(StrictFramer::CharTimeoutFor(9600), us(2000));
    EXPECT_EQ(StrictFramer::CharTimeoutFor(115200), us(2000));
}

} // namespace
