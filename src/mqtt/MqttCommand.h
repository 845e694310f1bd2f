#pragma once

#include "exchange/LineSession.h"
#include "exchange/ParameterOutcome.h"
#include "exchange/Sensor.h"
#include "mqtt/MqttTopics.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Commands from the broker: a set message on PREFIX/GATEWAY/ADDRESS/PARAMETER/set asks for one
// parameter of one sensor of this gateway. Each is checked here before anything goes to the
// line, and each gets one answer, on PREFIX/GATEWAY/ADDRESS/PARAMETER/result.

// No value a parameter takes is longer than "+60000"; a payload of more bytes than this is no
// command, and only this much of it is kept for the answer.
inline constexpr std::size_t kLongestCommand = 32;

// A set message as the broker delivered it: its payload cut to kLongestCommand bytes, with the
// size it had.
struct MqttCommandMessage {
    std::string topic;
    std::string payload;
    std::size_t size = 0;
    bool retained = false;
};

// What became of a command. Refused, Replaced and NotSent never reached the sensor.
enum class CommandResult {
    Applied,    // written, echoed and read back equal
    AlreadySo,  // the sensor held the value already: not written
    Refused,    // by the checks here, or by the sensor (an exception reply)
    Replaced,   // a newer command for the same sensor came while it waited
    NotSent,    // the port was away, or went, or the watch ended before its turn
    NoReply,    // the sensor did not answer the read before the write: nothing was written
    Unknown,    // the write went out but its echo or read-back was lost: it may have been taken
    ReadsOther, // echoed, but read back as another value
};

// "applied", "already_so", "refused", "replaced", "not_sent", "no_reply", "unknown",
// "reads_other": the result's value in the answer's JSON.
std::string_view ResultName(CommandResult result);

// A command after its checks. The levels of its topic are kept as given (escaped) for the
// answer's topic and its line; `word` is set when the command may go to the line.
struct CheckedCommand {
    std::string resultTopic;    // where its answer goes; empty for a topic that is no set topic
    std::string addressLevel;   // the topic's address level, escaped
    std::string parameterLevel; // the topic's parameter level, escaped
    std::optional<int> address;
    const SensorRegister* parameter = nullptr;
    std::string value; // the payload as a message shows it (escaped, cut short)
    std::optional<std::uint16_t> word;
    std::string refusal; // why it is refused; empty when it may go to the line

    bool Accepted() const { return word.has_value(); }
};

// Checks a set message against this gateway's topics and sensors (`addresses`, watch's list):
// not retained (a retained message would be acted on again at every reconnect), a sensor of the
// list (never 250, which any lone sensor answers), one of the eight parameters by its command
// line name, and a payload that is a whole number within the parameter's range, as the register
// table gives it. The address change has no topic: the broker never reaches it.
CheckedCommand CheckCommand(const MqttTopics& topics, const MqttCommandMessage& message,
                            const std::vector<int>& addresses);

// The answer to a command: what became of it, why, and the value the sensor was read to hold.
struct CommandAnswer {
    CommandResult result = CommandResult::Refused;
    std::string reason; // empty for Applied and AlreadySo
    std::optional<std::uint16_t> readBack;
};

// The answer to a command for `word` that was run on the line as ParameterRun runs one parameter
// with its held value read first: the failed read of the held value, or the parameter's outcome.
CommandAnswer AnswerOfRun(const std::optional<ExchangeResult>& heldReadFailed,
                          const std::vector<ParameterOutcome>& outcomes, std::uint16_t word);

// The command and its answer in one line on standard error, for the journal:
//   address 2: MQTT set display-max 25000: applied, read back 25000
//   MQTT set 9/range '12000': refused: '9' is no sensor this gateway watches
std::string CommandLine(const CheckedCommand& command, const CommandAnswer& answer);
