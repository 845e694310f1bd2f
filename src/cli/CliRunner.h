#pragma once

#include "cli/CliOptions.h"

#include <cstddef>

// Carries out a checked request of px95r72-cli and returns the program's exit status (see
// SensorsStatus). Data goes to standard output, messages to standard error. Needs a
// QCoreApplication, except for `ports`.
int RunCli(const CliRequest& request);

inline constexpr int kCliDone = 0;
inline constexpr int kCliNoAnswer = 1;
inline constexpr int kCliPortFailed = 3;
inline constexpr int kCliFileFailed = 3;
inline constexpr int kCliBrokerRefused = 3;

// The one exit-status rule of every command, help's and the manual page's "Exit status": a usage
// error (kCliUsageStatus, also one found only when the command runs: an MQTT password without a
// user, a CA file that cannot be used), then the port or a file that cannot be opened or written
// or a port that went away, or an MQTT broker that refused (3), end the command with their own
// status first. Otherwise it is this: 0 when every sensor asked for answered, 1 when one did not
// (or its replies failed their check, or it refused what was asked).
inline int SensorsStatus(std::size_t asked, std::size_t answered) {
    return answered >= asked ? kCliDone : kCliNoAnswer;
}
