// The bus scan on a simulated line: a sensor of unknown rate and address is found by the address
// read, several sensors by polling every address, and garbage where they answer together is never
// taken for a sensor.

#include "commission/BusScan.h"
#include "FakeComm.h"
#include "FakeView.h"
#include "HexBytes.h"
#include "rtu/Crc16.h"
#include "rtu/LineTiming.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Registers = std::array<std::uint16_t, 10>;

void AppendCrc(Bytes& frame) {
    const CrcResult crc = Crc16(frame, frame.size() - 1);
    frame.push_back(static_cast<std::uint8_t>(crc.HiByte));
    frame.push_back(crc.LoByte);
}

// Sensors on one line, each at its rate and address, answering reads as the sensor does. Several
// that answer one request together leave the AND of their replies on the line.
struct FakeBus {
    struct Sensor {
        int baud;
        std::uint8_t address;
        Registers registers{12345, 466, 10000, 0, 20000, 813, 4065, 0, 30000, 1};
        bool lateOnce = false; // its first reply to its own address comes during the next request
        bool answersAddressRead = true; // a standard slave answers its own address only
    };
    std::vector<Sensor> sensors;
    std::optional<Bytes> late;

    Bytes Answer(const Bytes& request, int baud) {
        if (request.size() < 8 || request[1] != 3)
            return {};
        const std::uint8_t to = request[0];
        const int first = request[2] << 8 | request[3];
        const int count = request[4] << 8 | request[5];
        std::vector<Bytes> replies;
        for (Sensor& sensor : sensors) {
            if (sensor.baud != baud ||
                (to != sensor.address && (to != 250 || !sensor.answersAddressRead)))
                continue;
            Bytes reply{sensor.address, 3, static_cast<std::uint8_t>(2 * count)};
            for (int r = first; r < first + count && r < 10; ++r) {
                reply.push_back(static_cast<std::uint8_t>(sensor.registers[r] >> 8));
                reply.push_back(static_cast<std::uint8_t>(sensor.registers[r] & 0xFF));
            }
            AppendCrc(reply);
            if (sensor.lateOnce && to == sensor.address) {
                sensor.lateOnce = false;
                late = reply;
                continue;
            }
            replies.push_back(reply);
        }
        if (replies.empty())
            return {};
        Bytes line = replies.front();
        for (const Bytes& other : replies)
            for (std::size_t i = 0; i < line.size() && i < other.size(); ++i)
                line[i] &= other[i];
        return line;
    }
};

int BaudOf(const CommControl& comm) { return std::stoi(comm.Settings()); }

class BusScanTest : public ::testing::Test {
protected:
    BusScanTest() {
        scan.onFound = [this](const ScanFind& find) { found.push_back(find); };
        scan.onCrowd = [this](const ScanCrowd& crowd) { crowds.push_back(crowd); };
        scan.onProgress = [this](const ScanProgress& p) { progress.push_back(p); };
        scan.onEnd = [this](ScanStop s, const std::string& why) {
            stop = s;
            reason = why;
        };
    }

    // Runs the scan to its end: every request sent is answered by the bus a few milliseconds
    // later, and the clock jumps to each wake-up of the line.
    void Run(BusScan::Options options = {}) {
        comm.SetOnComm([this] { session.OnComm(); });
        scan.Start(std::move(options));
        std::size_t answered = 0;
        for (int step = 0; scan.Running() && step < 100000; ++step) {
            if (answered < comm.sent.size()) {
                const Bytes request = comm.sent[answered++];
                bauds.push_back(BaudOf(comm));
                timer.Advance(5ms);
                // A reply held back from the request before comes now, in place of this one's.
                const std::optional<Bytes> heardLate = std::exchange(late, std::nullopt);
                Bytes reply = bus.Answer(request, BaudOf(comm));
                late = std::exchange(bus.late, std::nullopt);
                if (heardLate)
                    reply = *heardLate;
                if (!reply.empty()) {
                    comm.Deliver(reply);
                    comm.EndFrame();
                }
                continue;
            }
            ASSERT_TRUE(timer.wake) << "the scan neither sends nor waits";
            timer.now = std::max(timer.now, *timer.wake);
            timer.wake.reset();
            session.LineFree();
        }
        ASSERT_FALSE(scan.Running());
    }

