/*
 * Keeps a running count of heap allocations, not of frees, by one of two routes picked at compile
 * time: a sanitizer hook, or replacements of malloc, calloc and realloc that forward to glibc's
 * own entry points.
 */
#include "support/alloc_counter.h"

#include <cstddef>

namespace testutil {
// Constant-initialized: what is counted during static construction is not reset by a later
// initializer.
std::atomic<long> allocations{0};
}  // namespace testutil

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtime's public hook (its header is not installed with
// every compiler).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*on_malloc)(const volatile void*, size_t),
                                                         void (*on_free)(const volatile void*));
namespace {
void count_malloc(const volatile void*, size_t) { testutil::allocations++; }
void ignore_free(const volatile void*) {}
}  // namespace
namespace testutil {
// Runs during static initialization; allocations made before it go uncounted in this build.
const int allocation_counter_installed = __sanitizer_install_malloc_and_free_hooks(count_malloc, ignore_free);
}  // namespace testutil
#else
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);

void* malloc(size_t size) {
  testutil::allocations++;
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  testutil::allocations++;
  return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size) {
  testutil::allocations++;
  return __libc_realloc(block, size);
}
}
namespace testutil {
const int allocation_counter_installed = 1;
}  // namespace testutil
#endif
