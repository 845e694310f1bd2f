/*
 * Turns SIGINT and SIGTERM into event-loop events: the handler writes one byte into one end of a
 * socket pair, a QSocketNotifier on the other end wakes the loop, and Arrived handles it there,
 * outside signal context. The destructor restores default handling before it clears the descriptor
 * and closes both ends.
 */
#include "cli/InterruptNotifier.h"

#include <QSocketNotifier>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_writeFd = -1;

extern "C" void OnInterruptSignal(int) {
    // write() is async-signal-safe; the event loop reads the byte.
    const char byte = 1;
    if (g_writeFd >= 0) [[maybe_unused]]
        ssize_t n = ::write(g_writeFd, &byte, 1);
}

constexpr int kInterruptedStatus = 128 + SIGINT;

} // namespace

InterruptNotifier::InterruptNotifier(std::function<void()> onInterrupt)
    : m_onInterrupt(std::move(onInterrupt)) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, m_fds) != 0)
        return; // the signals keep their default: the program ends
    g_writeFd = m_fds[0];
    m_notifier = new QSocketNotifier(m_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &InterruptNotifier::Arrived);
    struct sigaction action {};
    action.sa_handler = OnInterruptSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM})
        sigaction(sig, &action, nullptr);
}

InterruptNotifier::~InterruptNotifier() {
    for (int sig : {SIGINT, SIGTERM})
        std::signal(sig, SIG_DFL);
    g_writeFd = -1;
    for (int fd : m_fds)
        if (fd >= 0)
            ::close(fd);
}

void InterruptNotifier::Arrived() {
    char bytes[16];
    // The socket is non-blocking, so this drains every queued byte and stops at EAGAIN; several
    // signals in one burst make one call.
    while (::read(m_fds[1], bytes, sizeof bytes) > 0) {
    }
    // _Exit skips destructors and atexit handlers, so a stuck command cannot delay the end.
    if (m_interrupted)
        std::_Exit(kInterruptedStatus);
    m_interrupted = true;
    if (m_onInterrupt)
        m_onInterrupt();
}
