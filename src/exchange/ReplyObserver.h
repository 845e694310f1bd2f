#pragma once

#include "exchange/Transaction.h"
#include "rtu/ReplyCheck.h"

#include <cstdint>
#include <span>

// Told what became of every frame received: code that makes requests of its own (the command
// line, the bus scan) needs to know why a request got no answer, which the window only shows in
// its log. Optional; the window has none.
class ReplyObserver {
public:
    virtual ~ReplyObserver() = default;
    // A frame measured against the transaction on the line, before it is applied: Good and
    // Exception end the transaction, every other verdict leaves it waiting.
    virtual void ReplyChecked(const Transaction& transaction, std::span<const std::uint8_t> reply,
                              const ReplyCheck& check) = 0;
    // A frame that came when no transaction was on the line: a reply after its transaction had
    // ended (a second copy, one too late), or bytes nobody asked for.
    virtual void FrameUnawaited(std::span<const std::uint8_t> bytes) = 0;
};
