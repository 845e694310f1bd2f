// CommPort on a serial device server in transparent mode: the real QSerialCommPort on
// tcp://127.0.0.1:PORT, the test's QTcpServer playing the server and the sensor behind it.

#include "EnvVar.h"
#include "EventLoop.h"
#include "FakeView.h"

#include "control/SinglePoll.h"
#include "control/WindowLine.h"
#include "exchange/LineSession.h"
#include "serial/QSerialCommPort.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <sys/socket.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes kPoll{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD, 0x00};
const Bytes kReply{0x01, 0x03, 0x14, 0x30, 0x39, 0x04, 0xD2, 0x27, 0x10, 0x00, 0x00, 0x00, 0x00,
                   0x03, 0x20, 0x0F, 0xA0, 0x00, 0x00, 0x75, 0x30, 0x00, 0x01, 0xD2, 0x03};

// The device server: listens on a free port of 127.0.0.1, keeps the latest connection.
class DeviceServer {
public:
    DeviceServer() {
        if (!m_server.listen(QHostAddress::LocalHost, 0))
            throw std::runtime_error("cannot listen");
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* peer = m_server.nextPendingConnection()) {
                // Each write is a segment of its own, as a device server sends what it has.
                peer->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                m_peer = peer;
                ++connections;
            }
        });
    }

    std::string Device() const {
        return "tcp://127.0.0.1:" + std::to_string(m_server.serverPort());
    }
    QTcpSocket* Peer() const { return m_peer; }

    bool WaitConnections(int count) {
        return WaitFor([&] { return connections >= count; });
    }

    // What the tool sent, once `count` bytes have come.
    Bytes Receive(std::size_t count) {
        Bytes got;
        WaitFor([&] {
            if (m_peer) {
                const QByteArray more = m_peer->readAll();
                got.insert(got.end(), more.begin(), more.end());
            }
            return got.size() >= count;
        });
        return got;
    }

    void Send(const Bytes& bytes) {
        m_peer->write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qint64>(bytes.size()));
        m_peer->flush();
    }

    int connections = 0;

private:
    QTcpServer m_server;
    QTcpSocket* m_peer = nullptr; // a child of the server
};

// A free port with nothing listening on it.
std::string NothingListening() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const auto port = server.serverPort();
    server.close();
    return "tcp://127.0.0.1:" + std::to_string(port);
}

class TcpLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        comm.SetOnComm([this] {
            events.push_back(comm.CommEvent());
            bufferedAtEvent.push_back(comm.InBufferCount());
        });
    }

    ::testing::AssertionResult Open() {
        if (!comm.SetCommPort(1) || !comm.SetPortOpen(true))
            return ::testing::AssertionFailure() << comm.LastError();
        return ::testing::AssertionSuccess();
    }

    DeviceServer server;
    EnvVar device{"PX95R72_COM1", server.Device()};
    QSerialCommPort comm;
    std::vector<int> events;
    std::vector<int> bufferedAtEvent;
};

// The handlers as the window runs them: a poll goes out over the connection, and a reply that
// comes in two TCP segments, with a pause shorter than the silence that ends a frame, is one
// receive event and one decoded reply.
TEST_F(TcpLinkTest, PollAndItsReplyInTwoSegments) {
    FormState state;
    FakeView view;
    FakeBoxes boxes;
    FakeTimer timer;
    FakeLineTimer lineTimer;
    LineSession session{comm, lineTimer};
    WindowLine window{state, view, session};
    FormContext form{state, view, comm, boxes, timer, session, window};
    int received = 0;
    comm.SetOnComm([&] {
        if (comm.CommEvent() == kCommEventReceive)
            ++received;
        session.OnComm();
    });
    ASSERT_TRUE(comm.SetSettings("9600,N,8,1"));
    ASSERT_TRUE(Open());
    ASSERT_TRUE(server.WaitConnections(1));
    view.SetText(Field::txtStationID, "1");
    view.SetText(Field::txtDataLength, "10");

    SinglePoll(form);
    EXPECT_EQ(server.Receive(kPoll.size()), kPoll);

    server.Send({kReply.begin(), kReply.begin() + 11});
    ASSERT_TRUE(WaitFor([&] { return comm.InBufferCount() == 11; }));
    PumpFor(20ms);
    EXPECT_EQ(received, 0) << "11 of 25 bytes must not raise the receive event";

    server.Send({kReply.begin() + 11, kReply.end()});
    ASSERT_TRUE(WaitFor([&] { return received == 1; }));
    PumpFor(100ms);
    EXPECT_EQ(received, 1);
    EXPECT_EQ(view.Text(Field::txtValue0), "1234.5");
    EXPECT_EQ(view.Text(Field::txtValue1), "04.66");
    EXPECT_EQ(view.Text(Field::txtValue9), "1");
    EXPECT_EQ(view.ShownIndicator(), Indicator::Connected);
}

