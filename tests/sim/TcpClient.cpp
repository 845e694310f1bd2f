/*
 * Provides a TCP client for the simulator's loopback port, with reads and waits bounded by
 * deadlines. The constructor connects or records the connect errno. Write pushes every byte out,
 * and ReadPieces polls and receives until enough bytes or the deadline. Read joins those pieces,
 * and WaitClosed drains until the peer ends the stream. The flag m_closed is shared by both: once
 * a read sees end of stream or a hard error, later reads and waits return at once.
 */
#include "TcpClient.h"

#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Clamped at zero because a negative timeout makes poll wait forever; an expired deadline instead
// becomes a poll that returns immediately.
int MillisLeft(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

} // namespace

std::optional<std::uint16_t> TcpPortOf(const std::string& url) {
    const std::string prefix = "tcp://127.0.0.1:";
    if (url.rfind(prefix, 0) != 0)
        return std::nullopt;
    unsigned port = 0;
    const char* begin = url.data() + prefix.size();
    const char* end = url.data() + url.size();
    auto [ptr, ec] = std::from_chars(begin, end, port);
    if (ec != std::errc() || ptr != end || begin == end || port == 0 || port > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

TcpClient::TcpClient(std::uint16_t port, const char* host) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (inet_pton(AF_INET, host, &address.sin_addr) != 1)
        throw std::runtime_error(std::string("bad address ") + host);
    // errno is saved before close, which could overwrite it; with m_fd at -1 IsOpen is false, and
    // Write, reads and WaitClosed do nothing.
    if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        m_connectError = errno;
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    // Each Write() leaves as its own segment, as a tool's separate writes may.
    const int yes = 1;
    setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

TcpClient::~TcpClient() {
    if (m_fd >= 0)
        ::close(m_fd);
}

// send may take only part of the buffer, so it loops on the remainder and retries on EINTR.
// MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would end
// the test process.
void TcpClient::Write(const Bytes& bytes) {
    std::size_t done = 0;
    while (m_fd >= 0 && done < bytes.size()) {
        const ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR)
            throw std::runtime_error("tcp write failed");
    }
}

std::vector<Bytes> TcpClient::ReadPieces(std::size_t atLeast, std::chrono::milliseconds wait) {
    std::vector<Bytes> pieces;
    std::size_t total = 0;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // Stops on whichever comes first: atLeast bytes, the deadline, or the peer closing. ReadAll
    // passes SIZE_MAX so only the deadline or a close ends it.
    while (m_fd >= 0 && !m_closed && total < atLeast) {
        const int left = MillisLeft(deadline);
        if (left <= 0)
            break;
        pollfd pfd{m_fd, POLLIN, 0};
        // A timeout or an interrupted poll just loops back, where the deadline is checked again.
        if (::poll(&pfd, 1, left) <= 0)
            continue;
        std::uint8_t buf[256];
        // Each recv takes what has arrived, up to 256 bytes, so a 7-byte reply sent as 4 bytes, a
        // pause, then 3 bytes comes back as two pieces.
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            pieces.emplace_back(buf, buf + n);
            total += static_cast<std::size_t>(n);
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            m_closed = true;
        }
    }
    return pieces;
}

Bytes TcpClient::Read(std::size_t atLeast, std::chrono::milliseconds wait) {
    Bytes all;
    for (const Bytes& piece : ReadPieces(atLeast, wait))
        all.insert(all.end(), piece.begin(), piece.end());
    return all;
}

// Received data is discarded and does not end the wait; only end of stream, a hard error, or a
// poll that finds nothing with no time left does.
bool TcpClient::WaitClosed(std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (m_fd >= 0 && !m_closed) {
        const int left = MillisLeft(deadline);
        pollfd pfd{m_fd, POLLIN, 0};
        if (::poll(&pfd, 1, left) > 0) {
            std::uint8_t buf[256];
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                m_closed = true;
        } else if (left <= 0) {
            break;
        }
    }
    return m_closed;
}
