/*
 * Checks how a COM number becomes a device name, and where that name comes from. PortDevice uses
 * the PX95R72_COM<n> variable on Unix and otherwise /dev/ttyS<n-1>; on Windows it gives COMn
 * whatever the variable says. SetPortOverrides installs the command line's assignments, which win
 * for the ports they name. PortMappingOf reports the device together with its PortSource. EnvVar
 * sets or clears each variable a case reads, and PortOverrideTest empties the overrides in its
 * destructor.
 */
#include "EnvVar.h"

#include "serial/PortDevice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// One port number, the value its variable holds, and the device PortDevice must return.
struct DeviceCase {
    int port;
    std::optional<std::string> variable; // PX95R72_COM<port>; nullopt: not set
    std::string device;
};

class PortDeviceTest : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(PortDeviceTest, NamesTheDevice) {
    const DeviceCase& c = GetParam();
    const std::string name = "PX95R72_COM" + std::to_string(c.port);
    EnvVar variable(name.c_str(), c.variable);
    EXPECT_EQ(PortDevice(c.port), c.device);
}

#ifdef _WIN32
// On Windows a set variable changes nothing: COM9 stays "COM9" even with /dev/ttyUSB0 set.
INSTANTIATE_TEST_SUITE_P(Windows, PortDeviceTest,
                         ::testing::Values(DeviceCase{1, std::nullopt, "COM1"},
                                           DeviceCase{9, "/dev/ttyUSB0", "COM9"},
                                           DeviceCase{10, std::nullopt, "COM10"},
                                           DeviceCase{25, std::nullopt, "COM25"}));
#else
// The default counts from ttyS0, so COM n gives /dev/ttyS(n-1), for example 25 gives /dev/ttyS24.
// A set, non-empty variable is returned unchanged.
INSTANTIATE_TEST_SUITE_P(Unix, PortDeviceTest,
                         ::testing::Values(DeviceCase{1, std::nullopt, "/dev/ttyS0"},
                                           DeviceCase{2, std::nullopt, "/dev/ttyS1"},
                                           DeviceCase{10, std::nullopt, "/dev/ttyS9"},
                                           DeviceCase{25, std::nullopt, "/dev/ttyS24"},
                                           DeviceCase{1, "/dev/ttyUSB0", "/dev/ttyUSB0"},
                                           DeviceCase{12, "/dev/pts/7", "/dev/pts/7"},
                                           DeviceCase{3, "",
                                                      "/dev/ttyS2"})); // set but empty: as if unset
#endif

#ifndef _WIN32
// Only the variable named after the port is read, so COM1's setting leaves COM2 on its default.
TEST(PortDevice, VariableOfAnotherPortIsIgnored) {
    EnvVar first("PX95R72_COM1", "/dev/ttyUSB0");
    EnvVar second("PX95R72_COM2", std::nullopt);
    EXPECT_EQ(PortDevice(2), "/dev/ttyS1");
}
#endif

// The command line's assignments, removed again when a test ends so that no other test sees them.
class PortOverrideTest : public ::testing::Test {
protected:
    ~PortOverrideTest() override { SetPortOverrides({}); }
};

// Order of precedence: the command line, then the variable, then the default. Port 25 has no
// variable set here yet still takes its override.
TEST_F(PortOverrideTest, CommandLineWinsOverTheVariableForItsPortOnly) {
    EnvVar third("PX95R72_COM3", "/dev/ttyUSB7");
    EnvVar fourth("PX95R72_COM4", "/dev/ttyACM0");
    SetPortOverrides({{3, "/dev/pts/9"}, {25, "/dev/ttyUSB1"}});

    EXPECT_EQ(PortDevice(3), "/dev/pts/9");
    EXPECT_EQ(PortMappingOf(3).source, PortSource::CommandLine);
    EXPECT_EQ(PortDevice(25), "/dev/ttyUSB1");
    // Ports the command line does not name keep their usual device.
#ifndef _WIN32
    EXPECT_EQ(PortDevice(4), "/dev/ttyACM0");
    EXPECT_EQ(PortMappingOf(4).source, PortSource::Environment);
    EXPECT_EQ(PortDevice(2), "/dev/ttyS1");
#else
    EXPECT_EQ(PortDevice(4), "COM4");
#endif
    EXPECT_EQ(PortMappingOf(2).source, PortSource::Default);
}

// Each call replaces the whole set rather than adding to it. After the second call COM3 falls back
// to Default, and an empty set clears COM5.
TEST_F(PortOverrideTest, ANewSetReplacesTheOldOne) {
    EnvVar third("PX95R72_COM3", std::nullopt);
    EnvVar fifth("PX95R72_COM5", std::nullopt);
    SetPortOverrides({{3, "/dev/pts/9"}});
    SetPortOverrides({{5, "/dev/pts/2"}});
    EXPECT_EQ(PortMappingOf(3).source, PortSource::Default);
    EXPECT_EQ(PortDevice(5), "/dev/pts/2");
    SetPortOverrides({});
    EXPECT_EQ(PortMappingOf(5).source, PortSource::Default);
}

} // namespace
