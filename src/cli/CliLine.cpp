#include "cli/CliLine.h"

#include "cli/CliFormat.h"
#include "cli/CliRunner.h"
#include "exchange/WholeFile.h"
#include "serial/PortDevice.h"
#include "serial/PortList.h"
#include "serial/TcpAddress.h"

#include <QEventLoop>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <pthread.h>
#include <unistd.h>
#include <utility>

namespace {

bool g_streamFailed = false;

// SIGPIPE's default action, even where it is ignored: a library may ignore it, and a parent's
// choice is inherited. The reader has gone away, so nothing is said.
[[noreturn]] void EndByBrokenPipe() {
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
    std::raise(SIGPIPE);
    std::_Exit(128 + SIGPIPE); // not reached: the signal ends the program
}

// 0 when written; the system's error otherwise, after a broken pipe has ended the program.
int WriteChecked(int fd, const std::string& text) {
    const int error = WriteAll(fd, text);
    if (error == EPIPE)
        EndByBrokenPipe();
    return error;
}

} // namespace

bool Out(const std::string& text) {
    if (g_streamFailed)
        return false;
    const int error = WriteChecked(STDOUT_FILENO, text);
    if (error == 0)
        return true;
    g_streamFailed = true;
    Err(std::string("cannot write to standard output: ") + std::strerror(error));
    return false;
}

void Err(const std::string& text) { ErrText("px95r72-cli: " + text + "\n"); }

void ErrText(const std::string& text) {
    // Unsaid: standard error is where it would be said.
    if (WriteChecked(STDERR_FILENO, text) != 0)
        g_streamFailed = true;
}

bool StreamFailed() { return g_streamFailed; }

namespace {

// What may help, by what kept the port closed: a device that is not there, one that another
// program holds (named in the message already), or one this user may not open.
std::string OpenHint(const CliLine& line, const std::string& why) {
    if (IsTcpDevice(line.device))
        return "hint: check that the device server answers and that no other program holds its "
               "connection";
    if (why.find(" is in use by ") != std::string::npos)
        return {};
    switch (DeviceAccessOf(line.device)) {
    case DeviceAccess::Missing:
        return "hint: no such device; 'px95r72-cli ports' lists the serial ports found";
    case DeviceAccess::NoPermission:
        return "hint: serial devices belong to the group 'dialout': add yourself with "
               "'sudo usermod -aG dialout $USER' and log in again";
    default: return "hint: 'fuser -v " + line.device + "' names a program that holds the port";
    }
}

} // namespace

CliLine ResolveLine(const std::string& port) {
    // The options took COMn only from 1 to 25.
    if (const auto n = CommPortNumber(port)) {
        const std::string device = PortDevice(*n);
        return {*n, "COM" + std::to_string(*n) + " (" + device + ")", device};
    }
    SetPortOverrides({{1, port}});
    return {1, port, port};
}

int PortFailed(const CliLine& line, const std::string& why) {
    Err(why.empty() ? "cannot open " + line.name : why);
    if (const std::string hint = OpenHint(line, why); !hint.empty())
        ErrText(hint + "\n");
    return kCliPortFailed;
}

CliSession::CliSession(const CliRequest& request) : m_session(m_port, m_timer) {
    QObject::connect(&m_timer, &QtLineTimer::Wake, &m_timer, [this] { m_session.LineFree(); });
    m_port.SetOnComm([this] { m_session.OnComm(); });
    // One request at a time, each waited for to its end: the line is quiet between them, and a
    // flush of an empty input would only cost its system call at every poll.
    m_session.FlushOnlyWhatWaits(true);
    if (request.replyTimeoutMs)
        m_session.SetReplyTimeout(std::chrono::milliseconds(*request.replyTimeoutMs));
}

CliSession::~CliSession() {
    m_session.Close();
    m_port.SetOnComm({});
}

SensorLink CliSession::Link(int address) {
    SensorLink link;
    link.ask = [this](Transaction transaction, LineSession::Completion done) {
        m_session.Submit(std::move(transaction), std::move(done));
    };
    link.port = PortTag();
    link.address = static_cast<std::uint8_t>(address);
    return link;
}

void CliSession::RunToEnd(const std::function<void(std::function<void()> finished)>& verb) {
    bool ended = false;
    QEventLoop loop;
    verb([&] {
        ended = true;
        loop.quit();
    });
    if (!ended)
        loop.exec();
}

ExchangeResult CliSession::Exchange(Transaction transaction) {
    ExchangeResult result;
    RunToEnd([&](std::function<void()> finished) {
        m_session.Submit(std::move(transaction),
                         [&result, finished = std::move(finished)](const ExchangeResult& r) {
                             result = r;
                             finished();
                         });
    });
    return result;
}

int ExchangeFailed(const std::string& what, const ExchangeResult& result,
                   const std::string& portError) {
    if (result.end == ExchangeEnd::LineLost || result.end == ExchangeEnd::NotSent) {
        Err(what + ": " + ExchangeReason(result) + ": " + portError);
        return kCliPortFailed;
    }
    Err(what + ": " + ExchangeReason(result));
    return kCliNoAnswer;
}
