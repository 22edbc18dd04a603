// Fatal error reporting and integer vectors with a chosen index range, for
// the linear-system solver.
#pragma once

// Writes "Numerical Recipes run-time error...\n", the message and
// "...now exiting to system...\n" on standard error and stops the process
// with status 1.
[[noreturn]] void nrerror(const char* message);

// Integer vector addressed by indices lo - 1 to hi (hi - lo + 2 ints).
// hi below lo - 1, or no memory, stops the process through nrerror.
// Release with free_ivector(v, lo, hi) and the same lo.
int* ivector(int lo, int hi);

// Releases a vector from ivector(lo, ...); hi is not used.
void free_ivector(int* v, int lo, int hi);
