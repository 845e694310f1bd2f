// Several sensors on one line, without a line. Expected frames carry CRCs computed by an
// independent CRC-16/MODBUS implementation.

#include "SensorBus.h"
#include "RtuBytes.h"
#include "SimTestSupport.h"

#include <gtest/gtest.h>

namespace {

// A single moment in seconds for every Handle call, so values driven by the curve come out the
// same from one call to the next.
constexpr double kT0 = 0.0;

// Keeps only the reply bytes of a bus call and drops the outcome and the sensor lists; `muted`
// lists addresses and is empty by default.
Bytes Reply(SensorBus& bus, const std::string& request,
            const std::vector<std::uint8_t>& muted = {}) {
    return bus.Handle(Hex(request), kT0, muted).reply;
}

// A bus of one sensor must be indistinguishable from a bare model over a trailing zero, address
// 250, a write, an out-of-range read, an unsupported function, another address, a bad CRC, a
// broadcast and an address change.
TEST(SensorBus, OneSensorAnswersExactlyAsTheModelDoes) {
    std::vector<SensorModel> sensors = SensorBus::Make({1}, 12345);
    SensorBus bus(sensors);
    SensorModel model(1);
    model.FixIlluminance(12345);
    // The model and the bus get the same requests in the same order, so each write, and the change
    // of address to 2, applies to both; the last read at 02 relies on that.
    for (const char* request :
         {"01 03 00 00 00 0A C5 CD 00", "FA 03 00 00 00 01 91 81", "01 06 0A 02 00 07 6A 10",
          "01 03 00 0A 00 01 A4 08", "01 04 00 00 00 01 31 CA", "02 03 00 00 00 0A C5 FE",
          "01 03 00 00 00 0A C5 CE", "00 06 0A 02 00 09 EA 05", "01 06 0B 00 00 02 0A 2F",
          "02 03 00 00 00 01 84 39"}) {
        const SensorModel::Result expected = model.Handle(Hex(request), kT0);
        const SensorBus::Result result = bus.Handle(Hex(request), kT0);
        EXPECT_EQ(ToHex(result.reply), ToHex(expected.reply)) << request;
        EXPECT_EQ(result.outcome, expected.outcome) << request;
        // A bus result lists changed sensors, and that list must be non-empty exactly when the
        // model reports stateChanged; no more than one sensor may be listed as answering.
        EXPECT_EQ(!result.changed.empty(), expected.stateChanged) << request;
        EXPECT_LE(result.answering.size(), 1u) << request;
    }
}

TEST(SensorBus, EachSensorAnswersAtItsOwnAddressWithItsOwnIlluminance) {
    // 1000 + 100 x (A - 1): 1000, 1100, 1400.
    std::vector<SensorModel> sensors = SensorBus::Make({1, 2, 5}, 1000);
    SensorBus bus(sensors);
    // 03 E8, 04 4C and 05 78 are 1000, 1100 and 1400: each sensor answers with its own starting
    // illuminance.
    EXPECT_EQ(ToHex(Reply(bus, "01 03 00 00 00 01 84 0A")), "01 03 02 03 E8 B8 FA");
    EXPECT_EQ(ToHex(Reply(bus, "02 03 00 00 00 01 84 39")), "02 03 02 04 4C FF 71");
    EXPECT_EQ(ToHex(Reply(bus, "05 03 00 00 00 01 85 8E")), "05 03 02 05 78 4A F6");
    // No sensor sits at 9, so the reply is empty with OtherAddress, and muted is false because no
    // muting was involved.
    const SensorBus::Result nobody = bus.Handle(Hex("09 03 00 00 00 01 85 42"), kT0);
    EXPECT_TRUE(nobody.reply.empty());
    EXPECT_EQ(nobody.outcome, SensorModel::Outcome::OtherAddress);
    EXPECT_FALSE(nobody.muted);
}

// With nullopt the sensors follow the time curve; in a bus of addresses 1 and 3 the second sensor
// gets 100 per address step above the first, so +200, while a lone sensor at 3 gets no offset.
TEST(SensorBus, TheCurveIsOffsetByTheStartingAddressOnlyWithSeveralSensors) {
    std::vector<SensorModel> pair = SensorBus::Make({1, 3}, std::nullopt);
    std::vector<SensorModel> lone = SensorBus::Make({3}, std::nullopt);
    // Three moments on the curve, each checked against the static IlluminanceCurve.
    for (double t : {0.0, 7.5, 42.0}) {
        const int curve = SensorModel::IlluminanceCurve(t);
        EXPECT_EQ(pair[0].RegistersAt(t)[SensorModel::Illuminance], curve);
        EXPECT_EQ(pair[1].RegistersAt(t)[SensorModel::Illuminance], curve + 200);
        EXPECT_EQ(lone[0].RegistersAt(t)[SensorModel::Illuminance], curve);
    }
    // The offset stays with the sensor when its address changes: 3 -> 9.
    pair[1].Handle(Hex("03 06 0B 00 00 09 4A 0A"), kT0);
    ASSERT_EQ(pair[1].Address(), 9);
    EXPECT_EQ(pair[1].RegistersAt(kT0)[SensorModel::Illuminance],
              SensorModel::IlluminanceCurve(kT0) + 200);
    // The register stops at 65535.
    std::vector<SensorModel> high = SensorBus::Make({1, 250}, 65000);
    // 65000 + 100 x 249 = 89900 does not fit a register, so the value is clamped.
    EXPECT_EQ(high[1].RegistersAt(kT0)[SensorModel::Illuminance], 65535);
}

TEST(SensorBus, AWriteChangesTheAddressedSensorOnly) {
    std::vector<SensorModel> sensors = SensorBus::Make({1, 2, 5}, 1000);
    SensorBus bus(sensors);
    // changed holds indices into the sensors vector, not addresses: index 1 is the sensor at 2.
    const SensorBus::Result result = bus.Handle(Hex("02 06 0A 02 00 07 6A 23"), kT0); // offset 7
    EXPECT_EQ(ToHex(result.reply), "02 06 0A 02 00 07 6A 23");
    EXPECT_EQ(result.changed, std::vector<std::size_t>{1});
    EXPECT_EQ(sensors[0].RegistersAt(kT0)[SensorModel::Offset], 0);
    EXPECT_EQ(sensors[1].RegistersAt(kT0)[SensorModel::Offset], 7);
    EXPECT_EQ(sensors[2].RegistersAt(kT0)[SensorModel::Offset], 0);

    // The address change, 2 -> 9: sensor 2 answers at 9 from then on, the others stay.
    EXPECT_EQ(ToHex(Reply(bus, "02 06 0B 00 00 09 4B DB")), "02 06 0B 00 00 09 4B DB");
    EXPECT_EQ(sensors[1].Address(), 9);
    // Only the first 14 characters, up to the data, are compared: 04 4C is 1100, the illuminance
    // of the sensor that moved.
    EXPECT_EQ(ToHex(Reply(bus, "09 03 00 00 00 01 85 42")).substr(0, 14), "09 03 02 04 4C");
    EXPECT_EQ(sensors[0].Address(), 1);
    EXPECT_EQ(sensors[2].Address(), 5);
}

// Every unmuted sensor answers at 250, and the collided reply is the bytewise AND, for example E8
// & 4C & 78 = 48.
TEST(SensorBus, SeveralRepliesCollideAsTheirBitwiseAnd) {
    std::vector<SensorModel> sensors = SensorBus::Make({1, 2, 5}, 1000);
    SensorBus bus(sensors);
    const SensorBus::Result result = bus.Handle(Hex("FA 03 00 00 00 01 91 81"), kT0);
    // 01 03 02 03 E8 B8 FA & 02 03 02 04 4C FF 71 & 05 03 02 05 78 4A F6
    EXPECT_EQ(ToHex(result.reply), "00 03 02 00 48 08 70");
    // The AND breaks the CRC, so a master receives a damaged frame rather than any one sensor's
    // reply.
    EXPECT_FALSE(HasValidCrc(result.reply, result.reply.size()));
    EXPECT_EQ(result.addressed, 250);
    // addressed is the request's address; answering lists the address of each replying sensor in
    // vector order.
    EXPECT_EQ(result.answering, (std::vector<std::uint8_t>{1, 2, 5}));
}

TEST(SensorBus, RepliesOfDifferentLengthsKeepTheLongerTail) {
    // Each byte position ANDs only the replies long enough to reach it: FF & F0 & 3C = 30, 0F & 3C
    // = 0C, and 81 stands alone. A single reply passes through unchanged.
    EXPECT_EQ(ToHex(SensorBus::Collide({Hex("FF 0F 81"), Hex("F0"), Hex("3C 3C")})), "30 0C 81");
    EXPECT_EQ(ToHex(SensorBus::Collide({Hex("12 34")})), "12 34");
}

// The bus does not refuse a duplicate address: after the change, both sensors sit at 2.
TEST(SensorBus, AnAddressChangeToATakenAddressIsCarriedOutAndBothAnswerThere) {
    std::vector<SensorModel> sensors = SensorBus::Make({1, 2}, 1000);
    SensorBus bus(sensors);
    // Sensor 1 takes address 2; only it answers the change (from its old address).
    EXPECT_EQ(ToHex(Reply(bus, "01 06 0B 00 00 02 0A 2F")), "01 06 0B 00 00 02 0A 2F");
    EXPECT_EQ(sensors[0].Address(), 2);
    // Both read at 2: 02 03 02 03 E8 .. and 02 03 02 04 4C .. collide.
    const SensorBus::Result read = bus.Handle(Hex("02 03 00 00 00 01 84 39"), kT0);
    // answering repeats address 2, once for each sensor.
    EXPECT_EQ(read.answering, (std::vector<std::uint8_t>{2, 2}));
    EXPECT_FALSE(HasValidCrc(read.reply, read.reply.size()));
    // A write at 2 reaches both; their echoes are the same bytes, so the line carries it clean.
    const SensorBus::Result write = bus.Handle(Hex("02 06 0A 02 00 07 6A 23"), kT0);
    EXPECT_EQ(ToHex(write.reply), "02 06 0A 02 00 07 6A 23");
    // Both indices appear in changed, so the write reached both sensors.
    EXPECT_EQ(write.changed, (std::vector<std::size_t>{0, 1}));
}

TEST(SensorBus, MutedSensorsNeitherHearNorAnswer) {
    std::vector<SensorModel> sensors = SensorBus::Make({1, 2}, 1000);
    SensorBus bus(sensors);
    // The muted list holds addresses and applies only to the call it is passed to.
    const std::vector<std::uint8_t> two{2};
    const SensorBus::Result read = bus.Handle(Hex("02 03 00 00 00 01 84 39"), kT0, two);
    EXPECT_TRUE(read.reply.empty());
    // muted is true because a sensor at the addressed address exists but was muted, unlike a plain
    // other address.
    EXPECT_TRUE(read.muted);
    const SensorBus::Result write = bus.Handle(Hex("02 06 0A 02 00 07 6A 23"), kT0, two);
    EXPECT_TRUE(write.reply.empty());
    EXPECT_TRUE(write.changed.empty());
    // The muted sensor, at index 1, kept its offset of 0.
    EXPECT_EQ(sensors[1].RegistersAt(kT0)[SensorModel::Offset], 0);
    // At 250 the one left answers alone: no collision.
    EXPECT_EQ(ToHex(Reply(bus, "FA 03 00 00 00 01 91 81", two)), "01 03 02 03 E8 B8 FA");
    // A broadcast write reaches only the sensor on the line.
    EXPECT_EQ(bus.Handle(Hex("00 06 0A 02 00 09 EA 05"), kT0, two).changed,
              std::vector<std::size_t>{0});
    // Everyone muted: 250 is silent for that reason; another address is just another address.
    EXPECT_TRUE(bus.Handle(Hex("FA 03 00 00 00 01 91 81"), kT0, {1, 2}).muted);
    EXPECT_FALSE(bus.Handle(Hex("09 03 00 00 00 01 85 42"), kT0, {1, 2}).muted);
    // Unmuted, sensor 2 answers again.
    EXPECT_EQ(ToHex(Reply(bus, "02 03 00 00 00 01 84 39")), "02 03 02 04 4C FF 71");
}

// One sensor produces the same two-line form a single model would. Several sensors produce one
// block each, and the first block starts with address 1 and its illuminance.
TEST(SensorBus, TheStateFileHasTheTwoLineFormForOneSensorAndABlockPerSensorForSeveral) {
    std::vector<SensorModel> one = SensorBus::Make({1}, 12345);
    EXPECT_EQ(SensorBus(one).StateFileText(kT0),
              "address 1\nregisters 12345 466 10000 0 20000 813 4065 0 30000 1\n");

    std::vector<SensorModel> three = SensorBus::Make({1, 2, 5}, 1000);
    const std::string text = SensorBus(three).StateFileText(kT0);
    EXPECT_EQ(text.rfind("address 1\nregisters 1000 ", 0), 0u) << text;
    const auto states = ParseStates(text);
    ASSERT_TRUE(states);
    ASSERT_EQ(states->size(), 3u);
    EXPECT_EQ((*states)[1].address, 2);
    EXPECT_EQ((*states)[1].registers[0], 1100);
    EXPECT_EQ((*states)[2].address, 5);
    EXPECT_EQ((*states)[2].registers[0], 1400);
    // A reader of the single-sensor form refuses the multi-sensor form rather than misread it.
    EXPECT_FALSE(ParseState(text));
}

} // namespace
