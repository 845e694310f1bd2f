#pragma once

#include "cli/CliOptions.h"

// Carries out a checked request of px95r72-cli and returns the program's exit status: 0 done, 1
// the sensor did not answer or its reply failed its check, 2 a usage error found only when the
// command runs (an MQTT password without a user, a CA file that cannot be used), 3 the port
// cannot be opened or went away, or the MQTT broker refused the login. Data goes to standard
// output, messages to standard error. Needs a QCoreApplication, except for `ports`.
int RunCli(const CliRequest& request);

inline constexpr int kCliDone = 0;
inline constexpr int kCliNoAnswer = 1;
inline constexpr int kCliPortFailed = 3;
inline constexpr int kCliBrokerRefused = 3;
