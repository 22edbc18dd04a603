// Counts the heap allocations of a whole program: the test binary and the
// benchmark binary each link alloc_counter.cpp once.
//
// In a plain build malloc, calloc and realloc are replaced with versions that
// count and forward to the C library's own allocator (operator new calls
// malloc, so it is counted too; free stays the library's, which owns every
// block). In a sanitizer build, whose runtime owns malloc, the sanitizer's
// chainable allocation hook counts instead.
#pragma once

#include <atomic>

namespace testutil {
// Allocations made so far by the whole program.
extern std::atomic<long> allocations;
// Nonzero once the counter is installed.
extern const int allocation_counter_installed;
}  // namespace testutil
