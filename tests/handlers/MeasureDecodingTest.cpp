#include "exchange/MeasureDecoding.h"

#include "exchange/ReplyDispatch.h"
#include "exchange/SinglePoll.h"

#include "TestForm.h"
#include "rtu/Crc16.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Texts = std::vector<std::string>;

// The worked example: registers 12345, 1234, 10000, 0, 0, 800, 4000, 0, 30000, 1.
const Bytes kWorkedReply{0x01, 0x03, 0x14, 0x30, 0x39, 0x04, 0xD2, 0x27, 0x10,
                         0x00, 0x00, 0x00, 0x00, 0x03, 0x20, 0x0F, 0xA0, 0x00,
                         0x00, 0x75, 0x30, 0x00, 0x01, 0xD2, 0x03};

// A read reply carrying the given registers; the CRC bytes are never looked at.
Bytes Reply(const std::vector<std::uint16_t>& registers) {
    Bytes reply{0x01, 0x03, static_cast<std::uint8_t>(2 * registers.size())};
    for (std::uint16_t r : registers) {
        reply.push_back(static_cast<std::uint8_t>(r >> 8));
        reply.push_back(static_cast<std::uint8_t>(r & 0xFF));
    }
    const CrcResult crc = Crc16(reply, reply.size() - 1);
    reply.push_back(static_cast<std::uint8_t>(crc.HiByte));
    reply.push_back(crc.LoByte);
    return reply;
}

class MeasureDecodingTest : public ::testing::Test {
protected:
    Texts Values() const {
        Texts texts;
        for (int k = 0; k < kValueFieldCount; ++k)
            texts.push_back(t.view.Text(*txtValue(k)));
        return texts;
    }
    void SetValues(const Texts& texts) {
        for (int k = 0; k < kValueFieldCount; ++k)
            t.view.SetText(*txtValue(k), texts[static_cast<std::size_t>(k)]);
    }
    void Decode(const Bytes& bytes) { DecodeMeasureReply(t.form, bytes); }

    TestForm t;
};

// The poll of the start-up fields, the sensor's 25-byte answer, twice: the first reply scales
// by the decimal point shown before it (0), the second by the 1 the first one wrote.
TEST_F(MeasureDecodingTest, WorkedExampleThroughPollAndReply) {
    t.comm.SetOnComm([this] { HandleOnComm(t.form); });
    t.comm.SetPortOpen(true);
    t.view.SetText(Field::txtStationID, "1");
    t.view.SetText(Field::txtDataLength, "10");

    const struct {
        Texts afterReply;
    } rounds[] = {
        {{"12345", "10.58", "10000", "0", "0", "800", "4000", "0", "30000", "1"}},
        {{"1234.5", "04.66", "10000", "0", "0", "800", "4000", "0", "30000", "1"}},
    };
    for (const auto& round : rounds) {
        SinglePoll(t.form);
        ASSERT_EQ(t.comm.RThreshold(), 25);
        t.comm.Deliver(kWorkedReply);
        EXPECT_EQ(Values(), round.afterReply);
        EXPECT_EQ(t.view.ShownIndicator(), Indicator::Connected);
    }
    EXPECT_EQ(t.comm.sent.size(), 2U);
    EXPECT_EQ(t.view.Caption(Label::lblErrCounter), "2");
    EXPECT_EQ(t.view.Caption(Label::lblCounter), "2");
}

// With a zero span the current cannot be computed and txtValue(1) keeps the register written
// in the loop, which shows where every register landed.
struct OffsetCase {
    std::string startID;
    Texts expected;
};

class MeasureDecodingOffset : public MeasureDecodingTest,
                              public ::testing::WithParamInterface<OffsetCase> {};

