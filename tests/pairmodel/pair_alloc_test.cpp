// A pair likelihood evaluation allocates nothing.
//
// Allocations of the whole test program are counted (support/alloc_counter.h).
// Each test first shows that the counter sees allocations.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <memory>

#include "pair_fixture.h"
#include "support/alloc_counter.h"
#include "pairmodel/pairfit.h"
#include "pairmodel/pairlike.h"

namespace {
using testutil::allocations;
}  // namespace

namespace {

using pairtest::Example;
using pairtest::Silence;

class PairAllocation : public pairtest::ExampleSuite {};

TEST_F(PairAllocation, EvaluationAllocatesNothing) {
  ASSERT_NE(testutil::allocation_counter_installed, 0);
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
