// Measures how long the line must stay quiet before each peer frames a poll of its own address
// right after
//   - a request for another address (what a bus scan sends to all but one address),
//   - a poll followed by a stray 00 (a frame one byte too long),
//   - half a poll (a frame cut short),
//   - the address read at 250.
// Each trial starts a fresh peer, checks that it answers a first poll, sends the disturbance,
// waits until the line has been quiet for the gap (after the disturbance's reply, when it draws
// one), then polls and prints whether the poll was answered, with what the peer logged. Not a
// test: the figures are the libraries' behaviour, for choosing the tool's timing.
//
//   px_peer_quiet_time [--baud RATE] [--gaps MS,MS,...]

#include "PeerLine.h"

#include <cstdio>
#include <cstring>
#include <sstream>
#include <thread>

namespace {

const Bytes kPoll = Hex("01 03 00 00 00 0A C5 CD");
constexpr std::size_t kPollReply = 25;

struct Disturbance {
    const char* name;
    Bytes bytes;
    std::size_t reply; // the bytes it draws from the peer
};

// One trial; the peer's log lines after its first poll, or why there is no figure.
std::string Trial(PeerKind kind, int baud, const Disturbance& d, int gap, bool& answered) {
    answered = false;
    PeerLine peer(kind, {.baud = baud});
    if (!peer.Ready())
        return "the peer did not start: " + peer.LogText();
    TestPort port(peer.Device());
    port.SetSpeed(baud);
    peer.Line().WaitOpen(PacedLine::End::Tool, std::chrono::seconds(1));
    port.Write(kPoll);
    if (port.Read(kPollReply, std::chrono::seconds(1)).size() != kPollReply)
        return "no answer to the first poll: " + peer.LogText();
    const std::size_t before = peer.Log().size();

    const auto character = std::chrono::microseconds(10'000'000 / baud);
    port.Write(d.bytes);
    if (d.reply > 0) {
        if (port.Read(d.reply, std::chrono::seconds(1)).size() != d.reply)
            return "no answer to the disturbance: " + peer.LogText();
    } else {
        std::this_thread::sleep_for(character * d.bytes.size()); // its time on the wire
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(gap));
    port.Write(kPoll);
    answered = port.Read(kPollReply, std::chrono::milliseconds(1500)).size() == kPollReply;

    const auto log = peer.Log();
    std::string said;
    for (std::size_t i = before; i < log.size(); ++i)
        said += (said.empty() ? "" : " | ") + log[i];
    return said;
}

} // namespace

int main(int argc, char** argv) {
    int baud = 9600;
    std::vector<int> gaps{0, 50, 100, 200, 400, 480, 520, 1000};
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--baud") == 0) {
            baud = std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--gaps") == 0) {
            gaps.clear();
            std::istringstream in(argv[i + 1]);
            for (std::string gap; std::getline(in, gap, ',');)
                gaps.push_back(std::stoi(gap));
        }
    }
    const Disturbance disturbances[] = {
        {"a request for address 2", Hex("02 03 00 00 00 01 84 39"), 0},
        {"a poll and a stray 00 (gap after its reply)", Hex("01 03 00 00 00 0A C5 CD 00"),
         kPollReply},
        {"half a poll", Hex("01 03 00 00"), 0},
        {"the address read at 250 (gap after its reply)", Hex("FA 03 00 00 00 01 91 81"), 7},
    };
    for (PeerKind kind : {PeerKind::Libmodbus, PeerKind::Pymodbus}) {
        std::printf("%s at %d baud\n", PeerName(kind), baud);
        for (const Disturbance& d : disturbances) {
            std::printf("  after %s:\n", d.name);
            for (int gap : gaps) {
                bool answered = false;
                const std::string said = Trial(kind, baud, d, gap, answered);
                std::printf("    quiet %5d ms: poll %s  %s\n", gap,
                            answered ? "answered" : "LOST    ", said.c_str());
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
