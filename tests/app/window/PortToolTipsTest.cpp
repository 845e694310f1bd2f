// The window's port list and rate list say what the ports are, in tool tips: the real window on
// the real port, with fake USB adapters standing in for the system's.

#include "EnvVar.h"
#include "FakePortFolder.h"
#include "FakeView.h"
#include "Pty.h"

#include "serial/PortDevice.h"
#include "serial/QSerialCommPort.h"
#include "window/frmMain.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

const QString kRateNote = QStringLiteral("网络串口服务器：波特率以服务器设置为准");

class PortToolTipsTest : public ::testing::Test {
protected:
    ~PortToolTipsTest() override {
        window.reset();
        SetPortOverrides({});
    }

    void Create() {
        window = std::make_unique<frmMain>(port, &boxes);
        ports = window->findChild<QComboBox*>(QStringLiteral("Combo1"));
        rates = window->findChild<QComboBox*>(QStringLiteral("Combo2"));
        ASSERT_NE(ports, nullptr);
        ASSERT_NE(rates, nullptr);
    }

    // The tool tips of the port list's entries, read while the list is open.
    QStringList OpenPortList() {
        ports->showPopup();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(ports->view()->window()));
        QStringList tips;
        for (int position = 0; position < ports->count(); ++position)
            tips << ports->itemData(position, Qt::ToolTipRole).toString();
        ports->hidePopup();
        return tips;
    }

    // What the rate list shows when the mouse rests on it.
    QString RateTip() {
        const QPoint at = rates->rect().center();
        QHelpEvent event(QEvent::ToolTip, at, rates->mapToGlobal(at));
        QApplication::sendEvent(rates, &event);
        return rates->toolTip();
    }

    EnvVar com1{"PX95R72_COM1", std::nullopt};
    EnvVar com2{"PX95R72_COM2", std::nullopt};
    Pty adapterA;
    Pty adapterB;
    FakePortFolder system;
    FakeBoxes boxes;
    QSerialCommPort port;
    std::unique_ptr<frmMain> window;
    QComboBox* ports = nullptr;
    QComboBox* rates = nullptr;
};

// An adapter plugged in while the tool runs shows up the next time the list opens; the entries
// themselves stay COM1 to COM25.
TEST_F(PortToolTipsTest, EachEntryNamesItsDeviceAsTheListOpens) {
    const std::string b = system.AddUsbAdapter("usb-FTDI_B-if00-port0", adapterB.SlavePath());
    Create();
    EXPECT_TRUE(port.PortOpen()) << "COM1 is the adapter found";

    QStringList tips = OpenPortList();
    ASSERT_EQ(tips.size(), 25);
    EXPECT_EQ(tips[0], QString::fromStdString(b + " → " + adapterB.SlavePath()));
    EXPECT_EQ(tips[1], QStringLiteral("/dev/ttyS1"));
    EXPECT_EQ(tips[24], QStringLiteral("/dev/ttyS24"));

    const std::string a = system.AddUsbAdapter("usb-FTDI_A-if00-port0", adapterA.SlavePath());
    tips = OpenPortList();
    EXPECT_EQ(tips[0], QString::fromStdString(a + " → " + adapterA.SlavePath()));
    EXPECT_EQ(tips[1], QString::fromStdString(b + " → " + adapterB.SlavePath()));

    for (int position = 0; position < ports->count(); ++position)
        EXPECT_EQ(ports->itemText(position), QStringLiteral("COM%1").arg(position + 1));
}

// The note on the rate list follows the port in use: there while it is a device server.
TEST_F(PortToolTipsTest, TheRateListNotesADeviceServer) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const std::string address = "tcp://127.0.0.1:" + std::to_string(server.serverPort());
    SetPortOverrides({{1, adapterA.SlavePath()}, {2, address}});
    Create();
    EXPECT_EQ(RateTip(), QString());
    EXPECT_EQ(OpenPortList().value(1), QString::fromStdString(address));

    QTest::keyClick(ports, Qt::Key_Down); // COM1 -> COM2: a choice, as with the mouse
    ASSERT_EQ(port.CommPort(), 2);
    EXPECT_TRUE(port.PortOpen()) << port.LastError();
    EXPECT_EQ(RateTip(), kRateNote);

    QTest::keyClick(ports, Qt::Key_Up);
    ASSERT_EQ(port.CommPort(), 1);
    EXPECT_EQ(RateTip(), QString());
    EXPECT_TRUE(boxes.shown.empty());
}

} // namespace
