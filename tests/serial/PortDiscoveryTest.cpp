// The order in which the COM numbers without an explicit mapping take the ports found, on made-up
// systems: no ports are opened here.

#include "serial/PortDiscovery.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

const std::string kById = "/dev/serial/by-id/";

std::vector<std::string> Devices(const std::vector<FoundPort>& found) {
    std::vector<std::string> devices;
    for (const FoundPort& port : found)
        devices.push_back(port.device);
    return devices;
}

std::vector<std::string> Devices(const std::vector<PortMapping>& mappings) {
    std::vector<std::string> devices;
    for (const PortMapping& mapping : mappings)
        devices.push_back(mapping.device);
    return devices;
}

// Two FTDI adapters listed out of order, a CDC device that udev gave no by-id name, two UARTs
// whose names sort differently as text and as numbers, and a Raspberry Pi's UART.
TEST(OrderFoundPorts, UsbByNameThenUsbWithoutANameThenBuiltInByNumber) {
    PortScan scan;
    scan.byId = {{kById + "usb-FTDI_FT232R_USB_UART_B2-if00-port0", "/dev/ttyUSB0"},
                 {kById + "usb-FTDI_FT232R_USB_UART_A1-if00-port0", "/dev/ttyUSB1"}};
    scan.hardware = {{"/dev/ttyS10", false}, {"/dev/ttyUSB1", true}, {"/dev/ttyACM0", true},
                     {"/dev/ttyS2", false},  {"/dev/ttyUSB0", true}, {"/dev/ttyAMA0", false}};

    const std::vector<FoundPort> found = OrderFoundPorts(scan);
    EXPECT_EQ(Devices(found), (std::vector<std::string>{
                                  kById + "usb-FTDI_FT232R_USB_UART_A1-if00-port0",
                                  kById + "usb-FTDI_FT232R_USB_UART_B2-if00-port0", "/dev/ttyACM0",
                                  "/dev/ttyAMA0", "/dev/ttyS2", "/dev/ttyS10"}));
    ASSERT_EQ(found.size(), 6u);
    EXPECT_EQ(found[0].target, "/dev/ttyUSB1");
    EXPECT_EQ(found[2].source, PortSource::FoundUsb);
    EXPECT_EQ(found[3].source, PortSource::FoundBuiltIn);
    EXPECT_EQ(found[5].source, PortSource::FoundBuiltIn);
}

// The adapter is the same device whichever way the system names it: it gets one number.
TEST(OrderFoundPorts, ADeviceComesOnce) {
    PortScan scan;
    scan.byId = {{kById + "usb-Prolific-if00-port0", "/dev/ttyUSB0"},
                 {kById + "usb-Prolific-if00", "/dev/ttyUSB0"}};
    scan.hardware = {{"/dev/ttyUSB0", true}, {"/dev/ttyUSB0", true}, {"/dev/ttyS0", false}};
    EXPECT_EQ(Devices(OrderFoundPorts(scan)),
              (std::vector<std::string>{kById + "usb-Prolific-if00", "/dev/ttyS0"}));
}

struct AssignCase {
    const char* name;
    std::map<int, PortMapping> explicitMappings;
    std::set<std::string> taken;
    std::vector<std::string> devices; // COM1 to COM5
};

class AssignPortsTest : public ::testing::TestWithParam<AssignCase> {};

// Found: adapter A (/dev/ttyUSB1), adapter B (/dev/ttyUSB0), then a UART at /dev/ttyS0.
TEST_P(AssignPortsTest, ExplicitWinsFoundFillsTheRestDefaultsLast) {
    const AssignCase& c = GetParam();
    const std::vector<FoundPort> found = {{kById + "A", "/dev/ttyUSB1", PortSource::FoundUsb},
                                          {kById + "B", "/dev/ttyUSB0", PortSource::FoundUsb},
                                          {"/dev/ttyS0", "/dev/ttyS0", PortSource::FoundBuiltIn}};
    EXPECT_EQ(Devices(AssignPorts(5, c.explicitMappings, found, c.taken)), c.devices);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AssignPortsTest,
    ::testing::Values(
        AssignCase{"NothingExplicit",
                   {},
                   {},
                   {kById + "A", kById + "B", "/dev/ttyS0", "/dev/ttyS3", "/dev/ttyS4"}},
        // The found ports move up past an explicit number instead of being hidden by it.
        AssignCase{"Com1Explicit",
                   {{1, {"/dev/pts/7", PortSource::CommandLine}}},
                   {"/dev/pts/7"},
                   {"/dev/pts/7", kById + "A", kById + "B", "/dev/ttyS0", "/dev/ttyS4"}},
        // Adapter A named by its kernel name at COM3 gets no second number.
        AssignCase{"AnAdapterNamedExplicitly",
                   {{3, {"/dev/ttyUSB1", PortSource::Environment}}},
                   {"/dev/ttyUSB1"},
                   {kById + "B", "/dev/ttyS0", "/dev/ttyUSB1", "/dev/ttyS3", "/dev/ttyS4"}},
        AssignCase{
            "DeviceServer",
            {{2, {"tcp://192.168.1.50:4001", PortSource::CommandLine}}},
            {"tcp://192.168.1.50:4001"},
            {kById + "A", "tcp://192.168.1.50:4001", kById + "B", "/dev/ttyS0", "/dev/ttyS4"}}),
    [](const ::testing::TestParamInfo<AssignCase>& info) { return info.param.name; });

// No adapters and no hardware: the numbers keep their old meaning.
TEST(AssignPorts, NothingFoundGivesTheDefaults) {
    const auto mappings = AssignPorts(3, {}, {}, {});
    EXPECT_EQ(Devices(mappings),
              (std::vector<std::string>{"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2"}));
    for (const PortMapping& mapping : mappings)
        EXPECT_EQ(mapping.source, PortSource::Default);
}

} // namespace
