#pragma once

#include "LineEnd.h"

#include <cstdint>

// The line behind a serial device server in transparent mode: the raw bytes of RTU frames travel
// in a TCP connection, with no framing of their own. Listens on 127.0.0.1 only. One client at a
// time: a connection that comes while one is open is accepted and closed at once (the client
// sees the connection end before any byte), and after a client leaves the next is accepted.
// After HangUp() it closes the client and stops listening for good.
class TcpLineEnd : public LineEnd {
public:
    explicit TcpLineEnd(std::uint16_t port) : m_port(port) {}
    ~TcpLineEnd() override;
    TcpLineEnd(const TcpLineEnd&) = delete;
    TcpLineEnd& operator=(const TcpLineEnd&) = delete;

    // Listens on 127.0.0.1 at the port; port 0 lets the system pick a free one.
    void Open() override;
    const std::string& Name() const override { return m_name; } // "tcp://127.0.0.1:PORT"
    void Watch(std::vector<pollfd>& fds) const override;
    void Serve(std::span<const pollfd> fds, const Events& events) override;
    bool Connected() const override { return m_client >= 0; }
    void Send(std::span<const std::uint8_t> bytes, const Events& events) override;
    void HangUp() override;

private:
    void Accept(const Events& events);
    void Receive(const Events& events);
    void Disconnect(const Events& events);

    std::uint16_t m_port;
    std::string m_name;
    int m_listener = -1;
    int m_client = -1;
    std::string m_peer; // "127.0.0.1:PORT" of the client
};
