/*
 * Checks how device strings are read as network addresses, through ParseTcpAddress and the scheme
 * tests IsTcpDevice and IsModbusTcpDevice. One table-driven test runs every case through the
 * parser. Each case gives the string, the host expected (or none when the string must be refused),
 * the port and the framing. The scheme tests are checked on their own, because they accept strings
 * the parser refuses.
 */
#include "serial/TcpAddress.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// One device string and what the parser should make of it. The port and framing are compared only
// when host holds a value.
struct AddressCase {
    const char* device;
    std::optional<std::string> host; // nullopt: not an address
    std::uint16_t port;
    // Defaults to Rtu, so only the modbus-tcp cases need to name Mbap.
    TcpFraming framing = TcpFraming::Rtu;
};

class TcpAddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(TcpAddressTest, ReadsHostAndPort) {
    const AddressCase& c = GetParam();
    const auto address = ParseTcpAddress(c.device);
    // This is checked first so that a mismatch fails the case before address or c.host is
    // dereferenced.
    ASSERT_EQ(address.has_value(), c.host.has_value()) << c.device;
    if (address) {
        EXPECT_EQ(address->host, *c.host);
        EXPECT_EQ(address->port, c.port);
        EXPECT_EQ(address->framing, c.framing) << c.device;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TcpAddressTest,
    ::testing::Values(AddressCase{"tcp://192.168.1.50:4001", "192.168.1.50", 4001},
                      AddressCase{"TCP://moxa-line3.local:502", "moxa-line3.local", 502},
                      AddressCase{"tcp://[fe80::1]:65535", "fe80::1", 65535},
                      AddressCase{"Tcp://[FE80::1]:502", "FE80::1", 502},
                      AddressCase{"tcp://127.0.0.1:1", "127.0.0.1", 1},
                      AddressCase{"tcp://192.168.1.50", std::nullopt, 0},
                      AddressCase{"tcp://192.168.1.50:", std::nullopt, 0},
                      AddressCase{"tcp://:4001", std::nullopt, 0},
                      AddressCase{"tcp://192.168.1.50:0", std::nullopt, 0},
                      AddressCase{"tcp://192.168.1.50:65536", std::nullopt, 0},
                      AddressCase{"tcp://192.168.1.50:+4001", std::nullopt, 0},
                      AddressCase{"tcp://192.168.1.50: 4001", std::nullopt, 0},
                      AddressCase{"tcp://192.168.1.50:4001/", std::nullopt, 0},
                      AddressCase{"tcp://fe80::1:502", std::nullopt, 0},
                      AddressCase{"tcp://[fe80::1]502", std::nullopt, 0},
                      AddressCase{"tcp://[fe80::1]", std::nullopt, 0},
                      AddressCase{"tcp://[moxa]:502", std::nullopt, 0},
                      AddressCase{"tcp://user@host:502", std::nullopt, 0},
                      AddressCase{"udp://192.168.1.50:4001", std::nullopt, 0},
                      AddressCase{"/dev/ttyUSB0", std::nullopt, 0},
                      // A MODBUS TCP gateway listens on 502 unless told otherwise.
                      AddressCase{"modbus-tcp://192.168.1.60", "192.168.1.60", 502,
                                  TcpFraming::Mbap},
                      AddressCase{"MODBUS-TCP://gw.local:1502", "gw.local", 1502, TcpFraming::Mbap},
                      AddressCase{"modbus-tcp://[fe80::1]", "fe80::1", 502, TcpFraming::Mbap},
                      AddressCase{"modbus-tcp://[fe80::1]:5020", "fe80::1", 5020, TcpFraming::Mbap},
                      AddressCase{"modbus-tcp://fe80::1", std::nullopt, 0},
                      AddressCase{"modbus-tcp://gw:0", std::nullopt, 0},
                      AddressCase{"modbus-tcp://gw:65536", std::nullopt, 0},
                      AddressCase{"modbus-tcp://", std::nullopt, 0},
                      AddressCase{"modbus-tcp://gw/unit/1", std::nullopt, 0},
                      AddressCase{"modbus-udp://gw", std::nullopt, 0}));

// Only the scheme is looked at, compared without regard to case. "tcp:/host:1" lacks the second
// slash, and "/dev/tcp/..." is a path.
TEST(TcpDevice, IsRecognisedByItsSchemeAlone) {
    EXPECT_TRUE(IsTcpDevice("tcp://192.168.1.50:4001"));
    EXPECT_TRUE(IsTcpDevice("Tcp://nonsense"));
    EXPECT_FALSE(IsTcpDevice("/dev/tcp/192.168.1.50/4001"));
    EXPECT_FALSE(IsTcpDevice("tcp:/host:1"));
    EXPECT_FALSE(IsTcpDevice(""));
    // A gateway is a TCP link too (never a file, connected to again), and told apart.
    EXPECT_TRUE(IsTcpDevice("modbus-tcp://gw"));
    // Port 99999 would fail parsing, but the scheme alone still marks it a gateway.
    EXPECT_TRUE(IsModbusTcpDevice("Modbus-Tcp://gw:99999"));
    EXPECT_FALSE(IsModbusTcpDevice("tcp://gw:502"));
    EXPECT_FALSE(IsModbusTcpDevice("/dev/modbus-tcp"));
}

} // namespace
