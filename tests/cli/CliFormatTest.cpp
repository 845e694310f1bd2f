// What px95r72-cli prints for a reading and for a request that got no answer.

#include "cli/CliFormat.h"
#include "HexBytes.h"
#include "exchange/IsoTime.h"
#include "exchange/Sensor.h"
#include "rtu/Frames.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

// The worked example's reply: 12345 with decimal point 1 over a display span of 0 to 30000.
const Bytes kReply =
    Hex("01 03 14 30 39 04 D2 27 10 00 00 00 00 03 20 0F A0 00 00 75 30 00 01 D2 03");

Measurement Decoded(const Bytes& reply, std::uint8_t first, std::uint8_t count) {
    // A sensor read for the first time: nothing known of it but the reply.
    return DecodeMeasurement(ReadRequest(LinePort{}, 1, first, count), reply, SensorSettings{});
}

TEST(CliFormat, ShowsTheWindowsValuesAndMarksWhatItCouldNotDecode) {
    const Measurement all = Decoded(kReply, 0, 10);
    EXPECT_EQ(ReadingTable(all), "reg  name            value  unit  window\n"
                                 "  0  illuminance    1234.5  lx    光照度\n"
                                 "  1  current         04.66  mA    电流值\n"
                                 "  2  range           10000        量程系数\n"
                                 "  3  offset              0        偏移量\n"
                                 "  4  unused              0        未使用\n"
                                 "  5  da-min            800        DA输出最小值\n"
                                 "  6  da-max           4000        DA输出最大值\n"
                                 "  7  display-min         0        显示最小值\n"
                                 "  8  display-max     30000        显示最大值\n"
                                 "  9  decimal-point       1        小数点\n");

    // Registers 0 and 1 alone: no decimal point and no span, so both are printed as they are.
    const Measurement two = Decoded(Hex("01 03 04 30 39 04 D2 A7 A3"), 0, 2);
    EXPECT_EQ(ReadingCsv(two), "register,name,raw,value,unit\r\n"
                               "0,illuminance,12345,12345,raw\r\n"
                               "1,current,1234,1234,raw\r\n");
    // Every key present, null for what the reply did not carry.
    EXPECT_EQ(ReadingJson(two), "{\"time\":\"" + IsoTime(two.at) +
                                    "\",\"address\":1,\"illuminance_lx\":null,"
                                    "\"current_ma\":null,\"first_register\":0,"
                                    "\"registers\":[12345,1234],\"range\":null,\"offset\":null,"
                                    "\"unused\":null,\"da_min\":null,\"da_max\":null,"
                                    "\"display_min\":null,\"display_max\":null,"
                                    "\"decimal_point\":null}");
}

// The time is the reply's own, as the recording writes it.
TEST(CliFormat, JsonCarriesTheRecordingsTimeAndNumbersAsShown) {
    Measurement reading = Decoded(kReply, 0, 10);
    reading.at = std::chrono::system_clock::time_point{std::chrono::milliseconds(1796000000412)};
    const std::string time = IsoTime(reading.at);
    EXPECT_EQ(ReadingJson(reading),
              "{\"time\":\"" + time +
                  "\",\"address\":1,\"illuminance_lx\":1234.5,\"current_ma\":4.66,"
                  "\"first_register\":0,\"registers\":[12345,1234,10000,0,0,800,4000,0,30000,1],"
                  "\"range\":10000,\"offset\":0,\"unused\":0,\"da_min\":800,\"da_max\":4000,"
                  "\"display_min\":0,\"display_max\":30000,\"decimal_point\":1}");
}

TEST(CliFormat, SaysWhyARequestGotNoAnswer) {
    ExchangeResult result;
    result.end = ExchangeEnd::TimedOut;
    EXPECT_EQ(ExchangeReason(result), "no reply (timeout)");

    result.end = ExchangeEnd::Refused;
    result.check = {ReplyVerdict::Exception, 0x02};
    EXPECT_EQ(ExchangeReason(result),
              "the sensor refused the request: exception 02 (illegal data address)");
    result.check.exceptionCode = 0x06;
    EXPECT_EQ(ExchangeReason(result),
              "the sensor refused the request: exception 06 (server device busy)");

    result.end = ExchangeEnd::Rejected;
    result.check = {ReplyVerdict::BadCrc, 0};
    result.reply = Hex("01 03 02 00 07 F9 87");
    EXPECT_EQ(ExchangeReason(result), "the reply failed its check: bad CRC: 01 03 02 00 07 F9 87");
    result.check.verdict = ReplyVerdict::WrongDevice;
    result.reply = Hex("02 03 02 00 07 BD 86");
    EXPECT_EQ(ExchangeReason(result),
              "the reply failed its check: it came from another address (2): 02 03 02 00 07 BD 86");
}

TEST(CliFormat, ScanResultsNeverShowACrowdAsASensor) {
    ScanFind find;
    find.baud = 19200;
    find.address = 17;
    find.measurement = Decoded(kReply, 0, 10);
    const std::vector<ScanCrowd> crowds{{9600, std::nullopt}, {9600, 5}};
    EXPECT_EQ(ScanTable({find}, crowds), " baud  address  illuminance\n"
                                         "19200       17  1234.5 lx\n"
                                         "several sensors answer at 9600 baud (the address read)\n"
                                         "several sensors answer at 9600 baud, address 5\n");
    EXPECT_EQ(
        ScanJson({find}, crowds),
        "{\"sensors\":[{\"baud\":19200,\"address\":17,\"illuminance_lx\":1234.5,"
        "\"current_ma\":4.66,\"first_register\":0,"
        "\"registers\":[12345,1234,10000,0,0,800,4000,0,30000,1],\"range\":10000,\"offset\":0,"
        "\"unused\":0,\"da_min\":800,\"da_max\":4000,\"display_min\":0,\"display_max\":30000,"
        "\"decimal_point\":1}],"
        "\"several_answer\":[{\"baud\":9600,\"address\":null},{\"baud\":9600,\"address\":5}]}");
    EXPECT_EQ(ScanJson({}, {}), "{\"sensors\":[],\"several_answer\":[]}");
}

} // namespace
