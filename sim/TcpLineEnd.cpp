#include "TcpLineEnd.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::runtime_error SystemError(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

std::string PeerName(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

void CloseFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

TcpLineEnd::~TcpLineEnd() {
    CloseFd(m_client);
    CloseFd(m_listener);
}

void TcpLineEnd::Open() {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_listener < 0)
        throw SystemError("socket");
    // A port left in TIME_WAIT by an earlier run can be listened on again at once.
    const int yes = 1;
    setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(m_port);
    if (::bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw SystemError("--tcp " + std::to_string(m_port));
    if (::listen(m_listener, 4) != 0)
        throw SystemError("listen");
    socklen_t length = sizeof address;
    if (::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw SystemError("getsockname");
    m_name = "tcp://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

void TcpLineEnd::Watch(std::vector<pollfd>& fds) const {
    if (m_client >= 0)
        fds.push_back({m_client, POLLIN, 0});
    if (m_listener >= 0)
        fds.push_back({m_listener, POLLIN, 0});
}

void TcpLineEnd::Serve(std::span<const pollfd> fds, const Events& events) {
    // The client first: one that left and a new one that came in the same wait are taken in
    // that order.
    for (const pollfd& fd : fds)
        if (fd.fd == m_client && m_client >= 0 && (fd.revents & (POLLIN | POLLHUP | POLLERR)) != 0)
            Receive(events);
    for (const pollfd& fd : fds)
        if (fd.fd == m_listener && m_listener >= 0 && (fd.revents & POLLIN) != 0)
            Accept(events);
}

void TcpLineEnd::Accept(const Events& events) {
    for (;;) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int fd = ::accept4(m_listener, reinterpret_cast<sockaddr*>(&peer), &length,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return; // EAGAIN: none waiting
        }
        if (m_client >= 0) {
            ::close(fd);
            events.log("tcp closed " + PeerName(peer) + " at once: " + m_peer +
                       " is connected (one client at a time)");
            continue;
        }
        // Every send leaves as it is made, so paced bytes and the pieces of a split reply reach
        // the client as separate segments rather than gathered.
        const int yes = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        m_client = fd;
        m_peer = PeerName(peer);
        events.log("tcp connected " + m_peer);
    }
}

void TcpLineEnd::Receive(const Events& events) {
    std::uint8_t buffer[512];
    while (m_client >= 0) {
        const ssize_t n = ::recv(m_client, buffer, sizeof buffer, 0);
        if (n > 0) {
            events.received(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        Disconnect(events); // 0: the client closed; an error: the connection broke
    }
}

void TcpLineEnd::Disconnect(const Events& events) {
    CloseFd(m_client);
    events.log("tcp disconnected " + m_peer);
    events.lost();
}

void TcpLineEnd::Send(std::span<const std::uint8_t> bytes, const Events& events) {
    std::size_t done = 0;
    while (m_client >= 0 && done < bytes.size()) {
        const ssize_t n =
            ::send(m_client, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The client does not read: wait for room, briefly, as on the serial line.
            pollfd pfd{m_client, POLLOUT, 0};
            if (::poll(&pfd, 1, 100) <= 0)
                break;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            Disconnect(events);
        }
    }
}

void TcpLineEnd::HangUp() {
    // The listener first: once the client sees its connection end, nobody can connect again.
    CloseFd(m_listener);
    CloseFd(m_client);
}
