#include "cli/Watching.h"

#include "cli/CliFormat.h"
#include "cli/CliRunner.h"
#include "cli/InterruptNotifier.h"
#include "cli/WatchRoster.h"
#include "commission/SensorVerbs.h"
#include "exchange/Sensor.h"
#include "mqtt/MqttCommand.h"
#include "mqtt/MqttPublisher.h"
#include "mqtt/SensorAvailability.h"
#include "trend/CsvFormat.h"
#include "trend/WholeLineFile.h"

#include "rtu/Mbap.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// watch: the sensors in turn on the one line, a line of output for each decoded reply, and with
// --mqtt each reading to the broker. Without --count it keeps going whatever the line and the
// broker do: a port that cannot be opened or goes away is tried again, a broker that is away
// gets what was held once it is back. Only a broker that refuses the login (or the connection),
// or whose certificate fails verification, ends it, with status 3: trying again would not
// change its answer; and output that cannot be written (--output or standard output), with
// status 3 too: the readings would go nowhere.
//
// With --mqtt-commands, a command from the broker is checked as it comes (CheckCommand) and
// waits for the line; each sensor holds one at most, the newest. It goes out between two polls,
// one command at most while a poll is due, so that a flood of commands leaves polling on time; it
// is written and read back as profile apply writes (ParameterRun, the held value read first).
class Watching {
public:
    Watching(const CliRequest& request, const CliLine& line)
        : m_request(request), m_line(line), m_session(request),
          m_roster(request.addresses, std::chrono::milliseconds(request.intervalMs), Clock::now()),
          m_availability(m_roster.Sensors().size()), m_failedCheck(m_roster.Sensors().size()),
          m_waiting(m_roster.Sensors().size()) {
        m_wake.setSingleShot(true);
        m_wake.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_wake, &QTimer::timeout, &m_context, [this] { Pump(); });
        m_reopen.setInterval(kReopenEvery);
        QObject::connect(&m_reopen, &QTimer::timeout, &m_context, [this] { Reopen(); });
    }

    int Run() {
        const bool json = m_request.format == OutputFormat::Json;
        if (!m_request.output.empty() && !m_file.Open(QString::fromStdString(m_request.output),
                                                      json ? std::string() : CsvHeaderEnglish())) {
            Err("cannot open " + m_request.output + ": " + m_file.ErrorText().toStdString());
            return kCliFileFailed;
        }
        if (m_request.output.empty() && !json)
            Out(CsvHeaderEnglish()); // a failure ends the watch at its first turn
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
        if (!m_session.Line().Open(m_line.commPort, m_request.baud)) {
            if (!endless)
                return PortFailed(m_line, m_session.Port().LastError());
            PortFailed(m_line, m_session.Port().LastError());
            PortAway("");
        }
        if (mqtt) {
            MqttPublisher::CommandHandler onCommand;
            if (mqtt->commands) {
                m_topics.emplace(mqtt->prefix, mqtt->gateway);
                onCommand = [this](const MqttCommandMessage& message) {
                    QMetaObject::invokeMethod(
                        &m_context, [this, message] { CommandArrived(message); },
                        Qt::QueuedConnection);
                };
            }
            m_publisher = std::make_unique<MqttPublisher>(
                *mqtt,
                [this](const MqttEvent& event) {
                    // Events come on the publisher's thread: each is handled on this one.
                    QMetaObject::invokeMethod(
                        &m_context, [this, event] { MqttEventArrived(event); },
                        Qt::QueuedConnection);
                },
                std::move(onCommand));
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
        if (m_file.IsOpen() && !m_file.Close())
            FileFailed();

        for (const std::string& line : WatchSummary(m_roster))
            Err(line);
        if (const int late = m_session.Line().UnawaitedFrames(); late > 0)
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
            if (m_topics)
                Err(CommandSummary(mqttStatus.answersDropped));
        }
        // A sensor has answered when one of its replies was decoded.
        const auto& sensors = m_roster.Sensors();
        const auto answered =
            std::count_if(sensors.begin(), sensors.end(),
                          [](const WatchRoster::Sensor& s) { return s.decoded > 0; });
        if (m_status == kCliDone)
            return SensorsStatus(sensors.size(), static_cast<std::size_t>(answered));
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
        AnswerWaiting(CommandResult::NotSent, "the watch ended before its turn");
        if (!m_session.Line().Pending(m_poll) && !m_commandOnLine)
            m_loop.quit();
    }

    // Output that can no longer be written ends the watch: the readings would go nowhere. True
    // when it has ended.
    bool OutputLost() {
        if (!StreamFailed())
            return false;
        m_status = kCliFileFailed;
        Stop();
        return true;
    }

    void FileFailed() {
        Err("writing " + m_request.output + " failed: " + m_file.ErrorText().toStdString());
        m_status = kCliFileFailed;
        Stop();
    }

    // The next poll, when a sensor is due and the line is free; otherwise the wake-up for it.
    void Pump() {
        if (m_stopping || OutputLost() || m_session.Line().Pending(m_poll) || m_commandOnLine)
            return;
        const auto now = Clock::now();
        if (!m_portAway && (!m_commandWasLast || !m_roster.Next(now)))
            if (const auto waiting = NextWaiting()) {
                StartCommand(*waiting);
                return;
            }
        while (const auto index = m_roster.Next(now)) {
            if (m_portAway) {
                m_roster.Unsent(*index, now);
                Unreachable(*index);
                continue;
            }
            m_roster.Started(*index, now, m_lineFree);
            m_commandWasLast = false;
            const int address = m_roster.Sensors()[*index].address;
            m_submitting = true;
            m_poll = m_session.Line().Submit(
                ReadRequest(m_session.PortTag(), static_cast<std::uint8_t>(address),
                            kIlluminanceRegister, kSensorRegisterCount),
                [this, i = *index](const ExchangeResult& result) {
                    if (!m_submitting) {
                        Ended(i, result);
                        return;
                    }
                    // It could not go out: later, as a reply would come, for this is in the
                    // middle of the poll's start.
                    QMetaObject::invokeMethod(
                        &m_context, [this, i, result] { Ended(i, result); }, Qt::QueuedConnection);
                });
            m_submitting = false;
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
        } else if (result.end == ExchangeEnd::Refused &&
                   !IsGatewayException(result.check.exceptionCode)) {
            // The sensor is there and refused; a gateway's own refusal says it is not.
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
                m_status = ExchangeFailed(poll, result, m_session.Port().LastError());
                Stop();
            } else {
                PortAway(ExchangeReason(result) + ": " + m_session.Port().LastError());
                Unreachable(index);
            }
        } else {
            m_roster.Ended(index, result.end == ExchangeEnd::TimedOut
                                      ? WatchRoster::Outcome::TimedOut
                                      : WatchRoster::Outcome::Rejected);
            if (sensor.missedRun <= SensorAvailability::kMissesToOffline)
                Err(poll + ": " + ExchangeReason(result));
            Missed(index, result);
        }
        if (m_request.polls && m_roster.Done(*m_request.polls))
            Stop();
        if (m_stopping || OutputLost()) {
            m_loop.quit();
            return;
        }
        Pump();
    }

    // A decoded reply: its line, and its message to the broker.
    void Reading(const Measurement& measurement) {
        if (m_publisher)
            m_publisher->Publish(measurement);
        const std::string line = m_request.format == OutputFormat::Json
                                     ? ReadingJson(measurement) + "\n"
                                     : CsvLine(measurement);
        if (!m_file.IsOpen())
            Out(line); // a failure ends the watch once this reply has been dealt with
        else if (!m_file.Write(line))
            FileFailed();
    }

    // A poll without a good reply. The third in a row turns the sensor offline, as the broker's
    // availability does, and is reported once; the rest are not, so that a sensor that is gone
    // does not fill the log at every turn. A sensor that was heard, but whose replies failed
    // their check, is not called silent: what is wrong is its replies (or the line's noise).
    void Missed(std::size_t index, const ExchangeResult& result) {
        const int address = m_roster.Sensors()[index].address;
        if (result.end == ExchangeEnd::Rejected)
            m_failedCheck[index] = VerdictText(result);
        if (m_publisher)
            m_publisher->Missed(static_cast<std::uint8_t>(address));
        if (!m_availability[index].Missed())
            return;
        const std::string head = "address " + std::to_string(address) + ": ";
        if (m_failedCheck[index])
            Err(head + "answers, but its replies fail their check: " + *m_failedCheck[index] +
                "; asked again at each of its turns, reported when a reply passes");
        else
            Err(head + "no reply to " + std::to_string(SensorAvailability::kMissesToOffline) +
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
                m_line.name + " is open again");
    }

    // A good reply: a sensor that was offline is reported back, with what came in between.
    void Back(std::size_t index, long missedBefore, long unsentBefore) {
        const bool wasOffline =
            m_availability[index].Current() == SensorAvailability::State::Offline;
        m_availability[index].Answered();
        m_failedCheck[index].reset();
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
        AnswerWaiting(CommandResult::NotSent,
                      m_line.name + " went away: a command is not kept for later");
        Err((why.empty() ? std::string() : m_line.name + " went away: " + why + "; ") +
            "trying to open " + m_line.name + " again every " +
            std::to_string(kReopenEvery.count()) + " s");
        m_reopen.start();
    }

    void Reopen() {
        if (m_stopping || !m_session.Line().Open(m_line.commPort, m_request.baud))
            return;
        m_portAway = false;
        m_reopen.stop();
        const auto away =
            std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - m_awaySince);
        Err(m_line.name + " is open again after " + std::to_string(away.count()) + " s");
        m_lineFree = Clock::now();
        Pump();
    }

    // --- commands from the broker ---

    // A set message: checked at once, and refused, or kept for the line in place of the one
    // its sensor held (which is answered "replaced"); nothing is kept while the port is away.
    void CommandArrived(const MqttCommandMessage& message) {
        CheckedCommand command = CheckCommand(*m_topics, message, m_request.addresses);
        if (!command.Accepted()) {
            Answer(command, {CommandResult::Refused, command.refusal, std::nullopt});
            return;
        }
        if (m_stopping) {
            Answer(command, {CommandResult::NotSent, "the watch is ending", std::nullopt});
            return;
        }
        if (m_portAway) {
            Answer(command,
                   {CommandResult::NotSent,
                    m_line.name + " is away: a command is not kept for later", std::nullopt});
            return;
        }
        const auto& sensors = m_roster.Sensors();
        const auto at = std::find_if(sensors.begin(), sensors.end(), [&](const auto& sensor) {
            return sensor.address == *command.address;
        });
        auto& waiting = m_waiting[static_cast<std::size_t>(at - sensors.begin())];
        if (waiting)
            Answer(*waiting, {CommandResult::Replaced,
                              "a newer command for address " + std::to_string(*command.address) +
                                  " came before its turn: " + std::string(command.parameter->name) +
                                  " " + command.value,
                              std::nullopt});
        waiting = std::move(command);
        Pump();
    }

    // The sensor whose command goes next: each in turn after the last one that went.
    std::optional<std::size_t> NextWaiting() const {
        for (std::size_t i = 0; i < m_waiting.size(); ++i) {
            const std::size_t index = (m_commandTurn + i) % m_waiting.size();
            if (m_waiting[index])
                return index;
        }
        return std::nullopt;
    }

    void StartCommand(std::size_t index) {
        m_running = std::move(*m_waiting[index]);
        m_waiting[index].reset();
        m_commandTurn = (index + 1) % m_waiting.size();
        m_commandOnLine = true;
        m_commandWasLast = true;
        const ParameterRun::Item item{m_running.parameter, m_running.value, m_running.word};
        m_run = std::make_unique<ParameterRun>(m_session.Link(*m_running.address), 1,
                                               [item](std::size_t) { return item; });
        // As profile apply: a value the sensor holds already is not written again.
        m_run->SkipHeld(true);
        m_run->Start([this](const ParameterRun::End& end) {
            // Possibly within Start (a port that is gone): the run ends after it has returned.
            QMetaObject::invokeMethod(
                &m_context, [this, end] { CommandEnded(end); }, Qt::QueuedConnection);
        });
    }

    void CommandEnded(const ParameterRun::End& end) {
        m_run.reset();
        m_commandOnLine = false;
        m_lineFree = Clock::now();
        // The polls that came due while the command held the line waited for it.
        if (!m_portAway)
            for (const WatchRoster::Sensor& sensor : m_roster.Sensors())
                m_delayedPolls += sensor.due <= m_lineFree ? 1 : 0;
        const CommandAnswer answer = AnswerOfRun(end.heldReadFailed, end.outcomes, *m_running.word);
        if (answer.readBack && m_publisher)
            m_publisher->ParameterHeld(static_cast<std::uint8_t>(*m_running.address),
                                       *m_running.parameter, *answer.readBack);
        Answer(m_running, answer);
        if (m_stopping) {
            if (!m_session.Line().Pending(m_poll))
                m_loop.quit();
            return;
        }
        Pump();
    }

    // Every command that waits, answered so, and none left waiting.
    void AnswerWaiting(CommandResult result, const std::string& reason) {
        for (auto& waiting : m_waiting)
            if (waiting) {
                Answer(*waiting, {result, reason, std::nullopt});
                waiting.reset();
            }
    }

    // One line on standard error for the journal, and the answer on the command's result topic.
    void Answer(const CheckedCommand& command, const CommandAnswer& answer) {
        ++m_results[answer.result];
        Err(CommandLine(command, answer));
        if (m_publisher)
            m_publisher->Answer(command, answer);
    }

    // "MQTT commands: 2 applied, 998 replaced, 5 refused; 3 polls waited for a command", and the
    // answers that a full queue dropped, if any.
    std::string CommandSummary(std::uint64_t answersDropped) const {
        std::string counts;
        for (const auto& [result, count] : m_results) {
            std::string name(ResultName(result));
            std::replace(name.begin(), name.end(), '_', ' ');
            counts += (counts.empty() ? "" : ", ") + std::to_string(count) + " " + name;
        }
        return "MQTT commands: " + (counts.empty() ? std::string("none") : counts) + "; " +
               std::to_string(m_delayedPolls) + " polls waited for a command" +
               (answersDropped > 0 ? "; " + std::to_string(answersDropped) +
                                         " answers dropped from a full queue (the broker was away)"
                                   : "");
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

    const CliRequest& m_request;
    const CliLine& m_line;
    CliSession m_session;
    WatchRoster m_roster;
    WholeLineFile m_file;
    QEventLoop m_loop;
    QTimer m_wake;
    QTimer m_reopen;
    // Receives what is posted to this thread; it outlives the publisher, whose thread posts.
    QObject m_context;
    std::unique_ptr<MqttPublisher> m_publisher;
    // Each sensor's, as the broker's availability has it: what is reported on standard error
    // follows the same changes.
    std::vector<SensorAvailability> m_availability;
    // Since its last good reply: why the last of its replies that came failed its check.
    std::vector<std::optional<std::string>> m_failedCheck;
    Clock::time_point m_lineFree = Clock::now();
    Clock::time_point m_awaySince{};
    bool m_portAway = false;
    bool m_stopping = false;
    // The poll on the line, and whether it is being submitted right now.
    LineRequest m_poll;
    bool m_submitting = false;
    // With --mqtt-commands: the gateway's topics, each sensor's waiting command, the command on
    // the line and its run, and what became of the commands.
    std::optional<MqttTopics> m_topics;
    std::vector<std::optional<CheckedCommand>> m_waiting;
    std::size_t m_commandTurn = 0;
    bool m_commandOnLine = false;
    bool m_commandWasLast = false; // the line's last use was a command: a due poll goes next
    CheckedCommand m_running;
    std::unique_ptr<ParameterRun> m_run;
    std::map<CommandResult, long> m_results;
    long m_delayedPolls = 0;
    int m_status = kCliDone;
};

} // namespace

int Watch(const CliRequest& request, const CliLine& line) {
    Watching watching(request, line);
    return watching.Run();
}
