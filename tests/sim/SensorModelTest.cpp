// The sensor's register semantics, without a line. Expected frames carry CRCs computed by an
// independent CRC-16/MODBUS implementation; the requests are the ones the tool sends.

#include "SensorModel.h"
#include "RtuBytes.h"
#include "SimTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// At time 0 the curve of an unfixed model gives 12345, so unfixed models match the defaults.
constexpr double kT0 = 0.0;

// Fixing the illuminance makes every reply independent of the time passed to Handle.
SensorModel FixedModel(std::uint8_t address = 1, std::uint16_t lux = 12345) {
    SensorModel model(address);
    model.FixIlluminance(lux);
    return model;
}

// Returns only the reply bytes; the outcome and stateChanged are dropped.
Bytes Reply(SensorModel& model, const std::string& request, double seconds = kT0) {
    const Bytes frame = Hex(request);
    return model.Handle(frame, seconds).reply;
}

// The tool's poll, 01 03 00 00 00 0A C5 CD, answered with the defaults and illuminance 12345:
// 12345, 466 (4.66 mA: 1234.5 lux with decimal point 1 on a 0..30000 span), 10000, 0, 20000,
// 813, 4065, 0, 30000, 1.
const char* const kDefaultBlockReply =
    "01 03 14 30 39 01 D2 27 10 00 00 4E 20 03 2D 0F E1 00 00 75 30 00 01 88 72";

// A default-constructed model is at address 1; with no fixed illuminance, register 0 still reads
// 12345 at time 0, where the curve starts.
TEST(SensorModel, DefaultsArePlausibleWithANonZeroDisplaySpan) {
    SensorModel model;
    const auto r = model.RegistersAt(kT0);
    EXPECT_EQ(model.Address(), 1);
    EXPECT_EQ(r[SensorModel::Illuminance], 12345);
    EXPECT_EQ(r[SensorModel::RangeCoefficient], 10000);
    EXPECT_EQ(r[SensorModel::Offset], 0);
    EXPECT_EQ(r[SensorModel::Unused], 20000);
    EXPECT_EQ(r[SensorModel::DaMinimum], 813);
    EXPECT_EQ(r[SensorModel::DaMaximum], 4065);
    EXPECT_EQ(r[SensorModel::DisplayMinimum], 0);
    EXPECT_EQ(r[SensorModel::DisplayMaximum], 30000);
    // The display span must not be empty, since the current is scaled over it.
    EXPECT_GT(r[SensorModel::DisplayMaximum], r[SensorModel::DisplayMinimum]);
    EXPECT_EQ(r[SensorModel::DecimalPoint], 1);
}

// Ten registers from 0 with function 3 must match the independently built reply byte for byte.
TEST(SensorModel, ThePollOfTheToolReadsAllTenRegisters) {
    SensorModel model = FixedModel();
    EXPECT_EQ(ToHex(Reply(model, "01 03 00 00 00 0A C5 CD")), kDefaultBlockReply);
}

TEST(SensorModel, TheTrailingZeroOfThePollIsIgnored) {
    // 8 MODBUS bytes and the 0x00 outside the CRC arrive as one frame: answered once, as 8.
    SensorModel model = FixedModel();
    // The outcome is Answered: the extra byte after the CRC neither fails the frame nor produces a
    // second reply.
    const SensorModel::Result result = model.Handle(Hex("01 03 00 00 00 0A C5 CD 00"), kT0);
    EXPECT_EQ(result.outcome, SensorModel::Outcome::Answered);
    EXPECT_EQ(ToHex(result.reply), kDefaultBlockReply);
}

TEST(SensorModel, AnyTrailingBytesAfterAValidRequestAreIgnored) {
    SensorModel model = FixedModel();
    // Four extra bytes are ignored as well, not only a single zero.
    EXPECT_EQ(ToHex(Reply(model, "01 03 00 00 00 0A C5 CD 00 00 FF 12")), kDefaultBlockReply);
}

