// A poll and its reply over a real serial line: the handlers with the QSerialPort implementation
// on a pseudo-terminal, the test playing the sensor.

#include "EnvVar.h"
#include "EventLoop.h"
#include "FakeView.h"
#include "Pty.h"

#include "control/SinglePoll.h"
#include "control/WindowLine.h"
#include "exchange/LineSession.h"
#include "serial/QSerialCommPort.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The real QSerialCommPort opens the slave end of a pseudo-terminal, while the window's other
// layers are fakes. The test writes the sensor's reply in two parts and checks that the session
// sees exactly one receive event.
TEST(PollOverPseudoTerminal, ReplyInTwoPiecesIsDecodedByOneEvent) {
    Pty line;
    // Maps COM1 to the pseudo-terminal's slave end, so SetCommPort(1) below opens it.
    EnvVar device("PX95R72_COM1", line.SlavePath());

    FormState state;
    FakeView view;
    FakeBoxes boxes;
    FakeTimer timer;
    FakeLineTimer lineTimer;
    QSerialCommPort comm;
    LineSession session{comm, lineTimer};
    WindowLine window{state, view, session};
    FormContext form{state, view, comm, boxes, timer, session, window};
    int events = 0;
    // Each receive event is counted before it reaches the session, so the checks below can tell
    // how many fired.
    comm.SetOnComm([&] {
        ++events;
        session.OnComm();
    });

    ASSERT_TRUE(comm.SetCommPort(1));
    ASSERT_TRUE(comm.SetSettings("9600,N,8,1"));
    ASSERT_TRUE(comm.SetPortOpen(true)) << comm.LastError();
    view.SetText(Field::txtStationID, "1");
    view.SetText(Field::txtDataLength, "10");

    SinglePoll(form);
    // Reads may return the request in parts, so bytes accumulate until all nine have come.
    std::vector<std::uint8_t> request;
    ASSERT_TRUE(WaitFor([&] {
        auto more = line.ReadAvailable();
        request.insert(request.end(), more.begin(), more.end());
        return request.size() >= 9;
    }));
    // Station 1, function 3, start 0, count 10, CRC C5 CD, then a trailing 0x00.
    EXPECT_EQ(request,
              (std::vector<std::uint8_t>{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD, 0x00}));
    EXPECT_EQ(view.ShownIndicator(), Indicator::Busy);

    // 25 bytes: address 1, function 3, byte count 0x14 = 20, ten registers, then the CRC.
    const std::vector<std::uint8_t> reply = {0x01, 0x03, 0x14, 0x30, 0x39, 0x04, 0xD2, 0x27, 0x10,
                                             0x00, 0x00, 0x00, 0x00, 0x03, 0x20, 0x0F, 0xA0, 0x00,
                                             0x00, 0x75, 0x30, 0x00, 0x01, 0xD2, 0x03};
    // A pause inside the reply shorter than the silence that ends a frame.
    line.Write({reply.begin(), reply.begin() + 11});
    // Runs the event loop for 20 ms so that any early event would fire and be counted.
    PumpFor(20ms);
    EXPECT_EQ(events, 0) << "11 of 25 bytes must not raise the receive event";
    EXPECT_EQ(view.Text(Field::txtValue0), "0");

    line.Write({reply.begin() + 11, reply.end()});
    ASSERT_TRUE(WaitFor([&] { return events == 1; }));
    // Keeps the loop turning after the event to show that no second event follows.
    PumpFor(100ms);
    EXPECT_EQ(events, 1);

    EXPECT_EQ(view.Caption(Label::lblErrCounter), "1");
    EXPECT_EQ(view.Text(Field::txtState).size(), 75u);
    // The reply's own decimal point scales it, the first reply too.
    EXPECT_EQ(view.Text(Field::txtValue0), "1234.5");
    EXPECT_EQ(view.Text(Field::txtValue1), "04.66");
    // Registers 8 and 9 appear unscaled: 0x7530 = 30000 and 0x0001 = 1.
    EXPECT_EQ(view.Text(Field::txtValue8), "30000");
    EXPECT_EQ(view.Text(Field::txtValue9), "1");
    EXPECT_EQ(view.ShownIndicator(), Indicator::Connected);
}

} // namespace
