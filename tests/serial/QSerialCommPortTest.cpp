#include "EnvVar.h"
#include "EventLoop.h"
#include "Pty.h"

#include "serial/QSerialCommPort.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSerialPort>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

std::vector<std::uint8_t> Bytes(std::size_t count, std::uint8_t first) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

// Bytes from 0x40 up fit no reply's header (function code 0x41 is none the tool knows): they end
// on the threshold or on silence.
constexpr std::uint8_t kNoHeader = 0x40;

// A read reply of ten registers, as the sensor sends it: framed by its byte count.
std::vector<std::uint8_t> ReadReplyOfTen() {
    std::vector<std::uint8_t> reply{0x01, 0x03, 0x14};
    for (std::uint8_t i = 0; i < 20; ++i)
        reply.push_back(i);
    reply.push_back(0xAB); // the CRC is the line's business, not the port's
    reply.push_back(0xCD);
    return reply;
}

std::vector<std::uint8_t> Concat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Counts the socket notifier activations of the whole application: a port that keeps reporting a
// dead device shows up here as thousands of them.
class SocketActivations : public QObject {
public:
    SocketActivations() { QCoreApplication::instance()->installEventFilter(this); }
    ~SocketActivations() override { QCoreApplication::instance()->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::SockAct)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

// A port closed, with the settings the tool writes at start-up.
TEST(QSerialCommPortClosed, AcceptsTheStartUpWrites) {
    QSerialCommPort port;
    EXPECT_TRUE(port.SetCommPort(1));
    EXPECT_TRUE(port.SetSettings("9600,N,8,1"));
    EXPECT_TRUE(port.SetInputMode(kInputModeBinary));
    EXPECT_TRUE(port.SetInputLen(0));
    EXPECT_TRUE(port.SetInBufferCount(0));
    EXPECT_TRUE(port.SetOutBufferCount(0));
    EXPECT_TRUE(port.SetSThreshold(0));
    EXPECT_TRUE(port.SetRThreshold(1));
    EXPECT_TRUE(port.SetInputMode(kInputModeBinary));
    EXPECT_TRUE(port.SetCommPort(25));
    EXPECT_TRUE(port.SetSettings("115200,N,8,1"));

    EXPECT_FALSE(port.PortOpen());
    EXPECT_EQ(port.CommPort(), 25);
    EXPECT_EQ(port.Settings(), "115200,N,8,1");
    EXPECT_EQ(port.RThreshold(), 1);
    EXPECT_EQ(port.InBufferCount(), 0);
    EXPECT_TRUE(port.Input().empty());
    EXPECT_TRUE(port.SetPortOpen(false)); // closing a closed port changes nothing
}

TEST(QSerialCommPortClosed, RefusesWhatItCannotDo) {
    QSerialCommPort port;
    ASSERT_TRUE(port.SetCommPort(3));
    ASSERT_TRUE(port.SetSettings("19200,N,8,1"));
    ASSERT_TRUE(port.SetRThreshold(6));

    for (int bad : {0, -1}) {
        EXPECT_FALSE(port.SetCommPort(bad)) << bad;
        EXPECT_FALSE(port.LastError().empty());
    }
    EXPECT_EQ(port.CommPort(), 3);

    for (const char* bad : {"9600,E,8,1", "9600,N,7,1", "9600,N,8,2", "9600,n,8,1", "9600",
                            "9600,N,8,1 ", " 9600,N,8,1", ",N,8,1", "abc,N,8,1", "0,N,8,1",
                            "-9600,N,8,1", "+9600,N,8,1", "96 00,N,8,1", "99999999999,N,8,1", ""}) {
        EXPECT_FALSE(port.SetSettings(bad)) << bad;
        EXPECT_FALSE(port.LastError().empty());
    }
    EXPECT_EQ(port.Settings(), "19200,N,8,1");

    EXPECT_FALSE(port.SetRThreshold(-1));
    EXPECT_EQ(port.RThreshold(), 6);
    EXPECT_FALSE(port.SetInputMode(0));
    EXPECT_FALSE(port.SetInputLen(10));
    EXPECT_FALSE(port.SetInBufferCount(5));
    EXPECT_FALSE(port.SetOutBufferCount(5));
    EXPECT_FALSE(port.SetSThreshold(1));

    const auto frame = Bytes(8, 1);
    EXPECT_FALSE(port.Output(frame));
    EXPECT_FALSE(port.LastError().empty());
}

TEST(QSerialCommPortClosed, OpeningAMissingDeviceFailsAndStaysClosed) {
    EnvVar device("PX95R72_COM7", "/nonexistent/px95r72-tty");
    QSerialCommPort port;
    int events = 0;
    port.SetOnComm([&] { ++events; });
    ASSERT_TRUE(port.SetCommPort(7));

    EXPECT_FALSE(port.SetPortOpen(true));
    EXPECT_NE(port.LastError().find("/nonexistent/px95r72-tty"), std::string::npos)
        << port.LastError();
    EXPECT_FALSE(port.PortOpen());
    EXPECT_FALSE(port.Output(Bytes(8, 1)));
    // Still closed, so the settings may change.
    EXPECT_TRUE(port.SetCommPort(2));
    EXPECT_TRUE(port.SetSettings("4800,N,8,1"));
    PumpFor(50ms);
    EXPECT_EQ(events, 0);
}

// CommPort 1 on the slave side of a pseudo-terminal; the test is the far end.
class QSerialCommPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        port.SetOnComm([this] {
            events.push_back(port.CommEvent());
            bufferedAtEvent.push_back(port.InBufferCount());
        });
    }

    ::testing::AssertionResult Open(const std::string& settings = "9600,N,8,1") {
        if (!port.SetCommPort(1) || !port.SetSettings(settings))
            return ::testing::AssertionFailure() << port.LastError();
        if (!port.SetPortOpen(true))
            return ::testing::AssertionFailure() << port.LastError();
        return ::testing::AssertionSuccess();
    }

    bool WaitBuffered(int count) {
        return WaitFor([&] { return port.InBufferCount() >= count; });
    }

    // Reads on the far end, turning the port's event loop, until `count` bytes have come.
    std::vector<std::uint8_t> ReceiveAtFarEnd(std::size_t count) {
        std::vector<std::uint8_t> got;
        WaitFor([&] {
            const auto more = pty.ReadAvailable();
            got.insert(got.end(), more.begin(), more.end());
            return got.size() >= count;
        });
        return got;
    }

    Pty pty;
    EnvVar device{"PX95R72_COM1", pty.SlavePath()};
    QSerialCommPort port;
    std::vector<int> events;          // CommEvent read during each OnComm
    std::vector<int> bufferedAtEvent; // InBufferCount read during each OnComm
};

