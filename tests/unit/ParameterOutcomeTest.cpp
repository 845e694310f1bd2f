// What a parameter write came to, from its echo and its read-back: only a matching read-back is
// applied, a write whose echo was lost may have been taken, and a silence or a lost port ends the
// run for the parameters after it.

#include "exchange/ParameterOutcome.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

ExchangeResult Ended(ExchangeEnd end) {
    ExchangeResult result;
    result.end = end;
    return result;
}

ExchangeResult ReadBack(std::uint16_t value) {
    ExchangeResult result = Ended(ExchangeEnd::Answered);
    result.measurement = Measurement{};
    result.measurement->registers = {value};
    return result;
}

TEST(ParameterOutcome, TheEchoAndTheReadBackDecideTheFate) {
    constexpr std::uint16_t kWord = 25000;
    const struct {
        ExchangeEnd echo;
        std::optional<ExchangeResult> back;
        ParameterFate fate;
        bool endsTheRun;
    } cases[] = {
        {ExchangeEnd::Answered, ReadBack(kWord), ParameterFate::Applied, false},
        {ExchangeEnd::Answered, ReadBack(24999), ParameterFate::ReadsOther, false},
        {ExchangeEnd::Refused, std::nullopt, ParameterFate::Refused, false},
        // Sent, no echo that passed: the sensor may hold the value.
        {ExchangeEnd::Rejected, std::nullopt, ParameterFate::Unconfirmed, false},
        {ExchangeEnd::TimedOut, std::nullopt, ParameterFate::Unconfirmed, true},
        {ExchangeEnd::LineLost, std::nullopt, ParameterFate::Unconfirmed, true},
        {ExchangeEnd::NotSent, std::nullopt, ParameterFate::NotSent, true},
        // Echoed, not read back.
        {ExchangeEnd::Answered, Ended(ExchangeEnd::TimedOut), ParameterFate::Unverified, true},
        {ExchangeEnd::Answered, Ended(ExchangeEnd::Rejected), ParameterFate::Unverified, false},
        {ExchangeEnd::Answered, Ended(ExchangeEnd::Refused), ParameterFate::Unverified, false},
        {ExchangeEnd::Answered, Ended(ExchangeEnd::NotSent), ParameterFate::Unverified, true},
    };
    const SensorRegister& displayMax = *FindRegister("display-max");
    for (const auto& c : cases) {
        const ParameterOutcome outcome =
            WriteOutcome(displayMax, "25000", kWord, Ended(c.echo), c.back ? &*c.back : nullptr);
        SCOPED_TRACE(static_cast<int>(c.echo));
        SCOPED_TRACE(c.back ? static_cast<int>(c.back->end) : -1);
        EXPECT_EQ(outcome.fate, c.fate);
        EXPECT_EQ(outcome.EndsTheRun(), c.endsTheRun);
        EXPECT_EQ(outcome.parameter, &displayMax);
        EXPECT_EQ(outcome.value, "25000");
        // The exchange that decided it, whose reason the message gives.
        EXPECT_EQ(outcome.exchange.end, c.echo == ExchangeEnd::Answered ? c.back->end : c.echo);
    }
    EXPECT_EQ(
        WriteOutcome(displayMax, "25000", kWord, Ended(ExchangeEnd::Answered), &*cases[1].back)
            .held,
        24999);
}

} // namespace
