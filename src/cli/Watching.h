#pragma once

#include "cli/CliLine.h"
#include "cli/CliOptions.h"

// watch: the sensors of --address in turn on the line, on a line session of its own, until
// --count readings of each or an interrupt; the exit status as RunCli returns it.
int Watch(const CliRequest& request, const CliLine& line);
