// A pair likelihood evaluation allocates nothing.
//
// Allocations of the whole test program are counted. In a plain build this
// file replaces malloc, calloc and realloc with versions that count and
// forward to the C library's own allocator (operator new calls malloc, so it
// is counted too; free stays the library's, which owns every block). In a
// sanitizer build, whose runtime owns malloc, the sanitizer's chainable
// allocation hook counts instead. Each test first shows that the counter
// sees allocations.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <memory>

#include "pair_fixture.h"
#include "pairmodel/pairfit.h"
#include "pairmodel/pairlike.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's public hook (its header is not installed with
// every compiler).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*on_malloc)(const volatile void*, size_t),
                                                         void (*on_free)(const volatile void*));
namespace {
void count_malloc(const volatile void*, size_t) { allocations++; }
void ignore_free(const volatile void*) {}
const int hooked = __sanitizer_install_malloc_and_free_hooks(count_malloc, ignore_free);
}  // namespace
#else
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);

void* malloc(size_t size) {
  allocations++;
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  allocations++;
  return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size) {
  allocations++;
  return __libc_realloc(block, size);
}
}
namespace {
const int hooked = 1;
}  // namespace
#endif

namespace {

using pairtest::Example;
using pairtest::Silence;

class PairAllocation : public testing::Test {
 protected:
  static void SetUpTestSuite() { ex = new Example(); }
  static void TearDownTestSuite() {
    delete ex;
    ex = nullptr;
  }
  static Example* ex;
};
Example* PairAllocation::ex = nullptr;

TEST_F(PairAllocation, EvaluationAllocatesNothing) {
  ASSERT_NE(hooked, 0);
  loudness = 0;
  const std::vector<int> cols = ex->eligible();
  ASSERT_GE(cols.size(), 2u);
  const int i = cols[0], j = cols[1];
  Model_* model = makepairmodel(ex->restrictions, ex->siteFreq[i][0], ex->siteFreq[j][0], ex->siteRate[i],
                                ex->siteRate[j]);
  PairWork_ work;
  MakePairWork(work, ex->root, ex->siteSplit[i], ex->siteSplit[j], i, j);

  long before = allocations.load();
  const double plain = CalcPWLike(ex->root, ex->siteSplit[i], ex->siteSplit[j], i, j, model);
  EXPECT_GT(allocations.load() - before, 10) << "the counter must see the plain recursion's allocations";

  before = allocations.load();
  double sum = 0.0;
  for (int n = 0; n < 200; n++) {
    UpDatePW(model, n % PAIR_PARAMS, n % 2 ? 0.01 : -0.01, ex->restrictions);
    sum += CalcPWLikeW(work, model);
  }
  EXPECT_EQ(allocations.load() - before, 0);
  EXPECT_TRUE(std::isfinite(sum));
  EXPECT_TRUE(std::isfinite(plain));
  freepairmodel(model);
}

// A whole fit allocates a fixed amount (its two working models), however
// many trials it runs, when the caller's work is reused.
TEST_F(PairAllocation, FitAllocatesPerPairNotPerTrial) {
  loudness = 0;
  const std::vector<int> cols = ex->eligible();
  PairWork_ work;
  MakePairWork(work, ex->root, ex->siteSplit[cols[0]], ex->siteSplit[cols[1]], cols[0], cols[1]);
  for (size_t a = 0; a + 1 < cols.size() && a < 6; a++) {
    const int i = cols[a], j = cols[a + 1];
    Model_* model = makepairmodel(ex->restrictions, ex->siteFreq[i][0], ex->siteFreq[j][0], ex->siteRate[i],
                                  ex->siteRate[j]);
    double combo;
    const long before = allocations.load();
    {
      Silence quiet(2);
      MaxLikePW(ex->root, i, j, ex->siteSplit, model, ex->restrictions, &combo, &work);
    }
    EXPECT_LE(allocations.load() - before, 12) << i << " " << j;  // two models of six blocks
    freepairmodel(model);
  }
}

}  // namespace
