#include "cli/CliRunner.h"

#include "cli/CliFormat.h"
#include "cli/InterruptNotifier.h"
#include "control/BusScan.h"
#include "control/LineSession.h"
#include "control/QtLineTimer.h"
#include "rtu/Frames.h"
#include "serial/PortDevice.h"
#include "serial/PortList.h"
#include "serial/QSerialCommPort.h"
#include "serial/TcpAddress.h"
#include "trend/CsvRecorder.h"

#include <QDateTime>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>

namespace {

constexpr std::uint8_t kReadFunction = 3;
// After an address change the sensor may take a moment to answer at its new address: the poll
// is tried this often, with the allowance growing after each silence as the line grows it.
constexpr int kNewAddressPolls = 3;
// What a scan through a device server is labelled with: it tries one rate, and the server's own.
constexpr int kDeviceServerRate = 9600;

void Out(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void Err(const std::string& text) {
    std::fputs(("px95r72-cli: " + text + "\n").c_str(), stderr);
    std::fflush(stderr);
}

std::string Upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The line: COMn opens what the window's COMn opens; anything else is a device of its own,
// given to COM1 of this process.
struct Line {
    int commPort = 1;
    std::string name;   // for messages
    std::string device; // what is opened
};

Line Resolve(const std::string& port) {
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

std::string OpenHint(const Line& line) {
    if (IsTcpDevice(line.device))
        return "hint: check that the device server answers and that no other program holds its "
               "connection";
    std::string hint;
    if (DeviceAccessOf(line.device) == DeviceAccess::Missing)
        hint = "hint: no such device; 'px95r72-cli ports' lists the serial ports found\n";
    return hint +
           "hint: serial devices belong to the group 'dialout': add yourself with "
           "'sudo usermod -aG dialout $USER' and log in again; 'fuser -v " +
           line.device + "' names a program that holds the port";
}

class Runner {
public:
    explicit Runner(const CliRequest& request)
        : m_request(request), m_line(Resolve(request.port)), m_session(m_port, m_timer) {
        QObject::connect(&m_timer, &QtLineTimer::Wake, &m_timer, [this] { m_session.LineFree(); });
        if (request.replyTimeoutMs)
            m_session.SetReplyTimeout(std::chrono::milliseconds(*request.replyTimeoutMs));
    }

    int Run() {
        switch (m_request.command) {
        case CliCommand::Read: return Read();
        case CliCommand::Watch: return Watch();
        case CliCommand::Write: return Write();
        case CliCommand::Address: return Address();
        case CliCommand::SetAddress: return SetAddress();
        case CliCommand::Scan: return Scan();
        default: return kCliUsageStatus;
        }
    }

private:
    // 0 when open; otherwise the message is out and the status is returned.
    int Open() {
        if (m_session.Open(m_line.commPort, m_request.baud))
            return kCliDone;
        return PortFailed(m_port.LastError());
    }

    int PortFailed(const std::string& why) {
        Err(why.empty() ? "cannot open " + m_line.name : why);
        std::fputs((OpenHint(m_line) + "\n").c_str(), stderr);
        return kCliPortFailed;
    }

    ExchangeResult Exchange(Transaction transaction) {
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

    Transaction Poll(int address, int start, int count) {
        return PollTransaction(m_port,
                               PollFrame(static_cast<std::uint8_t>(address), kReadFunction,
                                         static_cast<std::uint8_t>(start),
                                         static_cast<std::uint8_t>(count)),
                               PollSource::Click);
    }

    std::string Where(int address) const {
        return "address " + std::to_string(address) + " at " + std::to_string(m_request.baud) +
               " baud on " + m_line.name;
    }

    // The message for a request that got no answer, and the status.
    int Failed(const std::string& what, const ExchangeResult& result) {
        if (result.end == ExchangeEnd::LineLost || result.end == ExchangeEnd::NotSent) {
            Err(what + ": " + ExchangeReason(result) + ": " + m_port.LastError());
            return kCliPortFailed;
        }
        Err(what + ": " + ExchangeReason(result));
        return kCliNoAnswer;
    }

    int Read() {
        if (const int status = Open())
            return status;
        const ExchangeResult result =
            Exchange(Poll(m_request.address, m_request.start, m_request.count));
        if (result.end != ExchangeEnd::Answered || !result.measurement)
            return Failed(Where(m_request.address), result);
        const Measurement& m = *result.measurement;
        switch (m_request.format) {
        case OutputFormat::Table: Out(ReadingTable(m)); break;
        case OutputFormat::Csv: Out(ReadingCsv(m)); break;
        case OutputFormat::Json: Out(ReadingJson(m) + "\n"); break;
        }
        return kCliDone;
    }

    int Watch() {
        CsvRecorder file;
        const bool toFile = !m_request.output.empty();
        const bool json = m_request.format == OutputFormat::Json;
        if (toFile && !file.Open(QString::fromStdString(m_request.output), !json)) {
            Err("cannot open " + m_request.output + ": " + file.ErrorText().toStdString());
            return kCliNoAnswer;
        }
        if (const int status = Open())
            return status;

        long polls = 0;
        long decoded = 0;
        long rejected = 0;
        long timedOut = 0;
        bool stopping = false;
        bool due = false; // a tick came while a poll was under way
        std::function<void()> poll;
        int status = kCliDone;
        QEventLoop loop;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);

        const auto stop = [&] {
            stopping = true;
            ticker.stop();
            if (!m_session.Busy())
                loop.quit();
        };
        const auto ended = [&](const ExchangeResult& result) {
            if (result.end == ExchangeEnd::Answered && result.measurement) {
                ++decoded;
                const QDateTime now = QDateTime::currentDateTime();
                const std::string line = json ? ReadingJson(*result.measurement, &now) + "\n"
                                              : CsvLine(now, *result.measurement);
                if (!toFile) {
                    Out(line);
                } else if (!file.Write(line)) {
                    Err("writing " + m_request.output +
                        " failed: " + file.ErrorText().toStdString());
                    status = kCliNoAnswer;
                    stop();
                }
            } else if (result.end == ExchangeEnd::LineLost || result.end == ExchangeEnd::NotSent) {
                status = Failed("poll " + std::to_string(polls), result);
                stop();
            } else {
                ++(result.end == ExchangeEnd::TimedOut ? timedOut : rejected);
                Err("poll " + std::to_string(polls) + ": " + ExchangeReason(result));
            }
            if (m_request.polls && polls >= *m_request.polls)
                stop();
            if (stopping) {
                loop.quit();
                return;
            }
            if (std::exchange(due, false))
                poll();
        };
        poll = [&] {
            if (stopping)
                return;
            // A sensor slower than the interval is polled as fast as it answers: one tick that
            // comes while a poll is under way waits for it, more do not pile up.
            if (m_session.Busy()) {
                due = true;
                return;
            }
            ++polls;
            if (!m_session.Start(Poll(m_request.address, 0, kSensorRegisterCount), ended)) {
                ExchangeResult notSent;
                notSent.end = ExchangeEnd::NotSent;
                ended(notSent);
            }
        };
        InterruptNotifier interrupt(stop);
        QObject::connect(&ticker, &QTimer::timeout, &ticker, poll);
        ticker.start(m_request.intervalMs);
        poll();
        if (!stopping)
            loop.exec();

        std::string summary = "polls " + std::to_string(polls) + ", decoded " +
                              std::to_string(decoded) + ", rejected " + std::to_string(rejected) +
                              ", timed out " + std::to_string(timedOut);
        if (const int late = m_session.UnawaitedFrames(); late > 0)
            summary += ", late or unasked frames " + std::to_string(late);
        Err(summary);
        if (status == kCliDone && decoded == 0)
            status = kCliNoAnswer;
        return status;
    }

    int Write() {
        const SensorRegister& reg = *m_request.parameter;
        // A negative value goes out as its 16-bit two's complement.
        const auto word = static_cast<std::uint16_t>(m_request.value & 0xFFFF);
        if (const int status = Open())
            return status;
        const std::string what =
            "write " + std::string(reg.name) + " " + std::to_string(m_request.value);
        const ExchangeResult echo = Exchange(WriteTransaction(
            m_port, ParameterWriteFrame(static_cast<std::uint8_t>(m_request.address),
                                        reg.Parameter(), static_cast<std::uint8_t>(word >> 8),
                                        static_cast<std::uint8_t>(word & 0xFF))));
        if (echo.end != ExchangeEnd::Answered)
            return Failed(what + " to " + Where(m_request.address), echo);
        if (!m_request.verify) {
            Out(std::string(reg.name) + " " + std::to_string(m_request.value) +
                " written to address " + std::to_string(m_request.address) + " (not read back)\n");
            return kCliDone;
        }
        const ExchangeResult back = Exchange(Poll(m_request.address, reg.number, 1));
        if (back.end != ExchangeEnd::Answered || !back.measurement)
            return Failed("reading " + std::string(reg.name) + " back from " +
                              Where(m_request.address),
                          back);
        const std::uint16_t held = back.measurement->registers.at(0);
        if (held != word) {
            Err(what + ": the sensor echoed the write, but register " + std::to_string(reg.number) +
                " reads " + std::to_string(held) + ", not " + std::to_string(word));
            return kCliNoAnswer;
        }
        Out(std::string(reg.name) + " " + std::to_string(m_request.value) + " written to address " +
            std::to_string(m_request.address) + " and read back\n");
        return kCliDone;
    }

    int Address() {
        std::fputs("px95r72-cli: warning: the address read asks address 250, which every sensor "
                   "answers: it needs exactly one sensor on the line\n",
                   stderr);
        if (const int status = Open())
            return status;
        const ExchangeResult result = Exchange(AddressReadTransaction(m_port, AddressReadFrame()));
        const std::string what =
            "the address read at " + std::to_string(m_request.baud) + " baud on " + m_line.name;
        if (result.end == ExchangeEnd::Rejected) {
            Err(what + ": " + ExchangeReason(result) +
                "; several sensors on the line may be answering at once ('px95r72-cli scan "
                "--all' finds each)");
            return kCliNoAnswer;
        }
        if (result.end != ExchangeEnd::Answered)
            return Failed(what, result);
        Out(std::to_string(result.reply.at(0)) + "\n");
        return kCliDone;
    }

    int SetAddress() {
        const int from = m_request.address;
        const int to = m_request.newAddress;
        if (const int status = Open())
            return status;
        const ExchangeResult echo = Exchange(
            AddressChangeTransaction(m_port, AddressChangeFrame(static_cast<std::uint8_t>(from),
                                                                static_cast<std::uint8_t>(to))));
        if (echo.end != ExchangeEnd::Answered)
            return Failed("changing the address of " + Where(from) + " to " + std::to_string(to),
                          echo);
        ExchangeResult poll;
        for (int attempt = 0; attempt < kNewAddressPolls; ++attempt) {
            poll = Exchange(Poll(to, 0, kSensorRegisterCount));
            if (poll.end == ExchangeEnd::Answered || poll.end == ExchangeEnd::Refused ||
                poll.end == ExchangeEnd::LineLost || poll.end == ExchangeEnd::NotSent)
                break;
        }
        if (poll.end != ExchangeEnd::Answered && poll.end != ExchangeEnd::Refused)
            return Failed("the sensor echoed the change from " + std::to_string(from) + " to " +
                              std::to_string(to) + ", but does not answer at " + std::to_string(to),
                          poll);
        Out("address " + std::to_string(from) + " changed to " + std::to_string(to) + "\n");
        return kCliDone;
    }

    int Scan() {
        BusScan scan(m_session, m_line.commPort);
        const bool bar = ::isatty(STDERR_FILENO) == 1;
        std::string shown; // the progress bar on the terminal
        int lastBaud = 0;
        int rateStart = 0;
        const auto clearBar = [&] {
            if (bar && !shown.empty())
                std::fputs("\r\033[K", stderr);
        };
        const auto drawBar = [&] {
            if (bar && !shown.empty())
                std::fputs(shown.c_str(), stderr);
            std::fflush(stderr);
        };
        const auto note = [&](const std::string& text) {
            clearBar();
            std::fputs(("scan: " + text + "\n").c_str(), stderr);
            drawBar();
        };
        scan.onFound = [&](const ScanFind& find) { note("found " + FindText(find)); };
        scan.onCrowd = [&](const ScanCrowd& crowd) { note(CrowdText(crowd)); };
        scan.onProgress = [&](const ScanProgress& progress) {
            if (progress.baud != lastBaud) {
                lastBaud = progress.baud;
                rateStart = progress.done;
                if (!bar)
                    note(std::to_string(progress.baud) + " baud");
            }
            if (bar) {
                constexpr int kWidth = 30;
                const int filled =
                    progress.total > 0 ? kWidth * progress.done / progress.total : kWidth;
                shown = "\rscan: " + std::to_string(progress.baud) + " baud [" +
                        std::string(static_cast<std::size_t>(filled), '#') +
                        std::string(static_cast<std::size_t>(kWidth - filled), '.') + "] " +
                        std::to_string(progress.done) + "/" + std::to_string(progress.total) +
                        "  found " + std::to_string(progress.found);
                std::fputs(("\r\033[K" + shown.substr(1)).c_str(), stderr);
                std::fflush(stderr);
            } else if (m_request.everyAddress) {
                const int atRate = progress.done - rateStart;
                if (atRate > 1 && (atRate - 1) % 50 == 0)
                    note(std::to_string(progress.baud) + " baud: " + std::to_string(atRate - 1) +
                         " of 249 addresses");
            }
        };
        ScanStop stop = ScanStop::Finished;
        std::string why;
        QEventLoop loop;
        scan.onEnd = [&](ScanStop s, const std::string& w) {
            stop = s;
            why = w;
            loop.quit();
        };
        InterruptNotifier interrupt([&] { scan.Cancel(); });
        BusScan::Options options;
        options.bauds = m_request.bauds;
        options.everyAddress = m_request.everyAddress;
        if (IsTcpDevice(m_line.device)) {
            // The rate set here changes nothing on the server's line: every rate would find the
            // same sensors again.
            options.bauds = {kDeviceServerRate};
            note(m_line.device + " is a device server, whose own setting is the line's rate: "
                                 "addresses only, once");
        }
        scan.Start(options);
        if (scan.Running())
            loop.exec();
        clearBar();
        shown.clear();

        if (stop == ScanStop::PortFailed)
            return PortFailed(why);
        if (stop == ScanStop::Cancelled)
            Err("scan interrupted");
        if (m_request.format == OutputFormat::Json)
            Out(ScanJson(scan.Found(), scan.Crowds()) + "\n");
        else
            Out(ScanTable(scan.Found(), scan.Crowds()));
        if (stop == ScanStop::LineLost) {
            Err("the port went away during the scan: " + why);
            return kCliPortFailed;
        }
        if (scan.Found().empty()) {
            Err("no sensor found on " + m_line.name);
            return kCliNoAnswer;
        }
        return kCliDone;
    }

    const CliRequest& m_request;
    Line m_line;
    QSerialCommPort m_port;
    QtLineTimer m_timer;
    LineSession m_session;
};

} // namespace

int RunCli(const CliRequest& request) {
    if (request.command == CliCommand::Ports) {
        Out(PortListText(SystemPorts(), CommPortLines()));
        return kCliDone;
    }
    Runner runner(request);
    return runner.Run();
}
