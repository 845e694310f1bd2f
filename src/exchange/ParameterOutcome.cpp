/*
 * Turns the exchanges of one parameter write into a fate: WriteOutcome reads the echo, then the
 * optional read-back, and NotWritten records a parameter never written. EndsTheRun and WithFate
 * then judge and filter those outcomes.
 */
#include "exchange/ParameterOutcome.h"

#include <utility>

bool PortGone(const ExchangeResult& result) {
    return result.end == ExchangeEnd::NotSent || result.end == ExchangeEnd::LineLost;
}

bool ParameterOutcome::EndsTheRun() const {
    switch (fate) {
    case ParameterFate::Unconfirmed:
    case ParameterFate::Unverified:
    // Only an unconfirmed, unverified or unsent fate can stop the run, and only when the exchange
    // timed out, was not sent or lost the line.
    case ParameterFate::NotSent: return exchange.end == ExchangeEnd::TimedOut || PortGone(exchange);
    default: return false;
    }
}

ParameterOutcome WriteOutcome(const SensorRegister& parameter, std::string value,
                              std::uint16_t word, const ExchangeResult& echo,
                              const ExchangeResult* readBack) {
    ParameterOutcome outcome;
    outcome.parameter = &parameter;
    outcome.value = std::move(value);
    outcome.exchange = echo;
    switch (echo.end) {
    case ExchangeEnd::Answered: break;
    case ExchangeEnd::Refused: outcome.fate = ParameterFate::Refused; return outcome;
    // The request left: the sensor may have carried it out and its echo been lost or garbled.
    case ExchangeEnd::Rejected:
    case ExchangeEnd::TimedOut:
    case ExchangeEnd::LineLost: outcome.fate = ParameterFate::Unconfirmed; return outcome;
    case ExchangeEnd::NotSent: outcome.fate = ParameterFate::NotSent; return outcome;
    }
    // A read-back that is missing, unanswered or carries no register leaves the write unverified;
    // a failed read-back still replaces the echo as the exchange.
    if (readBack == nullptr || readBack->end != ExchangeEnd::Answered || !readBack->measurement ||
        readBack->measurement->registers.empty()) {
        outcome.fate = ParameterFate::Unverified;
        if (readBack != nullptr)
            outcome.exchange = *readBack;
        return outcome;
    }
    outcome.exchange = *readBack;
    // The read-back's first register is compared with the word written: equal means applied,
    // otherwise the sensor reads another value.
    outcome.held = readBack->measurement->registers.front();
    outcome.fate = outcome.held == word ? ParameterFate::Applied : ParameterFate::ReadsOther;
    return outcome;
}

ParameterOutcome NotWritten(const SensorRegister& parameter, std::string value, ParameterFate fate,
                            const ExchangeResult& after) {
    ParameterOutcome outcome;
    outcome.parameter = &parameter;
    outcome.value = std::move(value);
    outcome.fate = fate;
    outcome.exchange = after;
    return outcome;
}

std::vector<const ParameterOutcome*> WithFate(const std::vector<ParameterOutcome>& outcomes,
                                              ParameterFate fate) {
    std::vector<const ParameterOutcome*> found;
    // Pointers into `outcomes`: they dangle once that vector is destroyed or reallocated.
    for (const ParameterOutcome& outcome : outcomes)
        if (outcome.fate == fate)
            found.push_back(&outcome);
    return found;
}
