/*
 * Checks PortListText, which renders the system's serial ports, each with its details and the COM
 * numbers that open it, and then one row per COM line with its device, where the mapping came from
 * and whether it can be opened. The expected strings fix the exact padding, so they show each
 * column growing to its widest entry plus two spaces.
 */
#include "serial/PortList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// resolved defaults to device when left empty, so only a mapping through a link, such as a by-id
// path, needs to pass it.
CommPortLine Line(int port, std::string device, PortSource source, DeviceAccess access,
                  std::string resolved = {}) {
    CommPortLine line;
    line.port = port;
    line.mapping = {device, source};
    line.resolved = resolved.empty() ? device : resolved;
    line.access = access;
    return line;
}

// A system port is matched by resolved device: COM1 reaches /dev/ttyUSB0 through its link and COM3
// names it directly, hence "(opened by COM1, COM3)". The UART has only a device, so its line
// carries nothing after the name.
TEST(PortListText, ShowsEachPortAndWhichComOpensIt) {
    SystemPort usb;
    usb.device = "/dev/ttyUSB0";
    usb.description = "USB-RS485 Cable";
    usb.manufacturer = "FTDI";
    usb.serialNumber = "FT4ZB1QX";
    usb.vendorId = 0x0403;
    usb.productId = 0x6001;
    SystemPort uart;
    uart.device = "/dev/ttyS0";

    // COM1 is the adapter by its stable name, COM3 the same adapter by its kernel name.
    const std::vector<CommPortLine> lines{
        Line(1, "/dev/serial/by-id/usb-FTDI-if00-port0", PortSource::CommandLine,
             DeviceAccess::ReadWrite, "/dev/ttyUSB0"),
        Line(2, "/dev/ttyACM0", PortSource::Environment, DeviceAccess::NoPermission),
        Line(3, "/dev/ttyUSB0", PortSource::Default, DeviceAccess::ReadWrite),
        Line(4, "/dev/ttyS3", PortSource::Default, DeviceAccess::Missing),
    };
    const std::string text = PortListText({uart, usb}, lines);

    EXPECT_TRUE(Contains(text, "  /dev/ttyS0\n")) << text;
    EXPECT_TRUE(Contains(text, "  /dev/ttyUSB0  (opened by COM1, COM3)\n")) << text;
    EXPECT_TRUE(Contains(text, "      description:   USB-RS485 Cable\n")) << text;
    EXPECT_TRUE(Contains(text, "      manufacturer:  FTDI\n")) << text;
    EXPECT_TRUE(Contains(text, "      serial number: FT4ZB1QX\n")) << text;
    EXPECT_TRUE(Contains(text, "      USB id:        0403:6001\n")) << text;

    // The source column is as wide as "PX95R72_COM2" (12) plus 2, so "--port" (6) is followed by 8
    // spaces and "default" (7) by 7.
    EXPECT_TRUE(
        Contains(text, "  COM1   /dev/serial/by-id/usb-FTDI-if00-port0  --port        ok\n"))
        << text;
    EXPECT_TRUE(Contains(text, "  COM2   /dev/ttyACM0                           PX95R72_COM2  "
                               "no read/write permission (dialout group?)\n"))
        << text;
    EXPECT_TRUE(Contains(text, "  COM4   /dev/ttyS3                             default       "
                               "not found\n"))
        << text;
}

// Each source says so in its own words; a device server is not tried.
TEST(PortListText, NamesFoundPortsAndDeviceServers) {
    // Here the widest source is "found (built-in)" (16), so the column becomes 18 and "--port"
    // takes 12 spaces. A Network line reports "device server, not tried" instead of an access
    // result.
    SystemPort uart;
    uart.device = "/dev/ttyS0";
    const std::vector<CommPortLine> lines{
        Line(1, "/dev/serial/by-id/usb-FTDI-if00-port0", PortSource::FoundUsb,
             DeviceAccess::ReadWrite, "/dev/ttyUSB0"),
        Line(2, "/dev/ttyS0", PortSource::FoundBuiltIn, DeviceAccess::ReadWrite),
        Line(3, "tcp://192.168.1.50:4001", PortSource::CommandLine, DeviceAccess::Network),
        Line(4, "/dev/ttyS3", PortSource::Default, DeviceAccess::Missing),
    };
    const std::string text = PortListText({uart}, lines);
    EXPECT_TRUE(Contains(text, "  /dev/ttyS0  (opened by COM2)\n")) << text;
    EXPECT_TRUE(Contains(text, "  COM1   /dev/serial/by-id/usb-FTDI-if00-port0  found (USB)       "
                               "ok\n"))
        << text;
    EXPECT_TRUE(Contains(text, "  COM2   /dev/ttyS0                             found (built-in)  "
                               "ok\n"))
        << text;
    EXPECT_TRUE(Contains(text, "  COM3   tcp://192.168.1.50:4001                --port            "
                               "device server, not tried\n"))
        << text;
    EXPECT_TRUE(Contains(text, "  COM4   /dev/ttyS3                             default           "
                               "not found\n"))
        << text;
}

// With no system ports the first section says "none found". With a single row every column is only
// as wide as its entry plus two spaces.
TEST(PortListText, SaysSoWhenTheSystemHasNoPorts) {
    const std::string text =
        PortListText({}, {Line(1, "/dev/ttyS0", PortSource::Default, DeviceAccess::Missing)});
    EXPECT_TRUE(Contains(text, "Serial ports of this system:\n  none found\n")) << text;
    EXPECT_TRUE(Contains(text, "  COM1   /dev/ttyS0  default  not found\n")) << text;
}

} // namespace
