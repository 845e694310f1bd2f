/*
 * Runs the commissioning exchanges on one sensor through a SensorLink's ask, each ending in a
 * callback instead of a return value. ParameterRun walks its items one at a time. Start may first
 * read the held parameters. Next sends the next item that needs writing and returns. Each write's
 * completion calls Record and then Next again, until Finish hands the collected End to the caller.
 */
#include "commission/SensorVerbs.h"

#include <chrono>
#include <utility>

// first and count are narrowed to bytes for the request, so they must lie within 0 to 255 to go
// out as given.
void ReadRegisters(const SensorLink& link, int first, int count, LineSession::Completion done) {
    link.ask(PollRequest(link.port, link.address, kReadHoldingRegisters,
                         static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(count),
                         link.framing),
             std::move(done));
}

void WriteAndVerify(const SensorLink& link, const SensorRegister& parameter, std::string value,
                    std::uint16_t word, std::function<void(ParameterOutcome)> done) {
    // The write names the parameter by its offset from kFirstParameterRegister, while the
    // read-back below uses the register number itself.
    link.ask(ParameterWriteRequest(link.port, link.address,
                                   parameter.number - kFirstParameterRegister, word),
             [link, &parameter, value = std::move(value), word,
              done = std::move(done)](const ExchangeResult& echo) mutable {
                 // Without an answered echo there is no read-back, so the outcome gets nullptr in
                 // its place.
                 if (echo.end != ExchangeEnd::Answered) {
                     done(WriteOutcome(parameter, std::move(value), word, echo, nullptr));
                     return;
                 }
                 // The echo travels into the read-back's callback by copy; the read-back result is
                 // passed by address, valid only during that call.
                 ReadRegisters(
                     link, parameter.number, 1,
                     [&parameter, value = std::move(value), word, echo,
                      done = std::move(done)](const ExchangeResult& back) mutable {
                         done(WriteOutcome(parameter, std::move(value), word, echo, &back));
                     });
             });
}

void ReadForReport(const SensorLink& link, Language language,
                   std::function<void(const ReportSensor&)> done) {
    ReportSensor sensor;
    sensor.address = link.address;
    // The entry's time is taken when the read is sent, not when its answer arrives.
    sensor.at = std::chrono::system_clock::now();
    ReadRegisters(link, 0, kSensorRegisterCount,
                  [sensor, language, done = std::move(done)](const ExchangeResult& result) mutable {
                      if (result.end == ExchangeEnd::Answered && result.measurement)
                          sensor.reading = result.measurement;
                      else
                          sensor.failure = ExchangeReason(result, language);
                      done(sensor);
                  });
}

ParameterRun::ParameterRun(SensorLink link, std::size_t items,
                           std::function<Item(std::size_t)> itemAt)
    : m_link(std::move(link)), m_items(items), m_itemAt(std::move(itemAt)) {}

void ParameterRun::Start(std::function<void(const End&)> done) {
    // Every member of an earlier run is reset, so one ParameterRun can be started again after it
    // finished.
    m_running = true;
    m_done = std::move(done);
    m_next = 0;
    m_held.reset();
    m_end = {};
    if (!m_skipHeld) {
        Next();
        return;
    }
    ReadRegisters(m_link, kFirstParameterRegister, kParameterCount,
                  [this](const ExchangeResult& held) {
                      // A failed read ends the run with heldReadFailed set and no outcomes:
                      // nothing is written.
                      if (held.end != ExchangeEnd::Answered || !held.measurement) {
                          m_end.heldReadFailed = held;
                          Finish();
                          return;
                      }
                      m_held = held.measurement;
                      Next();
                  });
}

// The next item, unless the run has ended; its outcome comes back here through Record.
void ParameterRun::Next() {
    while (m_next < m_items) {
        // m_next moves past this item first, so Record's fill-in of unsent items begins after it.
        Item item = m_itemAt(m_next++);
        const SensorRegister& reg = *item.parameter;
        if (!item.word) {
            Record(NotWritten(reg, std::move(item.value), ParameterFate::BadValue));
            continue;
        }
        if (m_held && m_held->Register(reg.number) == *item.word) {
            Record(NotWritten(reg, std::move(item.value), ParameterFate::AlreadySo));
            continue;
        }
        WriteAndVerify(m_link, reg, std::move(item.value), *item.word,
                       [this](ParameterOutcome outcome) {
                           Record(std::move(outcome));
                           Next();
                       });
        // One write at a time: the loop stops here and resumes from that write's completion.
        return;
    }
    Finish();
}

// The item's outcome; once the sensor stops answering or the port went, the items after it are
// not sent.
void ParameterRun::Record(ParameterOutcome outcome) {
    const bool ends = outcome.EndsTheRun();
    const ExchangeResult last = outcome.exchange;
    m_end.outcomes.push_back(std::move(outcome));
    if (!ends)
        return;
    // Example, three items whose second write times out: item 0 Applied, item 1 with its timeout,
    // item 2 NotSent carrying item 1's exchange; m_next then equals m_items, so Next's loop ends
    // in Finish.
    for (; m_next < m_items; ++m_next) {
        Item item = m_itemAt(m_next);
        m_end.outcomes.push_back(
            NotWritten(*item.parameter, std::move(item.value), ParameterFate::NotSent, last));
    }
}

void ParameterRun::Finish() {
    if (!m_running)
        return;
    m_running = false;
    // Whoever is told may start another run at once.
    const End end = std::exchange(m_end, {});
    // Moving the result and callback out before the call means a Start made inside done sets fresh
    // members that nothing here overwrites.
    if (auto done = std::exchange(m_done, nullptr))
        done(end);
}