// An exception reply is shorter than the threshold: it ends on silence, as on a serial line.
TEST_F(TcpLinkTest, AShortFrameIsReportedWhenTheLinkFallsSilent) {
    ASSERT_TRUE(Open());
    ASSERT_TRUE(server.WaitConnections(1));
    ASSERT_TRUE(comm.SetRThreshold(25));
    server.Send({0x01, 0x83, 0x02, 0xC0, 0xF1});
    ASSERT_TRUE(WaitFor([&] { return !events.empty(); }));
    PumpFor(150ms);
    EXPECT_EQ(events, std::vector<int>{kCommEventReceive});
    EXPECT_EQ(bufferedAtEvent, std::vector<int>{5});
    EXPECT_EQ(comm.Input(), (Bytes{0x01, 0x83, 0x02, 0xC0, 0xF1}));
}

// The rate is the device server's setting: the port takes and keeps the settings as for a serial
// line, and refuses changes while open just the same. Closing ends the connection, reopening
// makes a new one.
TEST_F(TcpLinkTest, SettingsAreKeptAndReopeningReconnects) {
    ASSERT_TRUE(comm.SetSettings("19200,N,8,1"));
    ASSERT_TRUE(Open());
    ASSERT_TRUE(server.WaitConnections(1));
    EXPECT_TRUE(comm.PortOpen());
    EXPECT_EQ(comm.Settings(), "19200,N,8,1");
    EXPECT_FALSE(comm.SetSettings("9600,N,8,1"));
    EXPECT_FALSE(comm.SetCommPort(2));
    EXPECT_FALSE(comm.SetPortOpen(true));

    const Bytes write{0x01, 0x06, 0x0B, 0x00, 0x00, 0x02, 0x0A, 0x2F};
    ASSERT_TRUE(comm.Output(kPoll));
    ASSERT_TRUE(comm.Output(write));
    Bytes both = kPoll;
    both.insert(both.end(), write.begin(), write.end());
    EXPECT_EQ(server.Receive(both.size()), both);

    QTcpSocket* before = server.Peer();
    ASSERT_TRUE(comm.SetPortOpen(false));
    EXPECT_FALSE(comm.PortOpen());
    EXPECT_FALSE(comm.Output(kPoll));
    EXPECT_TRUE(WaitFor([&] { return before->state() == QAbstractSocket::UnconnectedState; }));

    EXPECT_TRUE(comm.SetSettings("4800,N,8,1"));
    ASSERT_TRUE(comm.SetPortOpen(true)) << comm.LastError();
    ASSERT_TRUE(server.WaitConnections(2));
    ASSERT_TRUE(comm.Output(kPoll));
    EXPECT_EQ(server.Receive(kPoll.size()), kPoll);
    EXPECT_TRUE(events.empty());
}

struct FailedOpeningCase {
    const char* name;
    bool listening;     // false: a free port with nothing behind it
    const char* device; // used when not empty
    const char* reason;
};

class TcpOpeningFails : public ::testing::TestWithParam<FailedOpeningCase> {};

