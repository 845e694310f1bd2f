/*
 * Turns a broker message into a checked command, maps the outcome of running it into an answer,
 * and formats both as one log line. CheckCommand runs first: it either accepts the message,
 * filling in the address, the register and the 16-bit word, or sets a refusal and leaves the
 * fields it had not reached yet unset. Once the write has run, AnswerOfRun reads either the failed
 * read held before the write or the parameter's outcomes. CommandLine then joins the checked
 * command and the answer, and ResultName supplies the fixed result names both use.
 */
#include "mqtt/MqttCommand.h"

#include "exchange/ParameterOutcome.h"
#include "exchange/Profile.h"
#include "exchange/QuotedText.h"
#include "exchange/Vocabulary.h"

#include <algorithm>

namespace {

// A level of the topic or the payload as a message and the answer show it: a line of its own,
// never a control character or a byte that is no UTF-8.
std::string Shown(std::string_view text) { return EscapedText(QuotedPrefix(text)); }

// Joins the names of the writable registers, in the order SensorRegisters lists them, with ", ",
// for the unknown-parameter refusal.
std::string ParameterNames() {
    std::string names;
    for (const SensorRegister& reg : SensorRegisters())
        if (reg.Writable())
            names += (names.empty() ? "" : ", ") + std::string(reg.name);
    return names;
}

// The topic's address level as the gateway writes it ("2", never "02" or "+2").
std::optional<int> AddressOf(std::string_view level) {
    // Refuses an empty level, more than three characters, any sign or non-digit, and a leading
    // zero, so "02" and "0" itself both fail; at most three digits keeps stoi within 999.
    if (level.empty() || level.size() > 3 || level.front() == '0' ||
        !std::all_of(level.begin(), level.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoi(std::string(level));
}

// Blanks here include CR and LF, and a text of blanks alone gives an empty view.
std::string_view Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Why `payload` is no value of `reg`, or nothing when it is one; `word` gets the value.
std::optional<std::string> ValueProblem(const SensorRegister& reg, const MqttCommandMessage& m,
                                        std::uint16_t& word) {
    // The size is checked first, so an overlong value is refused before its bytes are inspected.
    if (m.size > kLongestCommand)
        return "the value is " + std::to_string(m.size) + " bytes long, longer than any value (" +
               std::to_string(kLongestCommand) + " bytes at most)";
    if (FirstNonUtf8(m.payload) != std::string_view::npos)
        return "the value is not UTF-8 text";
    const std::string_view text = Trimmed(m.payload);
    if (text.empty())
        return std::string("the value is empty");
    // Strips at most one leading sign, so "+7" and "-7" count as plain integers but "+-7" does
    // not.
    const std::string_view digits = text.substr(text[0] == '+' || text[0] == '-' ? 1 : 0);
    const bool integer = !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) {
        return c >= '0' && c <= '9';
    });
    const auto whole = WholeNumber(text);
    if (!whole && !integer) {
        // Sorts the wording of the refusal: "2.5" has a digit and only number characters, so it is
        // "not a whole number", while "abc" is "not a number".
        const bool decimal = text.find_first_of("0123456789") != std::string_view::npos &&
                             std::all_of(text.begin(), text.end(), [](char c) {
                                 return (c >= '0' && c <= '9') || c == '.' || c == '-' ||
                                        c == '+' || c == 'e' || c == 'E';
                             });
        return "the value '" + Shown(text) + "' is not " +
               (decimal ? "a whole number" : "a number");
    }
    // Digits beyond what a 64-bit number holds are out of range too.
    if (!whole || *whole < *reg.lowest || *whole > *reg.highest)
        return std::string(reg.name) + " takes " + std::to_string(*reg.lowest) + " to " +
               std::to_string(*reg.highest) + ", not " + Shown(text);
    // Within the range, so within what a register holds: the word is the value.
    word = static_cast<std::uint16_t>(*whole);
    // Only this path sets `word`; every refusal above leaves it as the caller passed it.
    return std::nullopt;
}

} // namespace

