#pragma once

#include <sys/types.h>

// What /proc tells of a process: the benchmarks' measure of a process they started, or of
// themselves (getpid()).

// CPU used so far, user and system (fields 14 and 15 of /proc/PID/stat), in seconds; 0 when the
// process is gone.
double ProcessCpu(pid_t pid);

// CPU used so far by all the threads of a process, to the nanosecond (the scheduler's own count,
// /proc/PID/task/*/schedstat), in seconds; 0 when the process is gone. Fine enough for a process
// that spends a few milliseconds in a run, where the clock ticks of ProcessCpu are too coarse.
double ProcessRunTime(pid_t pid);

// A line of /proc/PID/status ("VmHWM:", "VmRSS:") in MiB; 0 when it cannot be read.
double ProcessMemory(pid_t pid, const char* key);
