#include "cli/CliRunner.h"

#include "cli/CliFormat.h"
#include "cli/CliLine.h"
#include "cli/InterruptNotifier.h"
#include "cli/Watching.h"
#include "commission/BusScan.h"
#include "commission/SensorVerbs.h"
#include "exchange/CommissioningReport.h"
#include "exchange/IsoTime.h"
#include "exchange/ParameterOutcome.h"
#include "exchange/Profile.h"
#include "exchange/Sensor.h"
#include "exchange/WholeFile.h"
#include "serial/PortList.h"
#include "serial/TcpAddress.h"

#include "rtu/Mbap.h"

#include <QEventLoop>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

// After an address change the sensor may take a moment to answer at its new address: the poll
// is tried this often, with the allowance growing after each silence as the line grows it.
constexpr int kNewAddressPolls = 3;
// What a scan through a device server is labelled with: it tries one rate, and the server's own.
constexpr int kDeviceServerRate = 9600;
// Where the address read did not pass a MODBUS TCP gateway: why, and what finds the sensor.
constexpr std::string_view kGatewayHint =
    "a MODBUS TCP gateway answers for the unit it was asked, so the address read (a request to "
    "250 answered from the sensor's own address) may not pass it; 'px95r72-cli scan' polls units "
    "1 to 247 through the gateway";
// Where the address read met a crowd: what to do about it.
constexpr std::string_view kCrowdHint = "several sensors on the line may be answering at once "
                                        "('px95r72-cli scan --all' finds each)";

// A device refused the request: a gateway's own exceptions (0A, 0B) say that none answered.
bool SensorRefused(const ExchangeResult& result) {
    return result.end == ExchangeEnd::Refused && !IsGatewayException(result.check.exceptionCode);
}

class Runner {
public:
    explicit Runner(const CliRequest& request)
        : m_request(request), m_line(ResolveLine(request.port)), m_session(request) {}

    int Run() {
        switch (m_request.command) {
        case CliCommand::Read: return Read();
        case CliCommand::Watch: return Watch(m_request, m_line);
        case CliCommand::Write: return Write();
        case CliCommand::Address: return Address();
        case CliCommand::SetAddress: return SetAddress();
        case CliCommand::Scan: return Scan();
        case CliCommand::Profile:
            return m_request.profileAction == ProfileAction::Save ? ProfileSave() : ProfileApply();
        case CliCommand::Report: return WriteReport();
        default: return kCliUsageStatus;
        }
    }

private:
    // 0 when open; otherwise the message is out and the status is returned.
    int Open() {
        if (m_session.Line().Open(m_line.commPort, m_request.baud))
            return kCliDone;
        return PortFailed(m_line, m_session.Port().LastError());
    }

    ExchangeResult Exchange(Transaction transaction) {
        return m_session.Exchange(std::move(transaction));
    }

    // The standard 8-byte read: the companion shares its line with devices that frame by length.
    Transaction Poll(int address, int start, int count) {
        return ReadRequest(m_session.PortTag(), static_cast<std::uint8_t>(address),
                           static_cast<std::uint8_t>(start), static_cast<std::uint8_t>(count));
    }

    std::string Where(int address) const {
        return "address " + std::to_string(address) + " at " + std::to_string(m_request.baud) +
               " baud on " + m_line.name;
    }

