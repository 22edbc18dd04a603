#include "numeric/nrutil.h"

#include <cstdio>
#include <cstdlib>

void nrerror(const char* message) {
  std::fflush(stdout);
  std::fprintf(stderr, "Numerical Recipes run-time error...\n");
  std::fprintf(stderr, "%s\n", message);
  std::fprintf(stderr, "...now exiting to system...\n");
  std::exit(1);
}

int* ivector(int lo, int hi) {
  // hi - lo + 2 ints, computed wide so that extreme bounds cannot wrap.
  long long count = static_cast<long long>(hi) - lo + 2;
  if (count < 1) nrerror("allocation failure in ivector()");
  int* base = static_cast<int*>(std::malloc(static_cast<size_t>(count) * sizeof(int)));
  if (!base) nrerror("allocation failure in ivector()");
  // Index lo - 1 is the first int of the storage.
  return base - (static_cast<long long>(lo) - 1);
}

void free_ivector(int* v, int lo, int hi) {
  (void)hi;
  if (!v) return;
  std::free(v + (static_cast<long long>(lo) - 1));
}
