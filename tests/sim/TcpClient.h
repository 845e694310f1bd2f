#pragma once

#include "HexBytes.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The tool's end of a line served over TCP (a serial device server's client), non-blocking.

// The port of "tcp://127.0.0.1:PORT"; none for anything else.
std::optional<std::uint16_t> TcpPortOf(const std::string& url);

class TcpClient {
public:
    // Connects to host:port; `host` is an IPv4 address.
    explicit TcpClient(std::uint16_t port, const char* host = "127.0.0.1");
    ~TcpClient();
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    // errno of a failed connect (ECONNREFUSED when nobody listens), 0 when connected.
    int ConnectError() const { return m_connectError; }
    void Write(const Bytes& bytes);
    // What arrives within `wait`, stopping early once `atLeast` bytes are in; one entry per read,
    // so bytes the server sent apart and that came apart stay apart.
    std::vector<Bytes> ReadPieces(std::size_t atLeast, std::chrono::milliseconds wait);
    Bytes Read(std::size_t atLeast, std::chrono::milliseconds wait);
    Bytes ReadAll(std::chrono::milliseconds wait) { return Read(SIZE_MAX, wait); }
    // True once the server has ended the connection (end of stream or reset) within `wait`.
    bool WaitClosed(std::chrono::milliseconds wait);

private:
    int m_fd = -1;
    int m_connectError = 0;
    bool m_closed = false;
};