TEST_F(QSerialCommPortTest, CommPortOneOpensTheDeviceNamedByTheEnvironment) {
    ASSERT_TRUE(Open("19200,N,8,1"));
    EXPECT_TRUE(port.PortOpen());

    // The master side reports the line settings of the slave: 19200 baud, 8 data bits, no
    // parity, 1 stop bit, no flow control, raw.
    termios tio{};
    ASSERT_EQ(tcgetattr(pty.MasterFd(), &tio), 0);
    EXPECT_EQ(cfgetispeed(&tio), static_cast<speed_t>(B19200));
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B19200));
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);

    // Refused while open, and nothing changes.
    EXPECT_FALSE(port.SetCommPort(2));
    EXPECT_FALSE(port.SetSettings("9600,N,8,1"));
    EXPECT_FALSE(port.SetPortOpen(true));
    EXPECT_EQ(port.CommPort(), 1);
    EXPECT_EQ(port.Settings(), "19200,N,8,1");
    EXPECT_TRUE(port.PortOpen());

    EXPECT_TRUE(port.SetPortOpen(false));
    EXPECT_FALSE(port.PortOpen());
    EXPECT_TRUE(port.SetSettings("9600,N,8,1"));
    ASSERT_TRUE(port.SetPortOpen(true)) << port.LastError();
    ASSERT_EQ(tcgetattr(pty.MasterFd(), &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B9600));
}

