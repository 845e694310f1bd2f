#pragma once

#include "exchange/CommissioningReport.h"
#include "exchange/LineSession.h"
#include "exchange/ParameterOutcome.h"
#include "exchange/Sensor.h"
#include "exchange/Vocabulary.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The commissioning verbs, one home for the window and the companion alike: read, write and
// verify, apply several parameters, read for a report. Each runs on the line's completions and
// tells its end to a callback; the companion waits for it in an event loop of its own.

// How a commissioning verb reaches one sensor: the window sends through its own side of the line
// (so that its logs and lamp show each request), the companion straight to its line session.
struct SensorLink {
    std::function<void(Transaction, LineSession::Completion)> ask;
    LinePort port;
    std::uint8_t address = 0;
    // How a read goes out: the window's polls as the sensor is used to, the companion's standard.
    PollFraming framing = PollFraming::Standard;
};

// One read of `count` registers from `first`; `done` gets how it ended, decoded.
void ReadRegisters(const SensorLink& link, int first, int count, LineSession::Completion done);

// Writes `word` to `parameter`, and once the sensor echoed it, reads that register back: `done`
// gets what the parameter came to (applied, refused, unconfirmed, unverified, reads another
// value, not sent).
void WriteAndVerify(const SensorLink& link, const SensorRegister& parameter, std::string value,
                    std::uint16_t word, std::function<void(ParameterOutcome)> done);

// The sensor's ten registers read once, as a report lists it: its reading, or why it has none in
// `language`. `done` gets the entry.
void ReadForReport(const SensorLink& link, Language language,
                   std::function<void(const ReportSensor&)> done);

// Several parameters written to one sensor in turn, each read back. A parameter the sensor
// refuses does not stop the others; once the sensor stops answering or the port goes, the rest
// are not sent, as each would only wait out its own timeout.
class ParameterRun {
public:
    // A parameter and its value as it is to be written; no word: not a value it takes.
    struct Item {
        const SensorRegister* parameter = nullptr;
        std::string value;
        std::optional<std::uint16_t> word;
    };
    struct End {
        // With skipHeld: the read of the sensor's parameters, when it failed (nothing written).
        std::optional<ExchangeResult> heldReadFailed;
        std::vector<ParameterOutcome> outcomes; // one per item, in turn
    };

    // `itemAt(i)` gives item i when its turn comes (the window's row as it reads then).
    ParameterRun(SensorLink link, std::size_t items, std::function<Item(std::size_t)> itemAt);
    ParameterRun(const ParameterRun&) = delete;
    ParameterRun& operator=(const ParameterRun&) = delete;

    // Reads the sensor's parameters first and writes only those whose value differs.
    void SkipHeld(bool skip) { m_skipHeld = skip; }
    // Runs to the end; `done` is called once, possibly before Start returns.
    void Start(std::function<void(const End&)> done);
    bool Running() const { return m_running; }

private:
    void Next();
    void Record(ParameterOutcome outcome);
    void Finish();

    SensorLink m_link;
    std::size_t m_items;
    std::function<Item(std::size_t)> m_itemAt;
    bool m_skipHeld = false;
    bool m_running = false;
    std::size_t m_next = 0;
    std::optional<Measurement> m_held;
    End m_end;
    std::function<void(const End&)> m_done;
};
