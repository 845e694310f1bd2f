#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Faults for tests of the tool. Replies are numbered 1, 2, 3, ... in the order the model produces
// them (silence is not a reply); "every N" means replies N, 2N, 3N, ... (N = 1: every reply).
struct FaultOptions {
    unsigned dropEvery = 0;    // --drop N: send nothing instead of the reply
    unsigned corruptEvery = 0; // --corrupt-crc N: flip the bits of the reply's last CRC byte
    std::optional<std::uint8_t> exceptionCode; // --exception CODE: answer with this exception
    unsigned exceptionEvery = 1;               // --exception-every N
    std::chrono::milliseconds splitPause{0};   // --split MS: pieces with this pause between them
    unsigned splitPieces = 2;                  // --split-pieces K
    std::chrono::milliseconds delay{0};        // --delay MS: before every reply
    std::optional<unsigned> hangupAfter;       // --hangup-after N: the reply after the Nth hangs up
};

// One piece of a reply on the line, sent after `pause`: for the first piece the pause counts
// from the moment the reply may begin, for the others from the end of the previous piece.
struct ReplyPiece {
    std::chrono::microseconds pause{0};
    std::vector<std::uint8_t> bytes;
};

struct ShapedReply {
    enum class Action { Send, Drop, Hangup };
    Action action = Action::Send;
    std::vector<ReplyPiece> pieces; // for Send
    std::string note;               // the faults applied, for the log ("" when none)
};

class FaultInjector {
public:
    explicit FaultInjector(FaultOptions options = {}) : m_options(options) {}

    // Turns the model's reply into what goes on the line, counting it.
    ShapedReply Shape(std::vector<std::uint8_t> reply);
    unsigned RepliesSeen() const { return m_count; }

private:
    static bool Hits(unsigned every, unsigned n) { return every != 0 && n % every == 0; }

    FaultOptions m_options;
    unsigned m_count = 0;
};