    std::vector<std::uint8_t> Addressed() const {
        std::vector<std::uint8_t> to;
        for (const Bytes& frame : comm.sent)
            to.push_back(frame[0]);
        return to;
    }

    FakeBus bus;
    std::optional<Bytes> late;
    FakeComm comm;
    FakeLineTimer timer;
    LineSession session{comm, timer};
    BusScan scan{session, 4};
    std::vector<ScanFind> found;
    std::vector<ScanCrowd> crowds;
    std::vector<ScanProgress> progress;
    std::vector<int> bauds;
    std::optional<ScanStop> stop;
    std::string reason;
};

TEST_F(BusScanTest, FindsALoneSensorByTheAddressReadAtEachRate) {
    bus.sensors.push_back({19200, 17});
    const auto start = timer.now;
    Run();

    EXPECT_EQ(stop, ScanStop::Finished);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].baud, 19200);
    EXPECT_EQ(found[0].address, 17);
    ASSERT_TRUE(found[0].measurement && found[0].measurement->illuminance);
    EXPECT_EQ(found[0].measurement->illuminance->text, "1234.5");
    EXPECT_TRUE(crowds.empty());
    // The address read at each rate on the chosen port, then the sensor's ten registers.
    EXPECT_EQ(bauds, (std::vector<int>{2400, 4800, 9600, 19200, 19200}));
    EXPECT_EQ(Addressed(), (std::vector<std::uint8_t>{250, 250, 250, 250, 17}));
    EXPECT_EQ(comm.sent.back(), Hex("11 03 00 00 00 0A C7 5D"));
    EXPECT_EQ(comm.CommPort(), 4);
    EXPECT_FALSE(comm.PortOpen()) << "closed at the end";
    // Three silent rates at 100 ms each beyond the bytes' time on the wire, and little more.
    EXPECT_LT(timer.now - start, 750ms);
    EXPECT_EQ(progress.back().done, progress.back().total);
    EXPECT_EQ(progress.back().total, 4);
}

TEST_F(BusScanTest, PollsEveryAddressAndReportsTheCollisionAt250AsACrowd) {
    bus.sensors.push_back({9600, 3});
    bus.sensors.push_back({9600, 200});
    bus.sensors[1].registers[0] = 500;
    BusScan::Options options;
    options.bauds = {9600};
    options.everyAddress = true;
    Run(options);

    EXPECT_EQ(stop, ScanStop::Finished);
    ASSERT_EQ(crowds.size(), 1u);
    EXPECT_EQ(crowds[0].baud, 9600);
    EXPECT_FALSE(crowds[0].address) << "at the address read";
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].address, 3);
    EXPECT_EQ(found[1].address, 200);
    EXPECT_EQ(found[1].measurement->illuminance->text, "50");
    // The address read, a one-register probe of 1 to 249, and each answer's ten registers.
    std::vector<std::uint8_t> expected{250};
    for (int a = 1; a <= 249; ++a) {
        expected.push_back(static_cast<std::uint8_t>(a));
        if (a == 3 || a == 200)
            expected.push_back(static_cast<std::uint8_t>(a));
    }
    EXPECT_EQ(Addressed(), expected);
    EXPECT_EQ(comm.sent[1], Hex("01 03 00 00 00 01 84 0A")) << "the standard 8-byte read";
    EXPECT_EQ(progress.back().done, 250);
    EXPECT_EQ(progress.back().total, 250);
}