std::string_view ResultName(CommandResult result) {
    switch (result) {
    case CommandResult::Applied: return "applied";
    case CommandResult::AlreadySo: return "already_so";
    case CommandResult::Refused: return "refused";
    case CommandResult::Replaced: return "replaced";
    case CommandResult::NotSent: return "not_sent";
    case CommandResult::NoReply: return "no_reply";
    case CommandResult::Unknown: return "unknown";
    case CommandResult::ReadsOther: return "reads_other";
    }
    // Reached only for a value outside the enumerators.
    return "unknown";
}

CheckedCommand CheckCommand(const MqttTopics& topics, const MqttCommandMessage& message,
                            const std::vector<int>& addresses) {
    CheckedCommand command;
    // Starts as the payload as shown, so that any refusal can quote it; an accepted command
    // replaces it with the word's decimal form.
    command.value = Shown(message.payload);
    std::string_view topic = message.topic;
    constexpr std::string_view kSet = "/set";
    // `slash` is the first '/' after the base, found only when the topic starts with the base and
    // ends in "/set".
    const std::size_t slash = topic.starts_with(topics.Base()) && topic.ends_with(kSet)
                                  ? topic.find('/', topics.Base().size())
                                  : std::string_view::npos;
    // Demands exactly two levels between the base and "/set". If the base is "b/", then in
    // "b/2/x/set" the '/' after `slash` (3) is at 5, where "/set" begins, but "b/2/x/y/set" has
    // one at 5 while "/set" begins at 7.
    if (slash == std::string_view::npos ||
        topic.find('/', slash + 1) != topic.size() - kSet.size()) {
        command.refusal = "not a set topic of this gateway";
        return command;
    }
    const std::string_view addressLevel =
        topic.substr(topics.Base().size(), slash - topics.Base().size());
    const std::string_view parameterLevel =
        topic.substr(slash + 1, topic.size() - kSet.size() - slash - 1);
    // Set before any further check, so that every later refusal still has a topic to answer on and
    // CommandLine can show both levels.
    command.resultTopic = std::string(topic.substr(0, topic.size() - kSet.size())) + "/result";
    command.addressLevel = Shown(addressLevel);
    command.parameterLevel = Shown(parameterLevel);

    // A retained command would be written again at every reconnect of the gateway, and to a
    // sensor that may since have been set otherwise on site.
    if (message.retained) {
        command.refusal = "a retained message is never acted on: publish the command without the "
                          "retain flag";
        return command;
    }
    command.address = AddressOf(addressLevel);
    // A level that is no address leaves `address` empty, which never equals the reading address,
    // so this check comes before the watched-list check and keeps its own reason.
    if (command.address == kAddressReadAddress) {
        command.refusal = "address " + std::to_string(kAddressReadAddress) +
                          " is answered by any lone sensor: never commanded through the broker";
        return command;
    }
    if (!command.address ||
        std::find(addresses.begin(), addresses.end(), *command.address) == addresses.end()) {
        command.refusal = "'" + command.addressLevel + "' is no sensor this gateway watches";
        // Keeps `address` set only for a sensor this gateway watches.
        command.address.reset();
        return command;
    }
    // "address" is refused by name before the register lookup, with its own reason.
    if (parameterLevel == "address") {
        command.refusal = "the address is changed on site (px95r72-cli set-address), never through "
                          "the broker";
        return command;
    }
    const SensorRegister* reg = FindRegister(parameterLevel);
    if (reg == nullptr) {
        command.refusal =
            "unknown parameter '" + command.parameterLevel + "': one of " + ParameterNames();
        return command;
    }
    // Set before the writability check, so the log line names the register even when the command
    // is refused.
    command.parameter = reg;
    if (!reg->Writable()) {
        command.refusal = std::string(reg->name) + " is measured by the sensor and cannot be set";
        return command;
    }
    std::uint16_t word = 0;
    if (auto problem = ValueProblem(*reg, message, word)) {
        command.refusal = std::move(*problem);
        return command;
    }
    command.value = std::to_string(word);
    command.word = word;
    return command;
}