// One program a port, whatever name it opens it by, root or not; the message names the holder.
TEST_F(QSerialCommPortTest, ADeviceHeldByAnotherPortDoesNotOpen) {
    ASSERT_TRUE(Open());
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string link = folder.filePath("by-id-link").toStdString();
    ASSERT_EQ(::symlink(pty.SlavePath().c_str(), link.c_str()), 0);
    const std::string holder = "(pid " + std::to_string(::getpid()) + ")";

    for (const std::string& name : {pty.SlavePath(), link}) {
        SCOPED_TRACE(name);
        EnvVar other7("PX95R72_COM7", name);
        QSerialCommPort other;
        ASSERT_TRUE(other.SetCommPort(7));
        EXPECT_FALSE(other.SetPortOpen(true));
        EXPECT_NE(other.LastError().find(name + " is in use by "), std::string::npos)
            << other.LastError();
        EXPECT_NE(other.LastError().find(holder), std::string::npos) << other.LastError();
        EXPECT_FALSE(other.PortOpen());
    }

    // The holder is unaffected.
    ASSERT_TRUE(port.Output(Bytes(4, 0x10)));
    EXPECT_EQ(ReceiveAtFarEnd(4), Bytes(4, 0x10));
}

// A program that locks the device itself, without a lock file, holds it too.
TEST_F(QSerialCommPortTest, ALockOnTheDeviceItselfKeepsItClosed) {
    const int held = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    EXPECT_FALSE(Open());
    EXPECT_FALSE(port.PortOpen());
    EXPECT_NE(port.LastError().find(" is in use by "), std::string::npos) << port.LastError();
    EXPECT_NE(port.LastError().find("(pid " + std::to_string(::getpid()) + ")"), std::string::npos)
        << port.LastError();
    ::close(held);
    EXPECT_TRUE(Open());
}

TEST_F(QSerialCommPortTest, OutputArrivesInOrder) {
    ASSERT_TRUE(Open());
    const std::vector<std::uint8_t> poll{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD, 0x00};
    const std::vector<std::uint8_t> write{0x01, 0x06, 0x0B, 0x00, 0x00, 0x02, 0x0A, 0x2F};
    ASSERT_TRUE(port.Output(poll));
    ASSERT_TRUE(port.Output(write));
    EXPECT_TRUE(port.Output({})); // nothing to send is not an error
    EXPECT_EQ(ReceiveAtFarEnd(17), Concat(poll, write));
    // A large write is queued whole and drained by the event loop.
    const auto big = Bytes(4000, 0);
    ASSERT_TRUE(port.Output(big));
    EXPECT_EQ(ReceiveAtFarEnd(big.size()), big);
}

TEST_F(QSerialCommPortTest, ThresholdEventComesOnceTheLastPieceArrives) {
    ASSERT_TRUE(Open());
    ASSERT_TRUE(port.SetRThreshold(25));
    const auto reply = Bytes(25, 0x40);

    // The pause is shorter than the silence that ends a frame.
    pty.Write({reply.begin(), reply.begin() + 10});
    ASSERT_TRUE(WaitBuffered(10));
    PumpFor(20ms);
    EXPECT_TRUE(events.empty());

    pty.Write({reply.begin() + 10, reply.end()});
    ASSERT_TRUE(WaitFor([&] { return !events.empty(); }));
    PumpFor(50ms);
    ASSERT_EQ(events, std::vector<int>{kCommEventReceive});
    EXPECT_EQ(bufferedAtEvent, std::vector<int>{25});
    EXPECT_EQ(port.Input(), reply);
}

TEST_F(QSerialCommPortTest, EventIsNeverRaisedFromInsideTheCall) {
    ASSERT_TRUE(Open());
    ASSERT_TRUE(port.SetRThreshold(3));
    pty.Write(Bytes(3, kNoHeader));
    ASSERT_TRUE(WaitBuffered(3));
    // Buffered and due, but the handler runs only when the loop turns again.
    EXPECT_TRUE(events.empty());
    ASSERT_TRUE(WaitFor([&] { return !events.empty(); }));
}

