// MODBUS TCP framing: requests from the RTU frames the tool builds, replies measured by their
// MBAP length and checked against the request, and their RTU form. Frames as the protocol's own
// examples and an RTU sensor's reply give them.

#include "HexBytes.h"

#include "rtu/Frames.h"
#include "rtu/Mbap.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Mbap, RequestCarriesThePduOfTheRtuFrameWithItsAddressAsUnit) {
    // The poll's nine bytes (CRC C5 CD and the ninth 00) and the standard eight give one request.
    const PollBytes poll = PollFrame(1, kReadHoldingRegisters, 0, 10);
    EXPECT_EQ(MbapRequest(1, poll), Hex("00 01 00 00 00 06 01 03 00 00 00 0A"));
    EXPECT_EQ(MbapRequest(0x1234, ReadFrame(1, kReadHoldingRegisters, 0, 10)),
              Hex("12 34 00 00 00 06 01 03 00 00 00 0A"));
    EXPECT_EQ(MbapRequest(0xFFFF, ParameterWriteFrame(5, 1, 0x27, 0x10)),
              Hex("FF FF 00 00 00 06 05 06 0A 01 27 10"));
    EXPECT_EQ(MbapRequest(2, AddressReadFrame()), Hex("00 02 00 00 00 06 FA 03 00 00 00 01"));
    EXPECT_TRUE(MbapRequest(1, Hex("01 03 00")).empty());
}

struct SizeCase {
    const char* stream;
    MbapFit fit;
    std::size_t length;
};

class MbapSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(MbapSizeTest, FramesByTheLengthField) {
    const MbapSize size = MbapFrameSize(Hex(GetParam().stream));
    EXPECT_EQ(size.fit, GetParam().fit) << GetParam().stream;
    if (size.fit == MbapFit::Whole) {
        EXPECT_EQ(size.length, GetParam().length) << GetParam().stream;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, MbapSizeTest,
    ::testing::Values(SizeCase{"", MbapFit::Partial, 0}, SizeCase{"00 01 00", MbapFit::Partial, 0},
                      SizeCase{"00 01 00 00 00", MbapFit::Partial, 0},
                      SizeCase{"00 01 00 00 00 05 01 03 02 00", MbapFit::Partial, 0},
                      SizeCase{"00 01 00 00 00 05 01 03 02 00 01", MbapFit::Whole, 11},
                      // What follows a whole reply is the next one's business.
                      SizeCase{"00 01 00 00 00 03 01 83 0B 00 02", MbapFit::Whole, 9},
                      // Another protocol is told by its identifier alone.
                      SizeCase{"00 01 00 01", MbapFit::Bad, 0},
                      SizeCase{"47 45 54 20 2F", MbapFit::Bad, 0},
                      SizeCase{"00 01 00 00 00 00", MbapFit::Bad, 0},
                      SizeCase{"00 01 00 00 00 01 01", MbapFit::Bad, 0},
                      SizeCase{"00 01 00 00 00 FE", MbapFit::Partial, 0},
                      SizeCase{"00 01 00 00 00 FF", MbapFit::Bad, 0},
                      SizeCase{"00 01 00 00 FF FF", MbapFit::Bad, 0}));

struct CheckCase {
    const char* reply;
    MbapAwaited awaited;
    MbapVerdict verdict;
};

class MbapCheckTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(MbapCheckTest, TakesOnlyTheReplyToTheRequest) {
    EXPECT_EQ(CheckMbapReply(Hex(GetParam().reply), GetParam().awaited), GetParam().verdict)
        << GetParam().reply;
}

constexpr MbapAwaited kPollOf1{0x0001, 1, 0x03, false};
constexpr MbapAwaited kWriteOf1{0x0009, 1, 0x06, false};
constexpr MbapAwaited kAddressRead{0x0002, 250, 0x03, true};

INSTANTIATE_TEST_SUITE_P(
    Replies, MbapCheckTest,
    ::testing::Values(
        CheckCase{"00 01 00 00 00 05 01 03 02 00 01", kPollOf1, MbapVerdict::Good},
        CheckCase{"00 01 00 00 00 03 01 83 0B", kPollOf1, MbapVerdict::Good},
        CheckCase{"00 00 00 00 00 05 01 03 02 00 01", kPollOf1, MbapVerdict::WrongTransaction},
        CheckCase{"01 01 00 00 00 05 01 03 02 00 01", kPollOf1, MbapVerdict::WrongTransaction},
        CheckCase{"00 01 00 00 00 05 02 03 02 00 01", kPollOf1, MbapVerdict::WrongUnit},
        CheckCase{"00 01 00 00 00 05 01 04 02 00 01", kPollOf1, MbapVerdict::WrongFunction},
        CheckCase{"00 01 00 00 00 03 01 86 02", kPollOf1, MbapVerdict::WrongFunction},
        // The byte count says 4, the length field 2 data bytes: short of its PDU, and beyond.
        CheckCase{"00 01 00 00 00 05 01 03 04 00 01", kPollOf1, MbapVerdict::WrongLength},
        CheckCase{"00 01 00 00 00 07 01 03 02 00 01 00 00", kPollOf1, MbapVerdict::WrongLength},
        CheckCase{"00 01 00 00 00 02 01 03", kPollOf1, MbapVerdict::WrongLength},
        CheckCase{"00 01 00 00 00 04 01 83 0B 00", kPollOf1, MbapVerdict::WrongLength},
        CheckCase{"00 09 00 00 00 06 01 06 0A 01 27 10", kWriteOf1, MbapVerdict::Good},
        CheckCase{"00 09 00 00 00 05 01 06 0A 01 27", kWriteOf1, MbapVerdict::WrongLength},
        // The address read: any unit but the one asked names the sensor that answered.
        CheckCase{"00 02 00 00 00 05 07 03 02 00 01", kAddressRead, MbapVerdict::Good},
        CheckCase{"00 02 00 00 00 05 FA 03 02 00 01", kAddressRead, MbapVerdict::WrongUnit},
        CheckCase{"00 02 00 00 00 03 FA 83 0B", kAddressRead, MbapVerdict::Good},
        CheckCase{"00 02 00 00 00 05 00 03 02 00 01", kAddressRead, MbapVerdict::WrongUnit},
        CheckCase{"00 02 00 00 00 05 FB 03 02 00 01", kAddressRead, MbapVerdict::WrongUnit}));

TEST(Mbap, ReplyBecomesTheRtuFrameTheSensorSendsAndBack) {
    // The simulated sensor's reply to the poll, as README quotes it from the serial line.
    const Bytes rtu = Hex("01 03 14 30 39 01 D2 27 10 00 00 4E 20 03 2D 0F E1 00 00 75 30 00 01 "
                          "88 72");
    const Bytes adu = Hex("00 07 00 00 00 17 01 03 14 30 39 01 D2 27 10 00 00 4E 20 03 2D 0F E1 "
                          "00 00 75 30 00 01");
    EXPECT_EQ(MbapToRtu(adu), rtu);
    EXPECT_EQ(RtuToMbap(7, 1, rtu), adu);
    EXPECT_EQ(MbapToRtu(Hex("00 01 00 00 00 05 01 03 02 00 01")), Hex("01 03 02 00 01 79 84"));
}

TEST(Mbap, GatewayExceptionsAreTheGatewaysOwn) {
    EXPECT_TRUE(IsGatewayException(0x0A));
    EXPECT_TRUE(IsGatewayException(0x0B));
    for (const std::uint8_t code : {0x01, 0x02, 0x04, 0x06})
        EXPECT_FALSE(IsGatewayException(code)) << int(code);
}

} // namespace
