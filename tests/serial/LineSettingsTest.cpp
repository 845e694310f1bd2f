// The line's settings and port names, read and written one way for every layer.

#include "serial/LineSettings.h"
#include "serial/PortDevice.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

namespace {

TEST(LineSettings, TheRateIsReadOnlyFromTheOneFraming) {
    const struct {
        const char* settings;
        std::optional<int> rate;
    } cases[] = {
        {"9600,N,8,1", 9600},
        {"2400,N,8,1", 2400},
        {"115200,N,8,1", 115200}, // any rate the port can take, not only the sensor's
        {"9600,E,8,1", std::nullopt},
        {"9600,N,8,2", std::nullopt},
        {"9600,N,8,1,", std::nullopt},
        {"9600,n,8,1", std::nullopt},
        {"9600", std::nullopt},
        {",N,8,1", std::nullopt},
        {"0,N,8,1", std::nullopt},
        {"-9600,N,8,1", std::nullopt},
        {"96x0,N,8,1", std::nullopt},
        {" 9600,N,8,1", std::nullopt},
        {"99999999999,N,8,1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LineSettingsRate(c.settings), c.rate) << c.settings;
    for (const int rate : kLineRates) {
        EXPECT_EQ(LineSettingsText(rate), std::to_string(rate) + ",N,8,1");
        EXPECT_EQ(LineSettingsRate(LineSettingsText(rate)), rate);
    }
}

TEST(LineSettings, TheSensorsRatesAreFourAndNamedInOrder) {
    for (const int rate : {2400, 4800, 9600, 19200})
        EXPECT_TRUE(IsLineRate(rate)) << rate;
    for (const int rate : {0, 1200, 9601, 38400, 115200, -9600})
        EXPECT_FALSE(IsLineRate(rate)) << rate;
    EXPECT_EQ(LineRatesText(), "2400, 4800, 9600 or 19200");
}

TEST(CommPortNumber, ReadsComAndDigitsInAnyCase) {
    const struct {
        const char* name;
        std::optional<int> number;
    } cases[] = {
        {"COM1", 1},
        {"com25", 25},
        {"Com7", 7},
        {"COM26", 26}, // a number the window does not offer: its taker refuses it
        {"COM100", 100},
        {"COM0", 0},
        {"COM01", 0}, // no port of the window's is spelt so
        {"COM99999999999", INT_MAX},
        {"COM", std::nullopt},
        {"COM-1", std::nullopt},
        {"COM1a", std::nullopt},
        {" COM3", std::nullopt},
        {"COM 3", std::nullopt},
        {"/dev/ttyUSB0", std::nullopt},
        {"tcp://host:4001", std::nullopt},
        {"COMX", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CommPortNumber(c.name), c.number) << c.name;
}

} // namespace
