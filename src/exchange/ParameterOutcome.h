#pragma once

#include "exchange/LineSession.h"
#include "exchange/Sensor.h"

#include <cstdint>
#include <string>
#include <vector>

// What one parameter came to when several were written to a sensor in turn: the companion's
// profile apply and the window's 全部设置 each keep one per parameter they were given and say,
// in their own words, what the sensor was left holding. A write whose echo did not come may
// still have been carried out: that is said, never taken for a failure that changed nothing.
enum class ParameterFate {
    Applied,     // written, echoed, and read back equal
    AlreadySo,   // the sensor held the value already: not written
    Refused,     // the sensor answered the write with an exception: it did not take it
    Unconfirmed, // sent, but no echo passed its check: the sensor may hold it
    Unverified,  // echoed, but its read-back did not come or did not pass its check
    ReadsOther,  // echoed, but read back as another value
    BadValue,    // no value the parameter takes: not sent
    NotSent,     // not sent: the sensor had stopped answering, or the port had gone
};

struct ParameterOutcome {
    const SensorRegister* parameter = nullptr;
    std::string value; // as it was to be written: the profile's number, or the window's row
    ParameterFate fate = ParameterFate::NotSent;
    // What decided it: the echo (Refused, Unconfirmed), the read-back (Unverified), or for
    // NotSent the request after which nothing more went to this sensor.
    ExchangeResult exchange;
    std::uint16_t held = 0; // ReadsOther: the value read back

    // The sensor stopped answering, or the port went, with this one: each further request would
    // only wait out its own timeout, so the rest are not sent.
    bool EndsTheRun() const;
};

// The outcome of writing `word` from the write's echo and, once the echo came, the read-back of
// that one register (none when the echo did not come).
ParameterOutcome WriteOutcome(const SensorRegister& parameter, std::string value,
                              std::uint16_t word, const ExchangeResult& echo,
                              const ExchangeResult* readBack);

// A parameter that was not written: AlreadySo, BadValue, or NotSent after `after`, the request
// that ended the run.
ParameterOutcome NotWritten(const SensorRegister& parameter, std::string value, ParameterFate fate,
                            const ExchangeResult& after = {});

// The port was closed or went away during or before the request.
bool PortGone(const ExchangeResult& result);

// The outcomes of `fate`, in the order they came.
std::vector<const ParameterOutcome*> WithFate(const std::vector<ParameterOutcome>& outcomes,
                                              ParameterFate fate);