TEST(SensorModel, TheAddressReadAt250AnswersWithItsOwnAddress) {
    SensorModel one = FixedModel(1);
    // Any sensor answers a read at 250, with its own address in the first byte and a CRC computed
    // for that address; 30 39 is 12345.
    EXPECT_EQ(ToHex(Reply(one, "FA 03 00 00 00 01 91 81")), "01 03 02 30 39 6C 56");
    SensorModel five = FixedModel(5);
    EXPECT_EQ(ToHex(Reply(five, "FA 03 00 00 00 01 91 81")), "05 03 02 30 39 9D 96");
}

TEST(SensorModel, ReadsAtItsOwnAddressOnlyAndAt250) {
    SensorModel model = FixedModel(1);
    // A read for another address gives the OtherAddress outcome and no bytes.
    const SensorModel::Result other = model.Handle(Hex("02 03 00 00 00 0A C5 FE"), kT0);
    EXPECT_EQ(other.outcome, SensorModel::Outcome::OtherAddress);
    EXPECT_TRUE(other.reply.empty());
    EXPECT_EQ(ToHex(Reply(model, "01 03 00 00 00 01 84 0A")), "01 03 02 30 39 6C 56");
}

TEST(SensorModel, EveryBlockWithinRegistersZeroToNineIsRead) {
    SensorModel model = FixedModel();
    const auto registers = model.RegistersAt(kT0);
    // All 55 blocks with first + count <= 10 are tried, and AppendCrc builds the CRC of each
    // request.
    for (std::uint16_t first = 0; first < 10; ++first) {
        for (std::uint16_t count = 1; first + count <= 10; ++count) {
            std::vector<std::uint8_t> request{
                1, 3, 0, static_cast<std::uint8_t>(first), 0, static_cast<std::uint8_t>(count)};
            AppendCrc(request);
            const SensorModel::Result result = model.Handle(request, kT0);
            // SCOPED_TRACE names the failing block in every assertion after it in this scope.
            SCOPED_TRACE("first " + std::to_string(first) + " count " + std::to_string(count));
            ASSERT_EQ(result.outcome, SensorModel::Outcome::Answered);
            // The reply has address, function and byte count, then two bytes per register, then
            // two CRC bytes: a count of 10 gives 25.
            ASSERT_EQ(result.reply.size(), 2u * count + 5);
            EXPECT_EQ(result.reply[0], 1);
            EXPECT_EQ(result.reply[1], 3);
            EXPECT_EQ(result.reply[2], 2 * count);
            for (std::uint16_t i = 0; i < count; ++i) {
                // Registers are big-endian, high byte first.
                const int value = result.reply[3 + 2 * i] << 8 | result.reply[4 + 2 * i];
                EXPECT_EQ(value, registers[first + i]) << "register " << first + i;
            }
            EXPECT_TRUE(HasValidCrc(result.reply, result.reply.size()));
        }
    }
}

TEST(SensorModel, AMiddleBlockMatchesAnIndependentFrame) {
    SensorModel model = FixedModel();
    // Registers 5 and 6: DA minimum 813 and maximum 4065.
    EXPECT_EQ(ToHex(Reply(model, "01 03 00 05 00 02 D4 0A")), "01 03 04 03 2D 0F E1 AF C6");
    // Register 9 alone: decimal point 1.
    EXPECT_EQ(ToHex(Reply(model, "01 03 00 09 00 01 54 08")), "01 03 02 00 01 79 84");
}

// One row of the exception table: the test name, the request and the expected exception reply.
struct ExceptionCase {
    const char* name;
    const char* request;
    const char* reply;
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const ExceptionCase& c, std::ostream* os) { *os << c.name; }

class SensorModelExceptions : public ::testing::TestWithParam<ExceptionCase> {};

// An exception must leave the model's state and address as they were.
TEST_P(SensorModelExceptions, AnswersWithTheMatchingException) {
    SensorModel model = FixedModel();
    const SensorModel::Result result = model.Handle(Hex(GetParam().request), kT0);
    EXPECT_EQ(result.outcome, SensorModel::Outcome::Exception);
    EXPECT_EQ(ToHex(result.reply), GetParam().reply);
    EXPECT_FALSE(result.stateChanged);
    EXPECT_EQ(model.Address(), 1);
}

