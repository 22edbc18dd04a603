// The run of kovscan: every stage once, in a fixed order.
#pragma once

#include "base/parallel.h"

// Runs the whole pipeline in the working folder and returns the exit status
// of a complete run (0). Fatal failures stop the process from inside. The
// scan and the bootstrap share their tasks through parallel; a process that
// does not lead computes the same stages but writes nothing: no file, no
// line on standard output or standard error, and takes no folder lock.
int RunKovscan(int argc, char** argv, ParallelContext& parallel = SingleProcess());
