// The statistics of the pairs table on cases worked by hand or read from
// standard tables.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "stats/signif.h"

namespace {

TEST(BenjaminiHochberg, StepUpWithRunningMinimum) {
  struct Case {
    std::vector<double> p, q;
  } cases[] = {
      {{0.01, 0.04, 0.03, 0.005}, {0.02, 0.04, 0.04, 0.02}},
      // A larger p with a smaller q after it: the running minimum from the top.
      {{0.04, 0.041, 0.9}, {0.0615, 0.0615, 0.9}},
      {{0.5, 0.6}, {0.6, 0.6}},
      {{1.0}, {1.0}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    const std::vector<double> q = BenjaminiHochberg(c.p);
    ASSERT_EQ(q.size(), c.q.size());
    for (size_t k = 0; k < q.size(); k++) EXPECT_NEAR(q[k], c.q[k], 1e-15) << k;
  }
}

TEST(AverageProductCorrection, ThreeColumnsByHand) {
  // Means: column 0 (3 + 1) / 2, column 1 (3 + 2) / 2, column 2 (1 + 2) / 2, all 2.
  const std::vector<double> out = AverageProductCorrection({0, 0, 1}, {1, 2, 2}, {3.0, 1.0, 2.0}, 3);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_DOUBLE_EQ(out[0], 3.0 - 2.0 * 2.5 / 2.0);
  EXPECT_DOUBLE_EQ(out[1], 1.0 - 2.0 * 1.5 / 2.0);
  EXPECT_DOUBLE_EQ(out[2], 2.0 - 2.5 * 1.5 / 2.0);
  // Scores that average to zero are left as they are.
  EXPECT_EQ(AverageProductCorrection({0}, {1}, {0.0}, 2), std::vector<double>{0.0});
}

TEST(MutualInformation, DependentIndependentAndGapSymbols) {
  const unsigned char a[] = {0, 0, 1, 1}, same[] = {5, 5, 7, 7}, cross[] = {0, 1, 0, 1};
  EXPECT_NEAR(MutualInformation(a, same, 4), std::log(2.0), 1e-15);
  EXPECT_NEAR(MutualInformation(a, cross, 4), 0.0, 1e-15);
  // The gap symbol 20 is a state like any other.
  const unsigned char gapped[] = {20, 20, 3, 3};
  EXPECT_NEAR(MutualInformation(a, gapped, 4), std::log(2.0), 1e-15);
  EXPECT_EQ(MutualInformation(a, a, 0), 0.0);
}

}  // namespace
