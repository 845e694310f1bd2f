// Ports found by themselves: two pseudo-terminals registered as USB adapters, opened by the real
// QSerialCommPort through the COM numbers the discovery gives them.

#include "EnvVar.h"
#include "EventLoop.h"
#include "FakePortFolder.h"
#include "Pty.h"

#include "serial/PortDevice.h"
#include "serial/QSerialCommPort.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

class FoundPortsTest : public ::testing::Test {
protected:
    ~FoundPortsTest() override { SetPortOverrides({}); }

    // Opens CommPort `port`, sends a byte through it and tells which pseudo-terminal it reached.
    const Pty* Reached(int port, std::uint8_t mark) {
        QSerialCommPort comm;
        if (!comm.SetCommPort(port) || !comm.SetPortOpen(true)) {
            ADD_FAILURE() << "COM" << port << ": " << comm.LastError();
            return nullptr;
        }
        return Landing(comm, mark);
    }

    // The pseudo-terminal a byte sent through `comm` reaches, with the event loop turning so
    // that the port can send.
    const Pty* Landing(QSerialCommPort& comm, std::uint8_t mark) {
        if (!comm.Output(std::vector<std::uint8_t>{mark}))
            return nullptr;
        const Pty* reached = nullptr;
        WaitFor([&] {
            for (Pty* pty : {&first, &second, &third}) {
                if (pty->ReadAvailable() == std::vector<std::uint8_t>{mark})
                    reached = pty;
            }
            return reached != nullptr;
        });
        return reached;
    }

    // No mapping from the machine running the tests.
    EnvVar com1{"PX95R72_COM1", std::nullopt};
    EnvVar com2{"PX95R72_COM2", std::nullopt};
    EnvVar com3{"PX95R72_COM3", std::nullopt};
    Pty first;
    Pty second;
    Pty third;
    FakePortFolder system;
};

TEST_F(FoundPortsTest, TwoAdaptersOpenAsCom1AndCom2InTheOrderOfTheirNames) {
    // The names sort against the order the kernel numbered the devices in: the name decides.
    const std::string ftdi =
        system.AddUsbAdapter("usb-FTDI_FT232R_USB_UART_A10KZP4B-if00-port0", first.SlavePath());
    const std::string ch340 =
        system.AddUsbAdapter("usb-1a86_USB_Serial-if00-port0", second.SlavePath());

    EXPECT_EQ(PortMappingOf(1).device, ch340);
    EXPECT_EQ(PortMappingOf(1).source, PortSource::FoundUsb);
    EXPECT_EQ(PortMappingOf(2).device, ftdi);
    EXPECT_EQ(PortMappingOf(3).device, "/dev/ttyS2");
    EXPECT_EQ(PortMappingOf(3).source, PortSource::Default);

    EXPECT_EQ(Reached(1, 0x11), &second);
    EXPECT_EQ(Reached(2, 0x22), &first);
}

TEST_F(FoundPortsTest, AnExplicitMappingWinsAndTheAdaptersMoveUp) {
    const std::string ftdi = system.AddUsbAdapter("usb-FTDI_A-if00-port0", first.SlavePath());
    const std::string prolific =
        system.AddUsbAdapter("usb-Prolific_B-if00-port0", second.SlavePath());
    system.AddBuiltIn("ttyS0", third.SlavePath());

    SetPortOverrides({{1, third.SlavePath()}});
    EXPECT_EQ(Reached(1, 0x31), &third);
    EXPECT_EQ(Reached(2, 0x32), &first);
    EXPECT_EQ(Reached(3, 0x33), &second);
    // The built-in port is the one COM1 names already: it gets no second number.
    EXPECT_EQ(PortMappingOf(4).device, "/dev/ttyS3");

    // An adapter named by its kernel name is taken out of the found ones.
    SetPortOverrides({{2, first.SlavePath()}});
    EXPECT_EQ(PortMappingOf(1).device, prolific);
    EXPECT_EQ(PortMappingOf(2).source, PortSource::CommandLine);
    EXPECT_EQ(PortMappingOf(3).device, third.SlavePath());
    EXPECT_EQ(PortMappingOf(3).source, PortSource::FoundBuiltIn);
    EXPECT_EQ(Reached(2, 0x34), &first);
}

// The mapping at the moment of an opening decides it: an adapter plugged in while the port was
// open is used by the next opening, and one pulled out frees its number.
TEST_F(FoundPortsTest, EachOpeningTakesTheAdaptersPresentThen) {
    const std::string later = system.AddUsbAdapter("usb-FTDI_B-if00-port0", first.SlavePath());
    QSerialCommPort comm;
    ASSERT_TRUE(comm.SetCommPort(1));
    ASSERT_TRUE(comm.SetPortOpen(true)) << comm.LastError();

    const std::string earlier = system.AddUsbAdapter("usb-FTDI_A-if00-port0", second.SlavePath());
    EXPECT_EQ(Landing(comm, 0x41), &first);

    ASSERT_TRUE(comm.SetPortOpen(false));
    EXPECT_EQ(Reached(1, 0x42), &second);
    system.Unplug(earlier);
    EXPECT_EQ(Reached(1, 0x43), &first);
}

} // namespace