TEST_F(QSerialCommPortTest, NoNewEventUntilTheBufferIsEmptied) {
    ASSERT_TRUE(Open());
    ASSERT_TRUE(port.SetRThreshold(6));
    pty.Write(Bytes(6, kNoHeader));
    ASSERT_TRUE(WaitFor([&] { return events.size() == 1; }));

    // Not read: more bytes, even past a second threshold's worth, raise nothing.
    pty.Write(Bytes(7, kNoHeader + 6));
    ASSERT_TRUE(WaitBuffered(13));
    PumpFor(50ms);
    EXPECT_EQ(events.size(), 1u);

    // Read: bytes below the threshold raise nothing while more follow soon, reaching it again
    // raises one event.
    EXPECT_EQ(port.Input(), Bytes(13, kNoHeader));
    pty.Write(Bytes(3, 20));
    ASSERT_TRUE(WaitBuffered(3));
    PumpFor(20ms);
    EXPECT_EQ(events.size(), 1u);
    pty.Write(Bytes(3, 23));
    ASSERT_TRUE(WaitFor([&] { return events.size() == 2; }));
    EXPECT_EQ(events, (std::vector<int>{kCommEventReceive, kCommEventReceive}));
    EXPECT_EQ(bufferedAtEvent.back(), 6);
    EXPECT_EQ(port.Input(), Bytes(6, 20));
}

TEST_F(QSerialCommPortTest, NewThresholdRearms) {
    ASSERT_TRUE(Open());
    ASSERT_TRUE(port.SetRThreshold(2));
    pty.Write(Bytes(2, kNoHeader));
    ASSERT_TRUE(WaitFor([&] { return events.size() == 1; }));
    ASSERT_TRUE(port.SetRThreshold(4));
    pty.Write(Bytes(2, kNoHeader + 2));
    ASSERT_TRUE(WaitFor([&] { return events.size() == 2; }));
    EXPECT_EQ(bufferedAtEvent, (std::vector<int>{2, 4}));
}

TEST_F(QSerialCommPortTest, InputReturnsEveryBufferedByteAndEmptiesTheBuffer) {
    ASSERT_TRUE(Open());
    const auto first = Bytes(30, 0x80);
    const auto second = Bytes(5, 0x10);
    pty.Write(first);
    ASSERT_TRUE(WaitBuffered(30));
    pty.Write(second);
    ASSERT_TRUE(WaitBuffered(35));
    EXPECT_EQ(port.Input(), Concat(first, second));
    EXPECT_EQ(port.InBufferCount(), 0);
    EXPECT_TRUE(port.Input().empty());
}

TEST_F(QSerialCommPortTest, InBufferCountZeroDropsWhatWasReceived) {
    ASSERT_TRUE(Open());
    pty.Write(Bytes(10, 1));
    ASSERT_TRUE(WaitBuffered(10));
    EXPECT_TRUE(port.SetInBufferCount(0));
    EXPECT_EQ(port.InBufferCount(), 0);
    EXPECT_TRUE(port.Input().empty());

    pty.Write(Bytes(4, 50));
    ASSERT_TRUE(WaitBuffered(4));
    EXPECT_EQ(port.Input(), Bytes(4, 50));
}

TEST_F(QSerialCommPortTest, ThresholdZeroRaisesNothing) {
    ASSERT_TRUE(Open());
    ASSERT_TRUE(port.SetRThreshold(0));
    pty.Write(Bytes(25, 1));
    ASSERT_TRUE(WaitBuffered(25));
    PumpFor(50ms);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(port.Input(), Bytes(25, 1));
}

TEST_F(QSerialCommPortTest, ClosingDropsTheBuffer) {
    ASSERT_TRUE(Open());
    pty.Write(Bytes(5, 1));
    ASSERT_TRUE(WaitBuffered(5));
    ASSERT_TRUE(port.SetPortOpen(false));
    EXPECT_EQ(port.InBufferCount(), 0);
    EXPECT_FALSE(port.Output(Bytes(8, 1)));
    ASSERT_TRUE(port.SetPortOpen(true)) << port.LastError();
    EXPECT_EQ(port.InBufferCount(), 0);
}

