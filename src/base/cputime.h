// Processor time of the process and of the calling thread, for the run's
// statistics (--stats): on a machine shared with other work these are
// steadier measures of a phase's cost than wall time.
#pragma once

#include <time.h>

inline double cpu_clock_seconds(clockid_t clock) {
  timespec t{};
  if (clock_gettime(clock, &t) != 0) return 0.0;
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// User and system time of every thread of the process so far.
inline double ProcessCpuSeconds() { return cpu_clock_seconds(CLOCK_PROCESS_CPUTIME_ID); }

// User and system time of the calling thread so far.
inline double ThreadCpuSeconds() { return cpu_clock_seconds(CLOCK_THREAD_CPUTIME_ID); }
