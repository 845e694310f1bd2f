#pragma once

#include "LineEnd.h"
#include "TcpLineEnd.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

// The line behind a MODBUS TCP gateway: the tool sends MBAP requests over a TCP connection, and
// the gateway puts each on the serial line as the RTU frame of its unit (CRC added), one at a
// time in the order they came. The reply that comes back whole from that unit, with a good CRC,
// goes to the tool with the request's transaction identifier and unit; a request that no sensor
// answers before the line has been silent for the gateway's timeout (a silent unit, a bad CRC, a
// reply from another address, such as the address read's) is answered with exception 0B,
// "gateway target device failed to respond". What is not MODBUS TCP closes the connection, as a
// server that has lost the stream's framing must. The TCP side is TcpLineEnd's: 127.0.0.1, one
// client at a time.
class GatewayLineEnd : public LineEnd {
public:
    GatewayLineEnd(std::uint16_t port, std::chrono::milliseconds timeout);

    void Open() override;
    const std::string& Name() const override { return m_name; } // "modbus-tcp://127.0.0.1:PORT"
    void Watch(std::vector<pollfd>& fds) const override { m_tcp.Watch(fds); }
    void Serve(std::span<const pollfd> fds, const Events& events) override;
    bool Connected() const override { return m_tcp.Connected(); }
    // The sensors' reply on the serial line, in pieces as it comes.
    void Send(std::span<const std::uint8_t> bytes, const Events& events) override;
    void HangUp() override { m_tcp.HangUp(); }
    std::optional<std::chrono::steady_clock::time_point> Deadline() const override;
    void Tick(std::chrono::steady_clock::time_point now, const Events& events) override;

private:
    struct Request {
        std::uint16_t transaction = 0;
        std::uint8_t unit = 0;
        std::uint8_t function = 0;
    };

    void Take(std::span<const std::uint8_t> bytes, const Events& events);
    void Forward(const Events& events);
    void Answer(const std::vector<std::uint8_t>& adu, const Events& events);
    void Reset();

    TcpLineEnd m_tcp;
    std::chrono::milliseconds m_timeout;
    std::string m_name;
    std::vector<std::uint8_t> m_stream;            // MBAP bytes not yet a whole request
    std::deque<std::vector<std::uint8_t>> m_queue; // whole requests waiting for the line
    std::optional<Request> m_onLine;               // the request on the serial line
    std::chrono::steady_clock::time_point m_giveUpAt{};
    std::vector<std::uint8_t> m_reply; // the serial line's bytes since the request went out
};