    int Failed(const std::string& what, const ExchangeResult& result) {
        return ExchangeFailed(what, result, m_session.Port().LastError());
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
        case OutputFormat::Table:
        case OutputFormat::Html: // read takes no html: its options refuse it
            Out(ReadingTable(m));
            break;
        case OutputFormat::Csv: Out(ReadingCsv(m)); break;
        case OutputFormat::Json: Out(ReadingJson(m) + "\n"); break;
        }
        return kCliDone;
    }

    int Write() {
        const SensorRegister& reg = *m_request.parameter;
        // The options took a whole number the register can hold: a negative value goes out as
        // its 16-bit two's complement.
        const auto word = ParameterWord(static_cast<float>(m_request.value));
        if (!word)
            return kCliUsageStatus;
        if (const int status = Open())
            return status;
        const std::string what =
            "write " + std::string(reg.name) + " " + std::to_string(m_request.value);
        const std::string to = " to " + Where(m_request.address);
        if (!m_request.verify) {
            const ExchangeResult echo = Exchange(ParameterWriteRequest(
                m_session.PortTag(), static_cast<std::uint8_t>(m_request.address),
                reg.number - kFirstParameterRegister, *word));
            if (echo.end != ExchangeEnd::Answered)
                return Failed(what + to, echo);
            Out(std::string(reg.name) + " " + std::to_string(m_request.value) +
                " written to address " + std::to_string(m_request.address) + " (not read back)\n");
            return kCliDone;
        }
        ParameterOutcome outcome;
        m_session.RunToEnd([&](std::function<void()> finished) {
            WriteAndVerify(m_session.Link(m_request.address), reg, std::to_string(m_request.value),
                           *word, [&, finished = std::move(finished)](ParameterOutcome o) {
                               outcome = std::move(o);
                               finished();
                           });
        });
        switch (outcome.fate) {
        case ParameterFate::Applied: break;
        case ParameterFate::Unverified:
            return Failed("reading " + std::string(reg.name) + " back from " +
                              Where(m_request.address),
                          outcome.exchange);
        case ParameterFate::ReadsOther:
            Err(what + ": the sensor echoed the write, but register " + std::to_string(reg.number) +
                " reads " + std::to_string(outcome.held) + ", not " + std::to_string(*word));
            return kCliNoAnswer;
        default: return Failed(what + to, outcome.exchange);
        }
        Out(std::string(reg.name) + " " + std::to_string(m_request.value) + " written to address " +
            std::to_string(m_request.address) + " and read back\n");
        return kCliDone;
    }

    int Address() {
        Err("warning: the address read asks address 250, which every sensor answers: it needs "
            "exactly one sensor on the line");
        if (const int status = Open())
            return status;
        const ExchangeResult result = Exchange(AddressReadRequest(m_session.PortTag()));
        const std::string what =
            "the address read at " + std::to_string(m_request.baud) + " baud on " + m_line.name;
        if (IsModbusTcpDevice(m_line.device) && result.end != ExchangeEnd::Answered &&
            result.end != ExchangeEnd::NotSent && result.end != ExchangeEnd::LineLost) {
            Err(what + ": " + ExchangeReason(result) + "; " + std::string(kGatewayHint));
            return kCliNoAnswer;
        }
        if (result.end == ExchangeEnd::Rejected) {
            Err(what + ": " + ExchangeReason(result) + "; " + std::string(kCrowdHint));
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
        if (const int status = NewAddressFree(from, to))
            return status;
        const ExchangeResult echo = Exchange(AddressChangeRequest(
            m_session.PortTag(), static_cast<std::uint8_t>(from), static_cast<std::uint8_t>(to)));
        if (echo.end != ExchangeEnd::Answered)
            return Failed("changing the address of " + Where(from) + " to " + std::to_string(to),
                          echo);
        ExchangeResult poll;
        for (int attempt = 0; attempt < kNewAddressPolls; ++attempt) {
            poll = Exchange(Poll(to, 0, kSensorRegisterCount));
            if (poll.end == ExchangeEnd::Answered || SensorRefused(poll) ||
                poll.end == ExchangeEnd::LineLost || poll.end == ExchangeEnd::NotSent)
                break;
        }
        if (poll.end != ExchangeEnd::Answered && !SensorRefused(poll))
            return Failed("the sensor echoed the change from " + std::to_string(from) + " to " +
                              std::to_string(to) + ", but does not answer at " + std::to_string(to),
                          poll);
        Out("address " + std::to_string(from) + " changed to " + std::to_string(to) + "\n");
        return kCliDone;
    }

    // Before a sensor is moved to `to`: a read of one register there, which must go unanswered.
    // A device that answers (or whose reply fails its check: something is there) would share
    // the address with the sensor, and neither could be told apart afterwards. 0 when free.
    int NewAddressFree(int from, int to) {
        // Every sensor answers 250 from its own address: nobody holds it.
        if (to == kAddressReadAddress)
            return kCliDone;
        Transaction ask = Poll(to, kIlluminanceRegister, 1);
        // Unanswered, as it should be: standard slaves on the line must not take the change
        // that follows for the reply they wait for.
        ask.quietIfUnanswered = kStandardSlaveReplyWait;
        const ExchangeResult probe = Exchange(std::move(ask));
        // Through a gateway, its 0B says as much as silence.
        if (probe.end == ExchangeEnd::TimedOut ||
            (probe.end == ExchangeEnd::Refused && !SensorRefused(probe)))
            return kCliDone;
        if (probe.end == ExchangeEnd::LineLost || probe.end == ExchangeEnd::NotSent)
            return Failed("asking address " + std::to_string(to) + " before the change", probe);
        Err("address " + std::to_string(to) + " is taken: a device answers there (" +
            (probe.end == ExchangeEnd::Answered ? std::string("it answered a read of register 0")
                                                : ExchangeReason(probe)) +
            "); nothing was sent to the sensor at address " + std::to_string(from) +
            ", which keeps its address");
        return kCliNoAnswer;
    }

    int Scan() {
        BusScan scan(m_session.Line(), m_line.commPort);
        const bool bar = ::isatty(STDERR_FILENO) == 1;
        std::string shown; // the progress bar on the terminal
        int lastBaud = 0;
        int rateStart = 0;
        const auto clearBar = [&] {
            if (bar && !shown.empty())
                ErrText("\r\033[K");
        };
        const auto drawBar = [&] {
            if (bar && !shown.empty())
                ErrText(shown);
        };
        const auto note = [&](const std::string& text) {
            clearBar();
            ErrText("scan: " + text + "\n");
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
                ErrText("\r\033[K" + shown.substr(1));
            } else if (m_request.everyAddress) {
                const int atRate = progress.done - rateStart;
                if (atRate > 1 && (atRate - 1) % 50 == 0)
                    note(std::to_string(progress.baud) + " baud: " + std::to_string(atRate - 1) +
                         " of 249 addresses");
            }
            // Progress follows every probe and every note: a scan whose output cannot be written
            // ends.
            if (StreamFailed())
                scan.Cancel();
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
        if (IsModbusTcpDevice(m_line.device)) {
            // The gateway's line runs at its own rate, and the address read does not pass it.
            options.bauds = {kDeviceServerRate};
            note(m_line.device + " is a MODBUS TCP gateway: units 1 to 247, once");
        } else if (IsTcpDevice(m_line.device)) {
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

        if (StreamFailed())
            return kCliFileFailed;
        if (stop == ScanStop::PortFailed)
            return PortFailed(m_line, why);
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
            // A crowd at the address read hides sensors that --all would find one by one.
            Err("no sensor found on " + m_line.name +
                (scan.Crowds().empty() || m_request.everyAddress ? std::string()
                                                                 : "; " + std::string(kCrowdHint)));
        }
        return SensorsStatus(1, scan.Found().empty() ? 0 : 1);
    }

    // The eight parameters, registers 2 to 9, in one read.
    Transaction ParameterRead(int address) {
        return Poll(address, kFirstParameterRegister, kParameterCount);
    }

    int ProfileSave() {
        if (const int status = Open())
            return status;
        const ExchangeResult result = Exchange(ParameterRead(m_request.address));
        if (result.end != ExchangeEnd::Answered || !result.measurement)
            return Failed("reading the parameters of " + Where(m_request.address), result);
        Profile profile;
        for (const SensorRegister& reg : SensorRegisters())
            if (const auto value = result.measurement->Register(reg.number);
                value && reg.Writable())
                profile.Set(reg, *value);
        const std::string text = ProfileText(
            profile, {std::string(kProfileHeading), "Read from " + Where(m_request.address) + ", " +
                                                        IsoTime(result.measurement->at) + ", by " +
                                                        CliVersionLine() + "."});
        if (m_request.file == "-") {
            Out(text);
            return kCliDone;
        }
        if (const std::string why = WriteWholeFile(m_request.file, text); !why.empty()) {
            Err("cannot write " + m_request.file + ": " + why);
            return kCliFileFailed;
        }
        Out("the parameters of address " + std::to_string(m_request.address) + " saved to " +
            m_request.file + "\n");
        return kCliDone;
    }

    // The profile applied to one sensor: its line of the output, and whether it failed. A sensor
    // that stops answering is given up at once, the parameters after it not sent; one that
    // refuses a parameter is asked the next.
    std::pair<std::string, bool> ApplyTo(int address, const Profile& profile, bool& lineGone) {
        const std::string head = "address " + std::to_string(address) + ": ";
        ParameterRun run(m_session.Link(address), profile.entries.size(), [&](std::size_t i) {
            const ProfileEntry& entry = profile.entries[i];
            return ParameterRun::Item{entry.parameter, std::to_string(entry.value), entry.value};
        });
        run.SkipHeld(!m_request.writeAll);
        ParameterRun::End end;
        m_session.RunToEnd([&](std::function<void()> finished) {
            run.Start([&, finished = std::move(finished)](const ParameterRun::End& e) {
                end = e;
                finished();
            });
        });
        if (end.heldReadFailed) {
            lineGone = PortGone(*end.heldReadFailed);
            return {head + "failed: reading its parameters: " + ExchangeReason(*end.heldReadFailed),
                    true};
        }
        // Gone with the parameter that ended the run: every further request would wait out its
        // own timeout.
        for (const ParameterOutcome& outcome : end.outcomes)
            if (outcome.EndsTheRun()) {
                lineGone = PortGone(outcome.exchange);
                break;
            }
        return {head + ProfileOutcomeText(end.outcomes), ProfileFailed(end.outcomes)};
    }

    // A profile from FILE, before anything is opened; a message and the usage status otherwise.
    std::optional<Profile> ReadProfile(int& status) {
        ProfileRead read = ReadProfileFile(m_request.file);
        if (!read.profile) {
            Err(ProfileErrorText(read.error, m_request.file) + "; nothing was sent");
            status = kCliUsageStatus;
        }
        return read.profile;
    }

    int ProfileApply() {
        int status = kCliDone;
        const std::optional<Profile> profile = ReadProfile(status);
        if (!profile)
            return status;
        if ((status = Open()))
            return status;
        std::size_t done = 0;
        bool lineGone = false;
        for (const int address : m_request.addresses) {
            if (lineGone) {
                if (!Out("address " + std::to_string(address) +
                         ": failed: not sent, the port went away\n"))
                    return kCliFileFailed;
                continue;
            }
            const auto [line, failed] = ApplyTo(address, *profile, lineGone);
            // What was done must be heard of before more is done.
            if (!Out(line + "\n"))
                return kCliFileFailed;
            done += failed ? 0 : 1;
        }
        if (lineGone) {
            Err("the port " + m_line.name + " went away: " + m_session.Port().LastError());
            return kCliPortFailed;
        }
        return SensorsStatus(m_request.addresses.size(), done);
    }

    int WriteReport() {
        if (const int status = Open())
            return status;
        Report report;
        report.tool = CliVersionLine();
        report.port = m_line.name;
        report.baud = m_request.baud;
        report.made = std::chrono::system_clock::now();
        std::size_t answered = 0;
        for (const int address : m_request.addresses) {
            ReportSensor sensor;
            m_session.RunToEnd([&](std::function<void()> finished) {
                ReadForReport(m_session.Link(address), Language::English,
                              [&, finished = std::move(finished)](const ReportSensor& read) {
                                  sensor = read;
                                  finished();
                              });
            });
            if (sensor.reading) {
                ++answered;
            } else {
                Err(Where(address) + ": " + sensor.failure);
            }
            report.sensors.push_back(std::move(sensor));
            if (StreamFailed())
                return kCliFileFailed;
        }
        const ReportFormat format = m_request.format == OutputFormat::Json   ? ReportFormat::Json
                                    : m_request.format == OutputFormat::Html ? ReportFormat::Html
                                                                             : ReportFormat::Csv;
        Out(ReportText(report, format));
        return SensorsStatus(m_request.addresses.size(), answered);
    }

    const CliRequest& m_request;
    CliLine m_line;
    CliSession m_session;
};

} // namespace

int RunCli(const CliRequest& request) {
    int status = kCliDone;
    if (request.command == CliCommand::Ports) {
        Out(PortListText(SystemPorts(), CommPortLines()));
    } else {
        Runner runner(request);
        status = runner.Run();
    }
    // Output that did not go out is a failure whatever else went well.
    return StreamFailed() ? kCliFileFailed : status;
}
