#include "EnvVar.h"

#include "serial/PortDevice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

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
INSTANTIATE_TEST_SUITE_P(Windows, PortDeviceTest,
                         ::testing::Values(DeviceCase{1, std::nullopt, "COM1"},
                                           DeviceCase{9, "/dev/ttyUSB0", "COM9"},
                                           DeviceCase{10, std::nullopt, "COM10"},
                                           DeviceCase{25, std::nullopt, "COM25"}));
#else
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
TEST(PortDevice, VariableOfAnotherPortIsIgnored) {
    EnvVar first("PX95R72_COM1", "/dev/ttyUSB0");
    EnvVar second("PX95R72_COM2", std::nullopt);
    EXPECT_EQ(PortDevice(2), "/dev/ttyS1");
}
#endif

} // namespace
