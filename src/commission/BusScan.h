#pragma once

#include "exchange/LineSession.h"
#include "serial/LineSettings.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

// A sensor that answered: where, and its first poll decoded (none when the poll that followed its
// answer got no reply of its own).
struct ScanFind {
    int baud = 0;
    std::uint8_t address = 0;
    std::optional<Measurement> measurement;
};

// Garbage where sensors answered together: at the address read (no address) or at one address
// that several sensors share.
struct ScanCrowd {
    int baud = 0;
    std::optional<std::uint8_t> address;
};

struct ScanProgress {
    int baud = 0;
    int done = 0;  // probes made, of
    int total = 0; // all probes of the scan
    int found = 0;
};

enum class ScanStop {
    Finished,
    Cancelled,
    PortFailed, // the port did not open at a rate: the reason is given
    LineLost,   // the device went away during the scan
};

// Finds sensors on a line whose baud rate and addresses are unknown. At each rate: the address
// read (the request to 250, which a lone sensor answers from its own address), then, when asked
// for, a one-register poll of every address 1 to 249 that has not answered yet (a poll of 250 is
// the address read again). Each device that
// answers is polled for its ten registers at once, so that its illuminance is known. Replies that
// fail their check where sensors may answer together are reported as a crowd, never as a sensor.
//
// Runs on a LineSession, which it opens at each rate and closes at the end; the callbacks come
// from the session's events (onEnd before Start returns when the port does not open).
//
// Through a MODBUS TCP gateway (a modbus-tcp:// port) the address read tells nothing, as the
// gateway answers for the unit it was asked: every unit 1 to 247 is polled instead, with or
// without everyAddress, and the gateway's own exceptions (0A, 0B) find no sensor.
class BusScan {
public:
    struct Options {
        std::vector<int> bauds{kLineRates.begin(), kLineRates.end()};
        bool everyAddress = false;
    };

    std::function<void(const ScanFind&)> onFound;
    std::function<void(const ScanCrowd&)> onCrowd;
    std::function<void(const ScanProgress&)> onProgress;
    // Once, at the end; `why` names the failure for PortFailed and LineLost.
    std::function<void(ScanStop stop, const std::string& why)> onEnd;

    BusScan(LineSession& session, int commPort);

    void Start(Options options);
    // Stops after the request under way.
    void Cancel() { m_cancelled = true; }
    bool Running() const { return m_running; }
    const std::vector<ScanFind>& Found() const { return m_found; }
    const std::vector<ScanCrowd>& Crowds() const { return m_crowds; }

private:
    enum class Step { AddressRead, Probe, Confirm };

    void NextRate();
    void Send(Step step, std::uint8_t address);
    void Ended(const ExchangeResult& result);
    void Confirmed(const ExchangeResult& result);
    void Continue();
    void Crowd(std::optional<std::uint8_t> address);
    void Progress();
    void End(ScanStop stop, const std::string& why = {});

    LineSession& m_session;
    int m_commPort;
    Options m_options;
    bool m_running = false;
    bool m_cancelled = false;
    bool m_gateway = false; // the port is a MODBUS TCP gateway
    std::size_t m_rateIndex = 0;
    int m_nextAddress = 1; // of the probes at this rate
    Step m_step = Step::AddressRead;
    std::uint8_t m_address = 0;
    std::set<std::uint8_t> m_answered;     // at this rate
    std::vector<std::uint8_t> m_toConfirm; // at this rate, heard from while another was asked
    bool m_confirmingHeard = false;        // the device being polled was only heard in passing
    int m_done = 0;
    int m_total = 0;
    std::vector<ScanFind> m_found;
    std::vector<ScanCrowd> m_crowds;
};