TEST_P(MeasureDecodingOffset, LaysTheRegistersOntoTheFieldsFromTheStartRegister) {
    SetValues({"v0", "v1", "v2", "v3", "v4", "v5", "v6", "500", "500", "0"});
    t.view.SetText(Field::txtStartID, GetParam().startID);

    // Registers 0 and 7 and 8 hold 500 wherever they land, so the span stays zero.
    Decode(Reply({500, 101, 102, 103, 104, 105, 106, 500, 500, 0}));

    EXPECT_EQ(Values(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, MeasureDecodingOffset,
    ::testing::Values(
        OffsetCase{"0", {"500", "101", "102", "103", "104", "105", "106", "500", "500", "0"}},
        OffsetCase{"1", {"500", "101", "102", "103", "104", "105", "106", "500", "500", "0"}},
        OffsetCase{"1.9", {"500", "101", "102", "103", "104", "105", "106", "500", "500", "0"}},
        // No number: offset 0.
        OffsetCase{"abc", {"500", "101", "102", "103", "104", "105", "106", "500", "500", "0"}},
        OffsetCase{"2", {"v0", "v1", "500", "101", "102", "103", "104", "105", "106", "500"}},
        // 5: registers 0 and 1 land in fields 8 and 9; field 0 keeps its text, which holds no
        // number, so the current is not computed.
        OffsetCase{"5", {"v0", "v1", "v2", "v3", "v4", "v5", "v6", "500", "500", "101"}},
        // 6 and beyond: every register lands past field 9.
        OffsetCase{"6", {"v0", "v1", "v2", "v3", "v4", "v5", "v6", "500", "500", "0"}},
        OffsetCase{"1e300", {"v0", "v1", "v2", "v3", "v4", "v5", "v6", "500", "500", "0"}},
        // -1: offset -4, register 4 lands in field 0 (decimal point 0 from field 9).
        OffsetCase{"-1", {"104", "105", "106", "500", "500", "0", "v6", "500", "500", "0"}}));

// The layout follows txtStartID as it reads when the reply comes, not the request's register.
TEST_F(MeasureDecodingTest, StartChangedAfterTheRequestLaysTheReplyByTheNewText) {
    t.comm.SetOnComm([this] { HandleOnComm(t.form); });
    t.comm.SetPortOpen(true);
    t.view.SetText(Field::txtStationID, "1");
    t.view.SetText(Field::txtDataLength, "2");
    SetValues({"0", "0", "0", "0", "0", "0", "0", "0", "1000", "0"});
    SinglePoll(t.form);
    t.view.SetText(Field::txtStartID, "5");

    t.comm.Deliver(Reply({200, 3}));

    EXPECT_EQ(Values(), (Texts{"0", "04.00", "0", "0", "0", "0", "0", "0", "200", "3"}));
}

TEST_F(MeasureDecodingTest, ByteCountBoundsTheLoopWhateverArrived) {
    SetValues({"0", "0", "0", "0", "0", "0", "0", "0", "1600", "0"});

    // Byte count 3: one register from bytes 3 and 4; the odd byte 5 is not used.
    Decode({0x01, 0x03, 0x03, 0x00, 0x64, 0x07, 0xAA, 0xBB});
    EXPECT_EQ(Values(), (Texts{"100", "05.00", "0", "0", "0", "0", "0", "0", "1600", "0"}));

    // Byte count 2 with more registers following: only the first is read.
    Decode({0x01, 0x03, 0x02, 0x00, 0xC8, 0x00, 0x09, 0x00, 0x09});
    EXPECT_EQ(Values(), (Texts{"200", "06.00", "0", "0", "0", "0", "0", "0", "1600", "0"}));
}

// No register is decoded, but the current is recomputed from the texts already shown.
TEST_F(MeasureDecodingTest, RepliesWithoutARegisterStillComputeTheCurrent) {
    const std::vector<Bytes> replies{
        {0x01, 0x03, 0x00, 0xAA, 0xBB},
        {0x01, 0x03, 0x01, 0x12, 0xAA, 0xBB},
        {0x01, 0x03}, // no byte count at all
        {0x01},
        {},
    };
    for (const Bytes& reply : replies) {
        SetValues({"800", "x", "2", "3", "4", "5", "6", "0", "1600", "0"});
        Decode(reply);
        EXPECT_EQ(Values(), (Texts{"800", "12.00", "2", "3", "4", "5", "6", "0", "1600", "0"}))
            << "reply of " << reply.size() << " bytes";
    }
}

// A byte that did not arrive keeps the value read for the previous register.
TEST_F(MeasureDecodingTest, ShortReplyRepeatsThePreviousBytes) {
    SetValues({"0", "0", "0", "0", "0", "0", "0", "0", "0", "9"});

    // Byte count 20, but only registers 0x0005 and 0x0006 and one high byte 0x07 arrived.
    Decode({0x01, 0x03, 0x14, 0x00, 0x05, 0x00, 0x06, 0x07});

    // Register 2 is its own high byte 07 with the previous low byte 06; later ones repeat it.
    // Decimal point 9 matches no test, so field 0 keeps its text; span 1798 - 1798 is zero,
    // so field 1 keeps register 1.
    EXPECT_EQ(Values(),
              (Texts{"0", "6", "1798", "1798", "1798", "1798", "1798", "1798", "1798", "1798"}));
}

TEST_F(MeasureDecodingTest, ShortReplyBeforeTheFirstRegisterReadsZeroes) {
    SetValues({"7", "7", "7", "7", "7", "7", "7", "7", "7", "7"});
    Decode({0x01, 0x03, 0x04}); // two registers announced, none arrived
    EXPECT_EQ(Values(), (Texts{"7", "0", "7", "7", "7", "7", "7", "7", "7", "7"}));
}

struct DecimalPointCase {
    std::string point;   // txtValue(9) before the reply
    std::uint16_t value; // register 0
    std::string illuminance;
};

class MeasureDecodingDecimalPoint : public MeasureDecodingTest,
                                    public ::testing::WithParamInterface<DecimalPointCase> {};

// The point read before this reply's register 9 scales register 0; a setting that is no
// decimal point 0 to 4 leaves txtValue(0) as it was.
TEST_P(MeasureDecodingDecimalPoint, ScalesTheIlluminance) {
    const DecimalPointCase& c = GetParam();
    SetValues({"prev", "0", "0", "0", "0", "0", "0", "0", "0", c.point});

    Decode(Reply({c.value, 0, 0, 0, 0, 0, 0, 0, 0, 3}));

    EXPECT_EQ(t.view.Text(Field::txtValue0), c.illuminance);
    EXPECT_EQ(t.view.Text(Field::txtValue9), "3");
}

INSTANTIATE_TEST_SUITE_P(
    Points, MeasureDecodingDecimalPoint,
    ::testing::Values(DecimalPointCase{"0", 12345, "12345"}, DecimalPointCase{"1", 12345, "1234.5"},
                      DecimalPointCase{"2", 12345, "123.45"},
                      DecimalPointCase{"3", 12345, "12.345"},
                      DecimalPointCase{"4", 12345, "1.2345"}, DecimalPointCase{"1", 12340, "1234"},
                      DecimalPointCase{"2", 5, "0.05"}, DecimalPointCase{"4", 65535, "6.5535"},
                      DecimalPointCase{"3", 0, "0"}, DecimalPointCase{" 2.0 ", 250, "2.5"},
                      DecimalPointCase{"5", 12345, "prev"}, DecimalPointCase{"1.5", 12345, "prev"},
                      DecimalPointCase{"-1", 12345, "prev"}, DecimalPointCase{"abc", 12345, "prev"},
                      DecimalPointCase{"", 12345, "prev"}));

struct CurrentCase {
    std::string illuminance, displayMin, displayMax; // txtValue(0), (7), (8)
    std::string current;                             // txtValue(1) afterwards; "keep" = unchanged
};

class MeasureDecodingCurrent : public MeasureDecodingTest,
                               public ::testing::WithParamInterface<CurrentCase> {};

// 4 + 16 x illuminance / (display max - display min), each step in single precision. A reply
// with byte count 0 leaves the fields as set.
TEST_P(MeasureDecodingCurrent, ComputesTheReferenceCurrent) {
    const CurrentCase& c = GetParam();
    SetValues({c.illuminance, "keep", "0", "0", "0", "0", "0", c.displayMin, c.displayMax, "0"});

    Decode({0x01, 0x03, 0x00});

    EXPECT_EQ(t.view.Text(Field::txtValue1), c.current);
}

INSTANTIATE_TEST_SUITE_P(
    Currents, MeasureDecodingCurrent,
    ::testing::Values(
        CurrentCase{"0", "0", "30000", "04.00"}, CurrentCase{"30000", "0", "30000", "20.00"},
        CurrentCase{"12345", "0", "30000", "10.58"}, CurrentCase{"1234.5", "0", "30000", "04.66"},
        // The display minimum is not subtracted from the illuminance.
        CurrentCase{"1000", "1000", "2000", "20.00"},
        // A negative span gives a current below 4.
        CurrentCase{"450", "1000", "0", "-03.20"}, CurrentCase{"100", "1000", "0", "02.40"},
        CurrentCase{"100000", "0", "10", "160004.00"},
        // 414.5 / 100 in single precision is 4.14499998...: shown by the decimal
        // it stands for, 4.145, rounded away from zero.
        CurrentCase{"14.5", "0", "1600", "04.15"},
        // Undefined: the current is left as it was.
        CurrentCase{"100", "500", "500", "keep"}, CurrentCase{"", "0", "100", "keep"},
        CurrentCase{"100", "x", "100", "keep"}, CurrentCase{"100", "0", "", "keep"},
        CurrentCase{"1e300", "0", "1", "keep"}));

} // namespace
