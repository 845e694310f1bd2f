#include "cli/CliLine.h"

#include "cli/CliFormat.h"
#include "cli/CliRunner.h"
#include "serial/PortDevice.h"
#include "serial/PortList.h"
#include "serial/TcpAddress.h"

#include <QEventLoop>

#include <cctype>
#include <cstdio>
#include <optional>
#include <utility>

void Out(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void Err(const std::string& text) {
    std::fputs(("px95r72-cli: " + text + "\n").c_str(), stderr);
    std::fflush(stderr);
}

namespace {

std::string Upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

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
    const std::string upper = Upper(port);
    if (upper.starts_with("COM") && upper.size() > 3 &&
        upper.find_first_not_of("0123456789", 3) == std::string::npos) {
        const int n = std::stoi(upper.substr(3));
        const std::string device = PortDevice(n);
        return {n, "COM" + std::to_string(n) + " (" + device + ")", device};
    }
    SetPortOverrides({{1, port}});
    return {1, port, port};
}

int PortFailed(const CliLine& line, const std::string& why) {
    Err(why.empty() ? "cannot open " + line.name : why);
    if (const std::string hint = OpenHint(line, why); !hint.empty())
        std::fputs((hint + "\n").c_str(), stderr);
    return kCliPortFailed;
}

CliSession::CliSession(const CliRequest& request) : m_session(m_port, m_timer, m_quiet) {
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

ExchangeResult CliSession::Exchange(Transaction transaction) {
    std::optional<ExchangeResult> result;
    QEventLoop loop;
    if (!m_session.Start(std::move(transaction), [&](const ExchangeResult& r) {
            result = r;
            loop.quit();
        })) {
        ExchangeResult notSent;
        notSent.end = ExchangeEnd::NotSent;
        return notSent;
    }
    if (!result)
        loop.exec();
    return *result;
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
