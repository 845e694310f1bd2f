#pragma once

#include "cli/CliOptions.h"

// Carries out a checked request of px95r72-cli and returns the program's exit status: 0 done, 1
// the sensor did not answer or its reply failed its check, 2 a usage error found only when the
// command runs (an MQTT password without a user, a CA file that cannot be used), 3 the port or a
// file cannot be opened or written (standard output among them) or the port went away, or the
// MQTT broker refused the login. Data goes to standard output, messages to standard error. Needs
// a QCoreApplication, except for `ports`.
int RunCli(const CliRequest& request);

inline constexpr int kCliDone = 0;
inline constexpr int kCliNoAnswer = 1;
inline constexpr int kCliPortFailed = 3;
inline constexpr int kCliFileFailed = 3;
inline constexpr int kCliBrokerRefused = 3;