// A handler that turns the event loop itself (as a message box does) gets no second OnComm
// inside it; the second one follows when it returns.
TEST_F(QSerialCommPortTest, EventsAreDeliveredOneAtATime) {
    ASSERT_TRUE(Open());
    ASSERT_TRUE(port.SetRThreshold(1));
    int depth = 0;
    int deepest = 0;
    int calls = 0;
    port.SetOnComm([&] {
        ++calls;
        deepest = std::max(deepest, ++depth);
        if (calls == 1) {
            port.Input();
            pty.Write(Bytes(1, 9));
            WaitBuffered(1);
            PumpFor(50ms);
        }
        --depth;
    });
    pty.Write(Bytes(1, 1));
    ASSERT_TRUE(WaitFor([&] { return calls == 2; }));
    EXPECT_EQ(deepest, 1);
}

TEST_F(QSerialCommPortTest, ALostDeviceClosesThePortAndIsReportedOnce) {
    ASSERT_TRUE(Open());
    ASSERT_TRUE(port.SetRThreshold(1));
    auto* serial = port.findChild<QSerialPort*>();
    ASSERT_NE(serial, nullptr);
    int errors = 0;
    QObject counter;
    QObject::connect(serial, &QSerialPort::errorOccurred, &counter,
                     [&](QSerialPort::SerialPortError error) {
                         if (error != QSerialPort::NoError)
                             ++errors;
                     });

    pty.CloseMaster(); // the other side hangs up, as a pulled-out adapter does
    ASSERT_TRUE(WaitFor([&] { return !events.empty(); }));
    EXPECT_FALSE(port.PortOpen());
    EXPECT_EQ(events, std::vector<int>{kCommEventLineLost});
    EXPECT_NE(events.front(), kCommEventReceive);
    EXPECT_FALSE(port.LastError().empty());

    // Quiet from now on: no more events, no more errors, no notifier firing round after round.
    SocketActivations activations;
    PumpFor(300ms);
    EXPECT_EQ(events.size(), 1u);
    EXPECT_LE(errors, 2);
    EXPECT_LE(activations.count, 5);
    EXPECT_FALSE(port.PortOpen());
    EXPECT_FALSE(port.Output(Bytes(8, 1)));

    // The device is gone for good: a new opening fails cleanly.
    EXPECT_FALSE(port.SetPortOpen(true));
    EXPECT_FALSE(port.PortOpen());
}

TEST_F(QSerialCommPortTest, ALostDeviceIsReportedWithoutAReceiveThreshold) {
    ASSERT_TRUE(Open());
    ASSERT_TRUE(port.SetRThreshold(0));
    pty.CloseMaster();
    ASSERT_TRUE(WaitFor([&] { return !events.empty(); }));
    PumpFor(100ms);
    EXPECT_EQ(events, std::vector<int>{kCommEventLineLost});
    EXPECT_FALSE(port.PortOpen());
}

TEST_F(QSerialCommPortTest, ALostDeviceWithAWritePendingIsReportedOnce) {
    ASSERT_TRUE(Open());
    pty.CloseMaster();
    // Queued before the loop notices the hang-up: reading and writing both fail now.
    ASSERT_TRUE(port.Output(Bytes(64, 0)));
    ASSERT_TRUE(WaitFor([&] { return !events.empty(); }));
    SocketActivations activations;
    PumpFor(200ms);
    EXPECT_EQ(events, std::vector<int>{kCommEventLineLost});
    EXPECT_LE(activations.count, 5);
    EXPECT_FALSE(port.PortOpen());
}

// An exception reply is shorter than any threshold, and whole by its header: reported at once,
// whole, and only once.
TEST_F(QSerialCommPortTest, AnExceptionReplyIsReportedWhenWhole) {
    ASSERT_TRUE(Open());
    ASSERT_TRUE(port.SetRThreshold(25));
    pty.Write({0x01, 0x83, 0x02, 0xC0, 0xF1});
    ASSERT_TRUE(WaitFor([&] { return !events.empty(); }));
    EXPECT_EQ(events, std::vector<int>{kCommEventReceive});
    EXPECT_EQ(bufferedAtEvent, std::vector<int>{5});
    PumpFor(150ms);
    EXPECT_EQ(events.size(), 1u);
}