// A sensor that answers its probe late is heard during the next probe, as a frame from another
// address: it is asked again before the rate is left, and found.
TEST_F(BusScanTest, ASensorHeardLateIsAskedAgain) {
    bus.sensors.push_back({9600, 7});
    bus.sensors.push_back({9600, 40});
    bus.sensors[1].lateOnce = true;
    BusScan::Options options;
    options.bauds = {9600};
    options.everyAddress = true;
    Run(options);

    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].address, 7);
    EXPECT_EQ(found[1].address, 40);
    ASSERT_EQ(crowds.size(), 1u) << "only at the address read";
    const std::vector<std::uint8_t> to = Addressed();
    const auto probe41 = std::find(to.begin(), to.end(), 41);
    ASSERT_NE(probe41, to.end());
    EXPECT_EQ(*(probe41 + 1), 40) << "asked again right after the probe it was heard in";
}

// A standard slave that heard a probe for another address takes the next frame for that device's
// reply: after a probe nobody answered, the next waits until such a slave has stopped waiting.
// After an answer the line goes on at once.
// A software slave on a virtual line answers sooner than a wire could carry its reply: after the
// silent address read, the probe's reply is set aside as a late reply to it. The device it names
// is asked again, and found.
TEST_F(BusScanTest, AReplyTooSoonForTheWireIsAskedAgain) {
    FakeBus::Sensor slave{9600, 1};
    slave.answersAddressRead = false;
    bus.sensors.push_back(slave);
    BusScan::Options options;
    options.bauds = {9600};
    options.everyAddress = true;
    Run(options);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].address, 1);
    ASSERT_TRUE(found[0].measurement);
    // The probe of address 1, then its poll of ten registers.
    const std::vector<std::uint8_t> to = Addressed();
    ASSERT_GE(to.size(), 3u);
    EXPECT_EQ((std::vector<std::uint8_t>{to[0], to[1], to[2]}),
              (std::vector<std::uint8_t>{250, 1, 1}));
}

TEST_F(BusScanTest, TheLineRestsAfterASilentProbe) {
    bus.sensors.push_back({9600, 3});
    std::vector<std::chrono::steady_clock::time_point> sentAt;
    comm.onOutput = [&] { sentAt.push_back(timer.now); };
    BusScan::Options options;
    options.bauds = {9600};
    options.everyAddress = true;
    Run(options);

    ASSERT_EQ(found.size(), 1u);
    const std::vector<std::uint8_t> to = Addressed();
    ASSERT_GE(to.size(), 7u);
    // 250 (answered by 3), its ten registers, then probes 1, 2, 4 (3 is known), 5 ...
    EXPECT_EQ(to[2], 1);
    EXPECT_EQ(to[3], 2);
    EXPECT_EQ(to[4], 4);
    EXPECT_LT(sentAt[2] - sentAt[1], 100ms) << "after an answer";
    for (std::size_t i = 3; i < 6; ++i)
        EXPECT_GE(sentAt[i] - sentAt[i - 1], CharacterTime(9600, 8) + kStandardSlaveReplyWait)
            << "probe of " << int(to[i]);
}

TEST_F(BusScanTest, ASilentLineFindsNothing) {
    Run();
    EXPECT_EQ(stop, ScanStop::Finished);
    EXPECT_TRUE(found.empty());
    EXPECT_TRUE(crowds.empty());
    EXPECT_EQ(comm.sent.size(), 4u);
}

TEST_F(BusScanTest, CancelStopsAfterTheRequestUnderWay) {
    bus.sensors.push_back({19200, 17});
    scan.onProgress = [this](const ScanProgress& p) {
        if (p.baud == 4800)
            scan.Cancel();
    };
    Run();
    EXPECT_EQ(stop, ScanStop::Cancelled);
    EXPECT_EQ(bauds, (std::vector<int>{2400, 4800}));
    EXPECT_TRUE(found.empty());
}

TEST_F(BusScanTest, APortThatDoesNotOpenEndsTheScanWithTheReason) {
    comm.openFails = true;
    Run();
    EXPECT_EQ(stop, ScanStop::PortFailed);
    EXPECT_EQ(reason, "cannot open");
    EXPECT_TRUE(comm.sent.empty());
}

} // namespace