TEST_P(TcpOpeningFails, WithTheReasonAndThePortClosed) {
    const FailedOpeningCase& c = GetParam();
    const std::string address = *c.device ? c.device : NothingListening();
    EnvVar device("PX95R72_COM4", address);
    QSerialCommPort comm;
    int events = 0;
    comm.SetOnComm([&] { ++events; });
    ASSERT_TRUE(comm.SetCommPort(4));

    EXPECT_FALSE(comm.SetPortOpen(true));
    EXPECT_NE(comm.LastError().find(address), std::string::npos) << comm.LastError();
    EXPECT_NE(comm.LastError().find(c.reason), std::string::npos) << comm.LastError();
    EXPECT_FALSE(comm.PortOpen());
    EXPECT_FALSE(comm.Output(kPoll));
    EXPECT_TRUE(comm.SetSettings("4800,N,8,1")); // still closed
    PumpFor(50ms);
    EXPECT_EQ(events, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TcpOpeningFails,
    ::testing::Values(FailedOpeningCase{"NothingListening", false, "", "refused"},
                      // Malformed: never tried as a file of that name either.
                      FailedOpeningCase{"NoPort", false, "tcp://127.0.0.1", "tcp://HOST:PORT"},
                      FailedOpeningCase{"PortZero", false, "tcp://127.0.0.1:0", "tcp://HOST:PORT"}),
    [](const ::testing::TestParamInfo<FailedOpeningCase>& info) { return info.param.name; });

struct DropCase {
    const char* name;
    bool reset; // true: the server resets the connection; false: it closes it
};

class TcpConnectionDropped : public TcpLinkTest, public ::testing::WithParamInterface<DropCase> {};

// The server goes away while a reply is due: the loss is reported once, as for an adapter pulled
// out, the port reads closed, and opening again reconnects.
TEST_P(TcpConnectionDropped, MidPollIsOneLostLineAndReopeningReconnects) {
    ASSERT_TRUE(Open());
    ASSERT_TRUE(server.WaitConnections(1));
    ASSERT_TRUE(comm.SetRThreshold(25));
    ASSERT_TRUE(comm.Output(kPoll));
    ASSERT_EQ(server.Receive(kPoll.size()), kPoll);

    QTcpSocket* peer = server.Peer();
    if (GetParam().reset) {
        // No lingering: closing sends a reset instead of the orderly end.
        const linger abortive{1, 0};
        ASSERT_EQ(setsockopt(static_cast<int>(peer->socketDescriptor()), SOL_SOCKET, SO_LINGER,
                             &abortive, sizeof abortive),
                  0);
        // The tool's next request meets the reset.
        peer->abort();
        comm.Output(kPoll);
    } else {
        peer->close();
    }
    ASSERT_TRUE(WaitFor([&] { return !events.empty(); }));
    PumpFor(200ms);
    EXPECT_EQ(events, std::vector<int>{kCommEventLineLost});
    EXPECT_FALSE(comm.PortOpen());
    EXPECT_FALSE(comm.LastError().empty());
    EXPECT_FALSE(comm.Output(kPoll));

    ASSERT_TRUE(comm.SetPortOpen(true)) << comm.LastError();
    ASSERT_TRUE(server.WaitConnections(2));
    ASSERT_TRUE(comm.Output(kPoll));
    EXPECT_EQ(server.Receive(kPoll.size()), kPoll);
    server.Send(kReply);
    ASSERT_TRUE(WaitFor([&] { return events.size() == 2; }));
    EXPECT_EQ(events.back(), kCommEventReceive);
    EXPECT_EQ(comm.Input(), kReply);
}

INSTANTIATE_TEST_SUITE_P(Cases, TcpConnectionDropped,
                         ::testing::Values(DropCase{"Closed", false}, DropCase{"Reset", true}),
                         [](const ::testing::TestParamInfo<DropCase>& info) {
                             return info.param.name;
                         });

} // namespace