// Bytes that fit no reply's header are noise or a frame of another kind: the silence after them
// ends them.
TEST_F(QSerialCommPortTest, BytesThatFitNoHeaderEndWhenTheLineFallsSilent) {
    ASSERT_TRUE(Open());
    ASSERT_TRUE(port.SetRThreshold(25));
    pty.Write({0x00, 0xFF, 0x13});
    ASSERT_TRUE(WaitFor([&] { return !events.empty(); }));
    EXPECT_EQ(bufferedAtEvent, std::vector<int>{3});
}

// A reply is framed by its own header: a pause of any length inside it (a USB adapter's chunks,
// a device server across a slow network, a busy machine) does not cut it in two. Its rest is
// waited for; giving up on it is the line's decision, when the reply is overdue.
TEST_F(QSerialCommPortTest, AReplyInPiecesIsOneFrameWhateverThePauses) {
    ASSERT_TRUE(Open());
    ASSERT_TRUE(port.SetRThreshold(25));
    const auto reply = ReadReplyOfTen();
    pty.Write({reply.begin(), reply.begin() + 13});
    ASSERT_TRUE(WaitBuffered(13));
    PumpFor(150ms); // three times the silence that ends bytes of no header
    EXPECT_TRUE(events.empty());
    pty.Write({reply.begin() + 13, reply.end()});
    ASSERT_TRUE(WaitFor([&] { return !events.empty(); }));
    EXPECT_EQ(bufferedAtEvent, std::vector<int>{25});
    EXPECT_EQ(port.Input(), reply);

    // The header names the length, not the threshold: a reply with fewer registers than asked
    // for is whole at its own length and judged at once.
    events.clear();
    bufferedAtEvent.clear();
    pty.Write({0x01, 0x03, 0x02, 0x12, 0x34, 0xAB});
    PumpFor(80ms);
    EXPECT_TRUE(events.empty());
    pty.Write({0xCD});
    ASSERT_TRUE(WaitFor([&] { return !events.empty(); }));
    EXPECT_EQ(bufferedAtEvent, std::vector<int>{7});
}

// What the link raised before it was closed is news of that link only: the port opened after it
// never hears it.
TEST_F(QSerialCommPortTest, AClosedLinksEventsNeverReachTheNextOpening) {
    ASSERT_TRUE(Open());
    ASSERT_TRUE(port.SetRThreshold(1));
    pty.Write(Bytes(1, kNoHeader));
    ASSERT_TRUE(WaitBuffered(1));
    ASSERT_TRUE(events.empty()); // raised, not delivered yet
    ASSERT_TRUE(port.SetPortOpen(false));
    ASSERT_TRUE(port.SetPortOpen(true)) << port.LastError();
    PumpFor(100ms);
    EXPECT_TRUE(events.empty());
}

// A peer that never stops talking while each receive event empties the input, as the reply
// handler does: a byte that arrives between an event's posting and its handling is cleared away
// under a pending read notification, whose read then finds nothing. That is no lost device.
TEST_F(QSerialCommPortTest, ClearingTheInputUnderAStreamOfBytesKeepsThePortOpen) {
    ASSERT_TRUE(Open());
    ASSERT_TRUE(port.SetRThreshold(1));
    int received = 0;
    port.SetOnComm([&] {
        events.push_back(port.CommEvent());
        if (port.CommEvent() == kCommEventReceive) {
            ++received;
            port.Input();
            port.SetInBufferCount(0);
        }
    });
    const auto until = std::chrono::steady_clock::now() + 2s;
    std::uint8_t next = 0;
    while (std::chrono::steady_clock::now() < until && port.PortOpen()) {
        pty.Write({next++});
        // The byte waits in the device while the event loop is busy elsewhere.
        std::this_thread::sleep_for(1ms);
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(port.PortOpen()) << port.LastError();
    EXPECT_EQ(std::count(events.begin(), events.end(), kCommEventLineLost), 0);
    EXPECT_GT(received, 10);

    // And the port still reads: a full frame raises its event.
    port.SetRThreshold(25);
    events.clear();
    pty.Write(Bytes(25, 1));
    ASSERT_TRUE(WaitFor([&] { return !events.empty(); }));
    EXPECT_EQ(events.front(), kCommEventReceive);
}

} // namespace
