#include "rtu/ReplyCheck.h"
#include "HexBytes.h"
#include "rtu/LineTiming.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The frames below carry CRCs computed by an independent bitwise CRC-16/MODBUS (outside this code
// base), low byte first.

struct Case {
    const char* name;
    const char* request;
    const char* reply;
    ReplyVerdict verdict;
    std::uint8_t exceptionCode = 0;
};

class ReadReplyCheck : public ::testing::TestWithParam<Case> {};

TEST_P(ReadReplyCheck, Verdict) {
    const Case& c = GetParam();
    const ReplyCheck check = CheckReadReply(Hex(c.request), Hex(c.reply));
    EXPECT_EQ(check.verdict, c.verdict);
    EXPECT_EQ(check.exceptionCode, c.exceptionCode);
}

// The tool's 9-byte poll of ten registers from device 1, and a one-register poll.
constexpr const char* kPollTen = "01 03 00 00 00 0A C5 CD 00";
constexpr const char* kPollOne = "01 03 00 00 00 01 84 0A 00";
constexpr const char* kTenRegisters =
    "01 03 14 30 39 04 66 27 10 00 00 4E 20 03 2D 0F E1 00 00 75 30 00 01 AF 99";

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadReplyCheck,
    ::testing::Values(
        Case{"TenRegisters", kPollTen, kTenRegisters, ReplyVerdict::Good},
        Case{"OneRegister", kPollOne, "01 03 02 00 7B F8 67", ReplyVerdict::Good},
        Case{"CorruptCrc", kPollOne, "01 03 02 00 7B F8 66", ReplyVerdict::BadCrc},
        Case{"CorruptData", kPollOne, "01 03 02 01 7B F8 67", ReplyVerdict::BadCrc},
        Case{"FromAnotherDevice", kPollOne, "02 03 02 00 07 BD 86", ReplyVerdict::WrongDevice},
        Case{"ExceptionIllegalAddress", kPollOne, "01 83 02 C0 F1", ReplyVerdict::Exception, 2},
        Case{"ExceptionWithBadCrc", kPollOne, "01 83 02 C0 F2", ReplyVerdict::BadCrc},
        Case{"ExceptionFromAnotherDevice", kPollOne, "02 83 02 C0 F1", ReplyVerdict::WrongLength},
        // The tail of one reply and the head of the next make the expected length.
        Case{"MisalignedTwoReplies", kPollOne, "7B F8 67 01 03 02 00", ReplyVerdict::BadCrc},
        Case{"ShortReply", kPollTen, "01 03 14 30 39", ReplyVerdict::WrongLength},
        Case{"ReplyOfAnotherCount", kPollTen, "01 03 02 00 7B F8 67", ReplyVerdict::WrongLength},
        Case{"LongerThanAsked", kPollOne, "01 03 02 00 7B F8 67 00", ReplyVerdict::WrongLength},
        Case{"AnotherFunctionCode", "01 04 00 00 00 01 31 CA 00", "01 03 02 00 7B F8 67",
             ReplyVerdict::WrongReply},
        Case{"Nothing", kPollOne, "", ReplyVerdict::WrongLength}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AddressReplyCheck, TakesAnyBusAddressAndRejectsTheRest) {
    EXPECT_EQ(CheckAddressReply(Hex("05 03 02 00 05 89 87")).verdict, ReplyVerdict::Good);
    EXPECT_EQ(CheckAddressReply(Hex("FA 03 02 00 0A DD 97")).verdict, ReplyVerdict::Good);
    // Broadcast 0 and 251 and up are no addresses a device can answer from.
    EXPECT_EQ(CheckAddressReply(Hex("00 03 02 00 0A 05 83")).verdict, ReplyVerdict::WrongDevice);
    EXPECT_EQ(CheckAddressReply(Hex("FB 03 02 00 0A E0 57")).verdict, ReplyVerdict::WrongDevice);
    EXPECT_EQ(CheckAddressReply(Hex("05 03 02 00 05 89 88")).verdict, ReplyVerdict::BadCrc);
    EXPECT_EQ(CheckAddressReply(Hex("05 03 02 00 05 89")).verdict, ReplyVerdict::WrongLength);
    const ReplyCheck refused = CheckAddressReply(Hex("01 83 01 80 F0"));
    EXPECT_EQ(refused.verdict, ReplyVerdict::Exception);
    EXPECT_EQ(refused.exceptionCode, 1);
}

TEST(EchoCheck, OnlyTheRequestItselfIsGood) {
    const Bytes write = Hex("01 06 0A 01 27 10 C1 EE");
    EXPECT_EQ(CheckEcho(write, write).verdict, ReplyVerdict::Good);
    EXPECT_EQ(CheckEcho(write, Hex("01 06 0A 01 27 10 C1 EF")).verdict, ReplyVerdict::BadCrc);
    // A good frame, but the echo of another write.
    EXPECT_EQ(CheckEcho(write, Hex("01 06 0B 00 00 02 0A 2F")).verdict, ReplyVerdict::WrongReply);
    EXPECT_EQ(CheckEcho(write, Hex("44 06 0A 01 27 10")).verdict, ReplyVerdict::WrongLength);
    EXPECT_EQ(CheckEcho(write, Hex("01 86 02 C3 A1")).verdict, ReplyVerdict::Exception);
}

TEST(LineTiming, CharactersAndFrameGap) {
    // 10 bits a character: 1041.67 us at 9600, rounded up.
    EXPECT_EQ(CharacterTime(9600).count(), 1042);
    EXPECT_EQ(CharacterTime(9600, 34).count(), 35417); // a poll and its 25-byte reply
    EXPECT_EQ(FrameGap(9600).count(), 3646);
    EXPECT_EQ(FrameGap(2400).count(), 14584);
    EXPECT_EQ(FrameGap(19200).count(), 1823);
    EXPECT_EQ(FrameGap(38400).count(), 1750);
}

} // namespace
