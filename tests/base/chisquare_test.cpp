// The chi-squared law with 3 degrees of freedom against standard tables.
#include "base/chisquare.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The first three quantiles carry enough digits to test the tail to 1e-13, while the six-decimal
// ones allow just 1e-6.
TEST(ChiSquare3, TailMatchesTableValues) {
  struct Case {
    double x, p, tol;  // tol follows the digits of the tabled quantile
  } cases[] = {
      {7.814727903251178, 0.05, 1e-13},
      {11.344866730144373, 0.01, 1e-13},
      {16.26623619623813, 0.001, 1e-13},
      {0.584375, 0.9, 1e-6},
      {2.365974, 0.5, 1e-6},
  };
  for (const Case& c : cases) EXPECT_NEAR(ChiSquare3Tail(c.x), c.p, c.tol) << c.x;
  // Zero, negative and NaN arguments must give exactly 1, so these checks allow no tolerance.
  EXPECT_EQ(ChiSquare3Tail(0.0), 1.0);
  EXPECT_EQ(ChiSquare3Tail(-1.0), 1.0);
  EXPECT_EQ(ChiSquare3Tail(std::nan("")), 1.0);
  // The tail at 200 is about 4e-43, far below the spacing of doubles near 1, so taking it as 1
  // minus the distribution function would give 0.
  EXPECT_GT(ChiSquare3Tail(200.0), 0.0);
}

TEST(ChiSquare3, DistributionFunctionMatchesTableValuesAndTheTail) {
  EXPECT_NEAR(ChiSquare3Cdf(7.814728), 0.95, 1e-6);
  EXPECT_NEAR(ChiSquare3Cdf(2.365974), 0.5, 1e-6);
  EXPECT_EQ(ChiSquare3Cdf(0), 0.0);
  EXPECT_EQ(ChiSquare3Cdf(-1), 0.0);
  for (double x : {0.01, 0.5, 3.0, 12.0}) EXPECT_NEAR(ChiSquare3Cdf(x) + ChiSquare3Tail(x), 1.0, 1e-15) << x;
}

}  // namespace