CommandAnswer AnswerOfRun(const std::optional<ExchangeResult>& heldReadFailed,
                          const std::vector<ParameterOutcome>& outcomes, std::uint16_t word) {
    CommandAnswer answer;
    if (heldReadFailed) {
        const ExchangeResult& held = *heldReadFailed;
        // A timeout maps to no_reply, a refusal to refused, and any other end of the held read to
        // not_sent.
        answer.result = held.end == ExchangeEnd::TimedOut  ? CommandResult::NoReply
                        : held.end == ExchangeEnd::Refused ? CommandResult::Refused
                                                           : CommandResult::NotSent;
        answer.reason = "reading it before the write: " + ExchangeReason(held, Language::English) +
                        "; nothing was written";
        return answer;
    }
    // No failed held read and no outcome means the command never ran.
    if (outcomes.empty()) {
        answer.result = CommandResult::NotSent;
        answer.reason = "not run";
        return answer;
    }
    // Only the first outcome counts: one command sets one parameter.
    const ParameterOutcome& outcome = outcomes.front();
    const std::string why = ExchangeReason(outcome.exchange, Language::English);
    switch (outcome.fate) {
    case ParameterFate::Applied:
        answer.result = CommandResult::Applied;
        // `held` is the value the read after the write found.
        answer.readBack = outcome.held;
        break;
    case ParameterFate::AlreadySo:
        answer.result = CommandResult::AlreadySo;
        answer.readBack = word; // not written: the read before the write found it so
        break;
    case ParameterFate::Refused:
        answer.result = CommandResult::Refused;
        answer.reason = why;
        break;
    case ParameterFate::Unconfirmed:
        answer.result = CommandResult::Unknown;
        answer.reason = "the write went out, but its echo was lost (" + why +
                        "): it may have been taken; read it back";
        break;
    case ParameterFate::Unverified:
        answer.result = CommandResult::Unknown;
        answer.reason = "the sensor echoed the write, but reading it back: " + why;
        break;
    case ParameterFate::ReadsOther:
        answer.result = CommandResult::ReadsOther;
        answer.readBack = outcome.held;
        answer.reason = "the sensor echoed the write, but it reads " + std::to_string(outcome.held);
        break;
    case ParameterFate::BadValue:
        answer.result = CommandResult::Refused;
        answer.reason = "not a value it takes, not sent";
        break;
    case ParameterFate::NotSent:
        answer.result = CommandResult::NotSent;
        answer.reason = why;
        break;
    }
    return answer;
}

std::string CommandLine(const CheckedCommand& command, const CommandAnswer& answer) {
    std::string line;
    // A value that was refused is quoted: it may be empty, or blanks.
    const std::string value = command.Accepted() ? command.value : "'" + command.value + "'";
    // The line takes one of three forms: with the address and register when both were found; with
    // the levels as shown when the topic belonged to this gateway; and with the value alone for a
    // foreign topic.
    if (command.address && command.parameter)
        line = "address " + std::to_string(*command.address) + ": MQTT set " +
               std::string(command.parameter->name) + " " + value;
    else if (!command.resultTopic.empty())
        line = "MQTT set " + command.addressLevel + "/" + command.parameterLevel + " " + value;
    else
        line = "MQTT set " + value;
    std::string result(ResultName(answer.result));
    // "already_so" becomes "already so" and "not_sent" becomes "not sent", so the line reads as
    // words.
    std::replace(result.begin(), result.end(), '_', ' ');
    line += ": " + result;
    // Appended whenever the answer carries a value: after an applied write, a read-back that
    // disagrees, and already_so, which gives the commanded word.
    if (answer.readBack)
        line += ", read back " + std::to_string(*answer.readBack);
    if (!answer.reason.empty())
        line += ": " + answer.reason;
    return line;
}
