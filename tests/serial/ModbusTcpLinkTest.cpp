// CommPort on a MODBUS TCP gateway: the real QSerialCommPort on modbus-tcp://127.0.0.1:PORT and a
// line session on it, the test's QTcpServer playing a gateway that answers each request as the
// case scripts it: well, late, for another unit, with broken lengths, garbage, too much, nothing.

#include "EnvVar.h"
#include "EventLoop.h"

#include "commission/QtLineTimer.h"
#include "exchange/LineSession.h"
#include "exchange/Sensor.h"
#include "exchange/Vocabulary.h"
#include "serial/QSerialCommPort.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The ten registers' PDU as a read reply carries them: 03, byte count 20, then the registers
// (illuminance 12345 first).
const Bytes kRegistersPdu{0x03, 0x14, 0x30, 0x39, 0x04, 0xD2, 0x27, 0x10, 0x00, 0x00, 0x00,
                          0x00, 0x03, 0x20, 0x0F, 0xA0, 0x00, 0x00, 0x75, 0x30, 0x00, 0x01};

Bytes Adu(std::uint16_t transaction, std::uint16_t protocol, std::uint16_t length,
          std::uint8_t unit, const Bytes& pdu) {
    Bytes adu{static_cast<std::uint8_t>(transaction >> 8),
              static_cast<std::uint8_t>(transaction & 0xFF),
              static_cast<std::uint8_t>(protocol >> 8),
              static_cast<std::uint8_t>(protocol & 0xFF),
              static_cast<std::uint8_t>(length >> 8),
              static_cast<std::uint8_t>(length & 0xFF),
              unit};
    adu.insert(adu.end(), pdu.begin(), pdu.end());
    return adu;
}

// A reply as a well-behaved gateway frames it.
Bytes Reply(std::uint16_t transaction, std::uint8_t unit, const Bytes& pdu) {
    return Adu(transaction, 0, static_cast<std::uint16_t>(pdu.size() + 1), unit, pdu);
}

// What the gateway does with a request: the pieces it sends back (each a TCP segment of its
// own), and whether it then resets the connection.
struct Script {
    std::vector<Bytes> pieces;
    bool resetAfter = false;
};
using Answer = std::function<Script(std::uint16_t transaction, const Bytes& request)>;

class Gateway {
public:
    Gateway() {
        if (!m_server.listen(QHostAddress::LocalHost, 0))
            throw std::runtime_error("cannot listen");
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* peer = m_server.nextPendingConnection()) {
                peer->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                QObject::connect(peer, &QTcpSocket::readyRead, peer, [this, peer] {
                    const QByteArray more = peer->readAll();
                    m_in.insert(m_in.end(), more.begin(), more.end());
                    Serve(peer);
                });
            }
        });
    }

    std::string Device() const {
        return "modbus-tcp://127.0.0.1:" + std::to_string(m_server.serverPort());
    }

    Answer answer;
    std::vector<Bytes> requests; // as they came, whole

private:
    void Serve(QTcpSocket* peer) {
        while (m_in.size() >= 6 && m_in.size() >= 6u + (m_in[4] << 8 | m_in[5])) {
            const std::size_t length = 6u + (m_in[4] << 8 | m_in[5]);
            Bytes request(m_in.begin(), m_in.begin() + static_cast<long>(length));
            m_in.erase(m_in.begin(), m_in.begin() + static_cast<long>(length));
            requests.push_back(request);
            const auto transaction = static_cast<std::uint16_t>(request[0] << 8 | request[1]);
            const Script script = answer ? answer(transaction, request) : Script{};
            for (const Bytes& piece : script.pieces) {
                peer->write(reinterpret_cast<const char*>(piece.data()),
                            static_cast<qint64>(piece.size()));
                peer->flush();
                peer->waitForBytesWritten(100);
            }
            if (script.resetAfter)
                peer->abort();
        }
    }

    QTcpServer m_server;
    Bytes m_in;
};

class ModbusTcpLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        QObject::connect(&timer, &QtLineTimer::Wake, &timer, [this] { session.LineFree(); });
        comm.SetOnComm([this] { session.OnComm(); });
        // A fixed allowance: the cases that get no reply end after it, whatever the machine.
        session.SetReplyTimeout(300ms);
        session.SetObserver([this](const LineEvent& event) {
            if (event.kind == LineEvent::Kind::Frame)
                frames.push_back(event.frame->bytes);
        });
    }

    ::testing::AssertionResult Open() {
        if (!session.Open(1, 9600))
            return ::testing::AssertionFailure() << comm.LastError();
        return ::testing::AssertionSuccess();
    }

    // One request, waited for to its end.
    ExchangeResult Exchange(Transaction transaction) {
        std::optional<ExchangeResult> result;
        session.Submit(std::move(transaction), [&](const ExchangeResult& r) { result = r; });
        if (!WaitFor([&] { return result.has_value(); }, 10s))
            ADD_FAILURE() << "the request never ended";
        return result.value_or(ExchangeResult{});
    }

    Transaction Poll(std::uint8_t address = 1) {
        return PollRequest(PortOf(comm), address, kReadHoldingRegisters, 0, 10,
                           PollFraming::Sensor);
    }

    Gateway gateway;
    EnvVar device{"PX95R72_COM1", gateway.Device()};
    QSerialCommPort comm;
    QtLineTimer timer;
    LineSession session{comm, timer};
    std::vector<Bytes> frames;
};

// The poll goes out as a MODBUS TCP request: a new transaction identifier each time, protocol 0,
// the length of unit and PDU, the sensor's address as the unit, the PDU of the RTU frame and
// nothing of its CRC or its ninth byte. The reply, framed by its length over two segments, is
// taken and decoded as on the serial line.
TEST_F(ModbusTcpLinkTest, PollGoesOutWithMbapHeaderAndItsReplyIsDecoded) {
    gateway.answer = [](std::uint16_t transaction, const Bytes&) {
        const Bytes reply = Reply(transaction, 7, kRegistersPdu);
        return Script{
            {Bytes(reply.begin(), reply.begin() + 5), Bytes(reply.begin() + 5, reply.end())}};
    };
    ASSERT_TRUE(Open());
    for (int i = 0; i < 2; ++i) {
        const ExchangeResult result = Exchange(Poll(7));
        ASSERT_EQ(result.end, ExchangeEnd::Answered) << comm.LastError();
        ASSERT_TRUE(result.measurement);
        EXPECT_EQ(result.measurement->address, 7);
        EXPECT_EQ(result.measurement->Register(0), 12345);
    }
    ASSERT_EQ(gateway.requests.size(), 2u);
    const Bytes first = gateway.requests[0];
    EXPECT_EQ(first, (Bytes{first[0], first[1], 0x00, 0x00, 0x00, 0x06, 0x07, 0x03, 0x00, 0x00,
                            0x00, 0x0A}));
    const auto id = [](const Bytes& adu) { return adu[0] << 8 | adu[1]; };
    EXPECT_NE(id(gateway.requests[0]), id(gateway.requests[1]));
}

// Bad input from the network: each ends with a clear verdict within the allowance, never a value
// taken from a reply that does not answer the request.
struct BadReply {
    const char* name;
    std::function<Script(std::uint16_t transaction)> script;
    ExchangeEnd end;
};

class ModbusTcpBadReplyTest : public ModbusTcpLinkTest,
                              public ::testing::WithParamInterface<BadReply> {};

TEST_P(ModbusTcpBadReplyTest, EndsWithAVerdictAndNoValue) {
    const BadReply& bad = GetParam();
    gateway.answer = [&](std::uint16_t transaction, const Bytes&) {
        return bad.script(transaction);
    };
    ASSERT_TRUE(Open());
    const ExchangeResult result = Exchange(Poll());
    EXPECT_EQ(result.end, bad.end) << bad.name << ": " << comm.LastError();
    EXPECT_FALSE(result.measurement) << bad.name;
}

