// The run of kovscan: every stage once, in a fixed order.
#pragma once

// Runs the whole pipeline in the working folder and returns the exit status
// of a complete run (0). Fatal failures stop the process from inside.
int RunKovscan(int argc, char** argv);
