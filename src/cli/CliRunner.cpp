#include "cli/CliRunner.h"

#include "cli/CliFormat.h"
#include "cli/InterruptNotifier.h"
#include "cli/WatchRoster.h"
#include "control/BusScan.h"
#include "control/LineSession.h"
#include "control/QtLineTimer.h"
#include "mqtt/MqttPublisher.h"
#include "mqtt/SensorAvailability.h"
#include "rtu/Frames.h"
#include "serial/PortDevice.h"
#include "serial/PortList.h"
#include "serial/QSerialCommPort.h"
#include "serial/TcpAddress.h"
#include "trend/CsvRecorder.h"

#include <QDateTime>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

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

    // The standard 8-byte read: the companion shares its line with devices that frame by length.
    Transaction Poll(int address, int start, int count) {
        return PollTransaction(m_port,
                               ReadFrame(static_cast<std::uint8_t>(address), kReadFunction,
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

    int Watch();
    class Watching;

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

// watch: the sensors in turn on the one line, a line of output for each decoded reply, and with
// --mqtt each reading to the broker. Without --count it keeps going whatever the line and the
// broker do: a port that cannot be opened or goes away is tried again, a broker that is away
// gets what was held once it is back. Only a broker that refuses the login (or the connection),
// or whose certificate fails verification, ends it, with status 3: trying again would not
// change its answer.
class Runner::Watching {
public:
    explicit Watching(Runner& runner)
        : m_runner(runner), m_request(runner.m_request),
          m_roster(runner.m_request.addresses,
                   std::chrono::milliseconds(runner.m_request.intervalMs), Clock::now()),
          m_availability(m_roster.Sensors().size()) {
        m_wake.setSingleShot(true);
        m_wake.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_wake, &QTimer::timeout, &m_context, [this] { Pump(); });
        m_reopen.setInterval(kReopenEvery);
        QObject::connect(&m_reopen, &QTimer::timeout, &m_context, [this] { Reopen(); });
    }

    int Run() {
        const bool json = m_request.format == OutputFormat::Json;
        if (!m_request.output.empty() &&
            !m_file.Open(QString::fromStdString(m_request.output), !json)) {
            Err("cannot open " + m_request.output + ": " + m_file.ErrorText().toStdString());
            return kCliNoAnswer;
        }
        std::optional<MqttOptions> mqtt = m_request.mqtt;
        if (mqtt) {
            const char* password = std::getenv(kPasswordVariable);
            mqtt->password = password != nullptr ? password : "";
            if (!mqtt->password.empty() && mqtt->user.empty()) {
                Err(std::string(kPasswordVariable) +
                    " is set, but no --mqtt-user: a password needs a user name");
                return kCliUsageStatus;
            }
        }
        // With --count a port that does not open ends the command, as it ends the others;
        // without, the sensors are watched as soon as the port is there.
        const bool endless = !m_request.polls;
        if (!m_runner.m_session.Open(m_runner.m_line.commPort, m_request.baud)) {
            if (!endless)
                return m_runner.PortFailed(m_runner.m_port.LastError());
            m_runner.PortFailed(m_runner.m_port.LastError());
            PortAway("");
        }
        if (mqtt) {
            m_publisher = std::make_unique<MqttPublisher>(*mqtt, [this](const MqttEvent& event) {
                // Events come on the publisher's thread: each is handled on this one.
                QMetaObject::invokeMethod(
                    &m_context, [this, event] { MqttEventArrived(event); }, Qt::QueuedConnection);
            });
            std::string error;
            if (!m_publisher->Start(&error)) {
                Err("--mqtt: " + error);
                return kCliUsageStatus;
            }
        }

        InterruptNotifier interrupt([this] { Stop(); });
        Pump();
        if (!m_stopping)
            m_loop.exec();
        m_wake.stop();
        m_reopen.stop();

        for (const std::string& line : WatchSummary(m_roster))
            Err(line);
        if (const int late = m_runner.m_session.UnawaitedFrames(); late > 0)
            Err("late or unasked frames " + std::to_string(late));
        if (m_publisher) {
            // What is held goes out while the drain lasts, then "offline" on the status topic.
            m_publisher->Stop(kDrain);
            const MqttStatus mqttStatus = m_publisher->Status();
            std::string line = "MQTT: " + std::to_string(mqttStatus.published) +
                               " readings published, " + std::to_string(mqttStatus.dropped) +
                               " dropped from a full queue";
            if (mqttStatus.queued > 0)
                line +=
                    ", " + std::to_string(mqttStatus.queued) + " not sent (the broker was away)";
            Err(line);
        }
        long decoded = 0;
        for (const WatchRoster::Sensor& sensor : m_roster.Sensors())
            decoded += sensor.decoded;
        if (m_status == kCliDone && decoded == 0)
            return kCliNoAnswer;
        return m_status;
    }

private:
    using Clock = WatchRoster::Clock;

    // A port that went away is tried again this often: a USB adapter replugged or a device
    // server restarted is polled again within seconds, and a port that stays away costs one
    // attempt (a device server's connect waits at most 3 s) each time.
    static constexpr std::chrono::seconds kReopenEvery{5};
    // At the end, what the broker has not acknowledged yet is sent for at most this long.
    static constexpr std::chrono::seconds kDrain{3};

    void Stop() {
        m_stopping = true;
        m_wake.stop();
        m_reopen.stop();
        if (!m_runner.m_session.Busy())
            m_loop.quit();
    }

    // The next poll, when a sensor is due and the line is free; otherwise the wake-up for it.
    void Pump() {
        if (m_stopping || m_runner.m_session.Busy())
            return;
        const auto now = Clock::now();
        while (const auto index = m_roster.Next(now)) {
            if (m_portAway) {
                m_roster.Unsent(*index, now);
                Unreachable(*index);
                continue;
            }
            m_roster.Started(*index, now, m_lineFree);
            const int address = m_roster.Sensors()[*index].address;
            if (!m_runner.m_session.Start(
                    m_runner.Poll(address, 0, kSensorRegisterCount),
                    [this, i = *index](const ExchangeResult& result) { Ended(i, result); })) {
                ExchangeResult notSent;
                notSent.end = ExchangeEnd::NotSent;
                // Later, as a reply would come: the caller is not in the middle of this.
                QMetaObject::invokeMethod(
                    &m_context, [this, i = *index, notSent] { Ended(i, notSent); },
                    Qt::QueuedConnection);
            }
            return;
        }
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(m_roster.NextDue() - now);
        m_wake.start(std::max(wait, std::chrono::milliseconds(0)));
    }

    void Ended(std::size_t index, const ExchangeResult& result) {
        m_lineFree = Clock::now();
        const WatchRoster::Sensor& sensor = m_roster.Sensors()[index];
        const auto address = static_cast<std::uint8_t>(sensor.address);
        const std::string poll =
            "address " + std::to_string(sensor.address) + ", poll " + std::to_string(sensor.polls);
        const long missedBefore = sensor.missedRun;
        const long unsentBefore = sensor.unsentRun;
        if (result.end == ExchangeEnd::Answered && result.measurement) {
            m_roster.Ended(index, WatchRoster::Outcome::Decoded);
            Back(index, missedBefore, unsentBefore);
            Reading(*result.measurement);
        } else if (result.end == ExchangeEnd::Refused) {
            m_roster.Ended(index, WatchRoster::Outcome::Refused);
            Back(index, missedBefore, unsentBefore);
            Err(poll + ": " + ExchangeReason(result));
            if (m_publisher)
                m_publisher->Answered(address);
        } else if (result.end == ExchangeEnd::LineLost || result.end == ExchangeEnd::NotSent) {
            // The port went away. A request that went out got no reply: a timeout; one that did
            // not go out is a turn that passed unsent, as those that follow while it is away.
            m_roster.Ended(index, result.end == ExchangeEnd::LineLost
                                      ? WatchRoster::Outcome::TimedOut
                                      : WatchRoster::Outcome::NotSent);
            if (m_request.polls) {
                m_status = m_runner.Failed(poll, result);
                Stop();
            } else {
                PortAway(ExchangeReason(result) + ": " + m_runner.m_port.LastError());
                Unreachable(index);
            }
        } else {
            m_roster.Ended(index, result.end == ExchangeEnd::TimedOut
                                      ? WatchRoster::Outcome::TimedOut
                                      : WatchRoster::Outcome::Rejected);
            if (sensor.missedRun <= SensorAvailability::kMissesToOffline)
                Err(poll + ": " + ExchangeReason(result));
            Missed(index);
        }
        if (m_request.polls && m_roster.Done(*m_request.polls))
            Stop();
        if (m_stopping) {
            m_loop.quit();
            return;
        }
        Pump();
    }

    // A decoded reply: its line, and its message to the broker.
    void Reading(const Measurement& measurement) {
        const QDateTime now = QDateTime::currentDateTime();
        if (m_publisher)
            m_publisher->Publish(now, measurement);
        const std::string line = m_request.format == OutputFormat::Json
                                     ? ReadingJson(measurement, &now) + "\n"
                                     : CsvLine(now, measurement);
        if (!m_file.IsOpen()) {
            Out(line);
        } else if (!m_file.Write(line)) {
            Err("writing " + m_request.output + " failed: " + m_file.ErrorText().toStdString());
            m_status = kCliNoAnswer;
            Stop();
        }
    }

    // A poll without a good reply. The third in a row turns the sensor offline, as the broker's
    // availability does, and is reported once; the rest are not, so that a sensor that is gone
    // does not fill the log at every turn.
    void Missed(std::size_t index) {
        const int address = m_roster.Sensors()[index].address;
        if (m_publisher)
            m_publisher->Missed(static_cast<std::uint8_t>(address));
        if (m_availability[index].Missed())
            Err("address " + std::to_string(address) + ": no reply to " +
                std::to_string(SensorAvailability::kMissesToOffline) +
                " polls in a row: offline; asked again at each of its turns, reported when it "
                "answers");
    }

    // A turn that passed unsent, the port being away: nothing was asked, so nothing went
    // unanswered. The sensor is offline all the same, reported once however long the port stays
    // away.
    void Unreachable(std::size_t index) {
        const int address = m_roster.Sensors()[index].address;
        if (m_publisher)
            m_publisher->Unreachable(static_cast<std::uint8_t>(address));
        if (m_availability[index].Unreachable())
            Err("address " + std::to_string(address) + ": offline (port away): not polled until " +
                m_runner.m_line.name + " is open again");
    }

    // A good reply: a sensor that was offline is reported back, with what came in between.
    void Back(std::size_t index, long missedBefore, long unsentBefore) {
        const bool wasOffline =
            m_availability[index].Current() == SensorAvailability::State::Offline;
        m_availability[index].Answered();
        if (!wasOffline)
            return;
        std::string between;
        if (missedBefore > 0)
            between = std::to_string(missedBefore) + " polls without a reply";
        if (unsentBefore > 0)
            between += (between.empty() ? "" : " and ") + std::to_string(unsentBefore) +
                       " turns not sent (port away)";
        Err("address " + std::to_string(m_roster.Sensors()[index].address) + " answers again" +
            (between.empty() ? std::string() : " after " + between));
    }

    // The port could not be opened, or went away: it is tried again every kReopenEvery, and
    // the sensors' turns pass unsent meanwhile.
    void PortAway(const std::string& why) {
        if (m_portAway)
            return;
        m_portAway = true;
        m_awaySince = Clock::now();
        Err((why.empty() ? std::string() : m_runner.m_line.name + " went away: " + why + "; ") +
            "trying to open " + m_runner.m_line.name + " again every " +
            std::to_string(kReopenEvery.count()) + " s");
        m_reopen.start();
    }

    void Reopen() {
        if (m_stopping || !m_runner.m_session.Open(m_runner.m_line.commPort, m_request.baud))
            return;
        m_portAway = false;
        m_reopen.stop();
        const auto away =
            std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - m_awaySince);
        Err(m_runner.m_line.name + " is open again after " + std::to_string(away.count()) + " s");
        m_lineFree = Clock::now();
        Pump();
    }

    void MqttEventArrived(const MqttEvent& event) {
        using Kind = MqttEvent::Kind;
        if (event.kind == Kind::Stopped)
            return;
        Err(event.text);
        if (event.kind != Kind::LoginRefused && event.kind != Kind::Refused &&
            event.kind != Kind::Untrusted)
            return;
        // The broker's answer would be the same at every attempt: one message and the end.
        if (event.kind == Kind::LoginRefused)
            Err(std::string("hint: check --mqtt-user and the password in ") + kPasswordVariable);
        if (event.kind == Kind::Untrusted)
            Err("hint: the broker's certificate must be signed by a CA of --mqtt-ca (or of the "
                "system's), be valid now and name " +
                m_request.mqtt->broker.host + ", the host of --mqtt");
        m_status = kCliBrokerRefused;
        Stop();
    }

    Runner& m_runner;
    const CliRequest& m_request;
    WatchRoster m_roster;
    CsvRecorder m_file;
    QEventLoop m_loop;
    QTimer m_wake;
    QTimer m_reopen;
    // Receives what is posted to this thread; it outlives the publisher, whose thread posts.
    QObject m_context;
    std::unique_ptr<MqttPublisher> m_publisher;
    // Each sensor's, as the broker's availability has it: what is reported on standard error
    // follows the same changes.
    std::vector<SensorAvailability> m_availability;
    Clock::time_point m_lineFree = Clock::now();
    Clock::time_point m_awaySince{};
    bool m_portAway = false;
    bool m_stopping = false;
    int m_status = kCliDone;
};

int Runner::Watch() {
    Watching watching(*this);
    return watching.Run();
}

} // namespace

int RunCli(const CliRequest& request) {
    if (request.command == CliCommand::Ports) {
        Out(PortListText(SystemPorts(), CommPortLines()));
        return kCliDone;
    }
    Runner runner(request);
    return runner.Run();
}