INSTANTIATE_TEST_SUITE_P(
    Network, ModbusTcpBadReplyTest,
    ::testing::Values(
        BadReply{"an earlier transaction's reply, and nothing else",
                 [](std::uint16_t t) {
                     return Script{{Reply(static_cast<std::uint16_t>(t - 1), 1, kRegistersPdu)}};
                 },
                 ExchangeEnd::Rejected},
        BadReply{"length field 0",
                 [](std::uint16_t t) { return Script{{Adu(t, 0, 0, 1, kRegistersPdu)}}; },
                 ExchangeEnd::Rejected},
        BadReply{"length field 65535",
                 [](std::uint16_t t) { return Script{{Adu(t, 0, 65535, 1, kRegistersPdu)}}; },
                 ExchangeEnd::Rejected},
        BadReply{"length beyond 254",
                 [](std::uint16_t t) { return Script{{Adu(t, 0, 255, 1, kRegistersPdu)}}; },
                 ExchangeEnd::Rejected},
        BadReply{"length short of its PDU",
                 [](std::uint16_t t) { return Script{{Adu(t, 0, 5, 1, kRegistersPdu)}}; },
                 ExchangeEnd::Rejected},
        BadReply{"another protocol",
                 [](std::uint16_t t) { return Script{{Adu(t, 1, 22, 1, kRegistersPdu)}}; },
                 ExchangeEnd::Rejected},
        BadReply{"another unit",
                 [](std::uint16_t t) { return Script{{Reply(t, 2, kRegistersPdu)}}; },
                 ExchangeEnd::Rejected},
        BadReply{"another function",
                 [](std::uint16_t t) {
                     Bytes pdu = kRegistersPdu;
                     pdu[0] = 0x04;
                     return Script{{Reply(t, 1, pdu)}};
                 },
                 ExchangeEnd::Rejected},
        BadReply{"garbage",
                 [](std::uint16_t) {
                     return Script{{Bytes{0x47, 0x45, 0x54, 0x20, 0x2F, 0x20, 0x48, 0x54, 0x54}}};
                 },
                 ExchangeEnd::Rejected},
        BadReply{"the gateway's 0B",
                 [](std::uint16_t t) {
                     return Script{{Reply(t, 1, {0x83, 0x0B})}};
                 },
                 ExchangeEnd::Refused},
        BadReply{"accepted and never answered", [](std::uint16_t) { return Script{}; },
                 ExchangeEnd::TimedOut},
        BadReply{"reset in the middle of the reply",
                 [](std::uint16_t t) {
                     const Bytes reply = Reply(t, 1, kRegistersPdu);
                     return Script{{Bytes(reply.begin(), reply.begin() + 10)}, true};
                 },
                 ExchangeEnd::LineLost}),
    [](const ::testing::TestParamInfo<BadReply>& info) {
        std::string name;
        for (const char* c = info.param.name; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

// The gateway's 0B is named as the gateway's, not the sensor's.
TEST_F(ModbusTcpLinkTest, GatewayExceptionIsNamed) {
    gateway.answer = [](std::uint16_t t, const Bytes&) {
        return Script{{Reply(t, 1, {0x83, 0x0B})}};
    };
    ASSERT_TRUE(Open());
    const ExchangeResult result = Exchange(Poll());
    ASSERT_EQ(result.end, ExchangeEnd::Refused);
    EXPECT_EQ(result.check.exceptionCode, 0x0B);
    EXPECT_NE(
        ExchangeReason(result, Language::English).find("gateway target device failed to respond"),
        std::string::npos);
}

// A late reply (an earlier transaction's) that comes just before the reply asked for is refused
// and the reply is taken; a server that answers too much (the reply twice, then junk) has its
// reply taken once and the rest refused, and the next request is answered as it should be.
TEST_F(ModbusTcpLinkTest, LateCopiesAndExtraBytesAreNeverTaken) {
    gateway.answer = [](std::uint16_t t, const Bytes&) {
        const Bytes late = Reply(static_cast<std::uint16_t>(t - 1), 1, kRegistersPdu);
        Bytes other = kRegistersPdu;
        other[2] = 0x00; // illuminance 57 instead of 12345
        const Bytes stale = Reply(static_cast<std::uint16_t>(t - 1), 1, other);
        const Bytes reply = Reply(t, 1, kRegistersPdu);
        return Script{{stale, reply, reply, Bytes{0xDE, 0xAD}}};
    };
    ASSERT_TRUE(Open());
    for (int i = 0; i < 3; ++i) {
        frames.clear();
        const ExchangeResult result = Exchange(Poll());
        ASSERT_EQ(result.end, ExchangeEnd::Answered) << comm.LastError();
        EXPECT_EQ(result.measurement->Register(0), 12345);
    }
    // What was refused says why, though the line never takes it.
    EXPECT_NE(comm.LastError().find("MODBUS TCP reply refused"), std::string::npos)
        << comm.LastError();
}

// The address read goes to unit 250: a gateway that names the unit that answered tells the
// sensor's address; one that names 250 itself says nothing of it, and is refused.
TEST_F(ModbusTcpLinkTest, AddressReadTakesOnlyAReplyNamingTheSensor) {
    std::uint8_t answering = 9;
    gateway.answer = [&](std::uint16_t t, const Bytes&) {
        return Script{{Reply(t, answering, {0x03, 0x02, 0x30, 0x39})}};
    };
    ASSERT_TRUE(Open());
    ExchangeResult result = Exchange(AddressReadRequest(PortOf(comm)));
    ASSERT_EQ(result.end, ExchangeEnd::Answered) << comm.LastError();
    EXPECT_EQ(result.reply.at(0), 9);
    EXPECT_EQ(gateway.requests.back().at(6), 250);

    answering = 250;
    result = Exchange(AddressReadRequest(PortOf(comm)));
    EXPECT_EQ(result.end, ExchangeEnd::Rejected);
    EXPECT_NE(comm.LastError().find("does not tell the sensor's address"), std::string::npos)
        << comm.LastError();
}

} // namespace