// An exception reply sets the high bit of the function (03 becomes 83, 06 becomes 86) and carries
// the MODBUS code: 01 for an unsupported function, 02 for registers outside 0..9 or parameters
// outside 0x0A01..0x0A08, and 03 for a zero count or an address outside 1..250.
INSTANTIATE_TEST_SUITE_P(
    Table, SensorModelExceptions,
    ::testing::Values(
        ExceptionCase{"ReadOfElevenRegisters", "01 03 00 00 00 0B 04 0D", "01 83 02 C0 F1"},
        ExceptionCase{"ReadFromRegisterTen", "01 03 00 0A 00 01 A4 08", "01 83 02 C0 F1"},
        ExceptionCase{"ReadOfNoRegisters", "01 03 00 00 00 00 45 CA", "01 83 03 01 31"},
        ExceptionCase{"Function4", "01 04 00 00 00 01 31 CA", "01 84 01 82 C0"},
        ExceptionCase{"Function16", "01 10 00 00 00 01 02 00 05 66 53", "01 90 01 8D C0"},
        ExceptionCase{"WriteBelowTheParameters", "01 06 0A 00 00 01 4B D2", "01 86 02 C3 A1"},
        ExceptionCase{"WriteAboveTheParameters", "01 06 0A 09 00 01 9B D0", "01 86 02 C3 A1"},
        ExceptionCase{"AddressZero", "01 06 0B 00 00 00 8B EE", "01 86 03 02 61"},
        ExceptionCase{"Address251", "01 06 0B 00 00 FB CA 6D", "01 86 03 02 61"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SensorModel, AParameterWriteIsEchoedAndStored) {
    SensorModel model = FixedModel();
    // The tool's write of 10000 from the row "量程系数".
    SensorModel::Result result = model.Handle(Hex("01 06 0A 01 27 10 C1 EE"), kT0);
    EXPECT_EQ(result.outcome, SensorModel::Outcome::Answered);
    EXPECT_TRUE(result.stateChanged);
    EXPECT_EQ(ToHex(result.reply), "01 06 0A 01 27 10 C1 EE");

    result = model.Handle(Hex("01 06 0A 02 00 07 6A 10"), kT0);
    EXPECT_EQ(ToHex(result.reply), "01 06 0A 02 00 07 6A 10");
    // A write to 0x0A02 lands in register 3, the offset.
    EXPECT_EQ(model.RegistersAt(kT0)[SensorModel::Offset], 7);
}

// Parameter 0x0A0n maps to register n + 1; each gets its own value, 0x1231 to 0x1238, so a write
// landing in the wrong register would show.
TEST(SensorModel, Registers0A01To0A08AreRegisters2To9) {
    SensorModel model = FixedModel();
    for (std::uint8_t parameter = 1; parameter <= 8; ++parameter) {
        std::vector<std::uint8_t> request{
            1, 6, 0x0A, parameter, 0x12, static_cast<std::uint8_t>(0x30 + parameter)};
        AppendCrc(request);
        const SensorModel::Result result = model.Handle(request, kT0);
        ASSERT_EQ(result.outcome, SensorModel::Outcome::Answered);
        // The reply to a write is the request byte for byte, CRC included.
        EXPECT_EQ(result.reply, request); // the echo
        EXPECT_EQ(model.RegistersAt(kT0)[1 + parameter], 0x1230 + parameter);
    }
}

TEST(SensorModel, AWriteTo250IsEchoedWithItsOwnAddress) {
    SensorModel model = FixedModel(1);
    // The echo of a write at 250 carries the sensor's own address 01 and a new CRC, not the 250 of
    // the request.
    EXPECT_EQ(ToHex(Reply(model, "FA 06 0A 02 00 07 7F 9B")), "01 06 0A 02 00 07 6A 10");
    EXPECT_EQ(model.RegistersAt(kT0)[SensorModel::Offset], 7);
}

TEST(SensorModel, AnAddressChangeEchoesFromTheOldAddressThenAnswersAtTheNew) {
    SensorModel model = FixedModel(1);
    // The tool's change from 1 to 2.
    const SensorModel::Result result = model.Handle(Hex("01 06 0B 00 00 02 0A 2F"), kT0);
    // The echo still comes from address 1, so a master waiting at the old address receives it.
    EXPECT_EQ(ToHex(result.reply), "01 06 0B 00 00 02 0A 2F");
    EXPECT_TRUE(result.stateChanged);
    EXPECT_EQ(model.Address(), 2);

    // From then on the old address is just another address, and a read at 250 reports the new one.
    EXPECT_EQ(model.Handle(Hex("01 03 00 00 00 01 84 0A"), kT0).outcome,
              SensorModel::Outcome::OtherAddress);
    EXPECT_EQ(ToHex(Reply(model, "FA 03 00 00 00 01 91 81")), "02 03 02 30 39 28 56");
    // And back from 2 to 5.
    EXPECT_EQ(ToHex(Reply(model, "02 06 0B 00 00 05 4B DE")), "02 06 0B 00 00 05 4B DE");
    EXPECT_EQ(model.Address(), 5);
}

TEST(SensorModel, Address250IsAccepted) {
    SensorModel model = FixedModel(1);
    // 250 is the highest address accepted; the table shows 251 refused with exception 03.
    EXPECT_EQ(ToHex(Reply(model, "01 06 0B 00 00 FA 0B AD")), "01 06 0B 00 00 FA 0B AD");
    EXPECT_EQ(model.Address(), 250);
}

TEST(SensorModel, ABadCrcGetsSilence) {
    SensorModel model = FixedModel();
    // The frames are a changed last CRC byte, swapped CRC bytes with a trailing zero, a write with
    // a bad CRC, and a changed count with the old CRC. The last one shows the CRC is checked
    // before the count: the frame gets silence, not exception 02.
    for (const char* frame : {"01 03 00 00 00 0A C5 CE", "01 03 00 00 00 0A CD C5 00",
                              "01 06 0A 01 27 10 C1 EF", "01 03 00 00 00 0B C5 CD"}) {
        const SensorModel::Result result = model.Handle(Hex(frame), kT0);
        EXPECT_EQ(result.outcome, SensorModel::Outcome::BadFrame) << frame;
        EXPECT_TRUE(result.reply.empty()) << frame;
        EXPECT_FALSE(result.stateChanged) << frame;
    }
    EXPECT_EQ(model.RegistersAt(kT0)[SensorModel::RangeCoefficient], 10000);
}

TEST(SensorModel, FragmentsAndNoiseGetSilence) {
    SensorModel model = FixedModel();
    // The empty frame, a single byte, and frames shorter than a full request all get no reply;
    // only the reply is checked.
    for (const char* frame : {"", "00", "01 03", "01 03 00", "01 03 00 00 00", "00 00 00 00 00"}) {
        EXPECT_TRUE(model.Handle(Hex(frame), kT0).reply.empty()) << frame;
    }
}

TEST(SensorModel, ABroadcastWriteIsCarriedOutWithoutAReply) {
    SensorModel model = FixedModel();
    // Address 0 is a broadcast: the write is stored, but nothing is sent back.
    const SensorModel::Result result = model.Handle(Hex("00 06 0A 02 00 07 6B C1"), kT0);
    EXPECT_EQ(result.outcome, SensorModel::Outcome::Broadcast);
    EXPECT_TRUE(result.reply.empty());
    EXPECT_TRUE(result.stateChanged);
    EXPECT_EQ(model.RegistersAt(kT0)[SensorModel::Offset], 7);
}

TEST(SensorModel, TheIlluminanceFollowsASlowRepeatableCurve) {
    SensorModel model;
    EXPECT_EQ(model.RegistersAt(0.0)[SensorModel::Illuminance], 12345);
    EXPECT_NE(model.RegistersAt(5.0)[SensorModel::Illuminance],
              model.RegistersAt(0.0)[SensorModel::Illuminance]);
    // Repeatable: the same moment gives the same value, in another model too.
    SensorModel again;
    for (double t : {0.5, 7.0, 33.3, 3600.0})
        EXPECT_EQ(model.RegistersAt(t)[0], again.RegistersAt(t)[0]) << t;
    // Slow: at most a few hundred per second, and within its band.
    for (double t = 0.0; t < 120.0; t += 0.25) {
        const int now = SensorModel::IlluminanceCurve(t);
        const int later = SensorModel::IlluminanceCurve(t + 0.25);
        EXPECT_LE(std::abs(later - now), 100) << t;
        EXPECT_GE(now, 10095);
        EXPECT_LE(now, 14595);
    }
}

TEST(SensorModel, AFixedIlluminanceStaysPut) {
    // Once fixed, the illuminance no longer depends on time.
    SensorModel model = FixedModel(1, 777);
    for (double t : {0.0, 1.0, 15.0, 100.0})
        EXPECT_EQ(model.RegistersAt(t)[SensorModel::Illuminance], 777);
}

// CurrentFor returns hundredths of a milliampere: 4 mA plus 16 mA times the value's share of the
// display span, where decimal point 1 reads 12345 as 1234.5.
TEST(SensorModel, TheCurrentIsFourToTwentyMilliampsOverTheDisplaySpan) {
    SensorModel::Registers r{};
    r[SensorModel::DisplayMinimum] = 0;
    r[SensorModel::DisplayMaximum] = 30000;
    r[SensorModel::DecimalPoint] = 0;
    r[SensorModel::Illuminance] = 12345; // the tool's reference current too: 10.58 mA
    // 4 + 16 x 12345 / 30000 = 10.584 mA, which gives 1058.
    EXPECT_EQ(SensorModel::CurrentFor(r), 1058);
    r[SensorModel::DecimalPoint] = 1; // 1234.5 lux: 4.66 mA
    // 4 + 16 x 1234.5 / 30000 = 4.6584 mA gives 466, so the result is rounded, not truncated.
    EXPECT_EQ(SensorModel::CurrentFor(r), 466);
    r[SensorModel::Illuminance] = 0;
    EXPECT_EQ(SensorModel::CurrentFor(r), 400);
    r[SensorModel::DecimalPoint] = 0;
    r[SensorModel::Illuminance] = 30000;
    EXPECT_EQ(SensorModel::CurrentFor(r), 2000);
    r[SensorModel::Illuminance] = 60000; // above the span: clamped at 20 mA
    EXPECT_EQ(SensorModel::CurrentFor(r), 2000);
    r[SensorModel::DisplayMinimum] = 1000; // below the span: clamped at 4 mA
    r[SensorModel::Illuminance] = 500;
    EXPECT_EQ(SensorModel::CurrentFor(r), 400);
    // With minimum and maximum both 1000 the span is zero, and the result is 4 mA.
    r[SensorModel::DisplayMaximum] = 1000; // no span: 4 mA
    EXPECT_EQ(SensorModel::CurrentFor(r), 400);
}

// The current register is derived from the other registers when they are read, so it follows a
// write of the decimal point.
TEST(SensorModel, TheCurrentFollowsWrittenParameters) {
    SensorModel model = FixedModel(1, 12345);
    // Decimal point 0 (register 0x0A08): 12345 lux on 0..30000 is 10.58 mA.
    std::vector<std::uint8_t> request = Hex("01 06 0A 08 00 00");
    AppendCrc(request);
    ASSERT_EQ(model.Handle(request, kT0).outcome, SensorModel::Outcome::Answered);
    EXPECT_EQ(model.RegistersAt(kT0)[SensorModel::Current], 1058);
}

TEST(SensorModel, StateTextListsAddressAndRegisters) {
    SensorModel model = FixedModel();
    // StateText puts the address and the registers on one line, separated by spaces, unlike the
    // two-line state file.
    EXPECT_EQ(StateText(model.Address(), model.RegistersAt(kT0)),
              "address 1 registers 12345 466 10000 0 20000 813 4065 0 30000 1");
}

} // namespace
