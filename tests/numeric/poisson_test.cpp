// Poisson variates from the process's generator.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "numeric/poisson.h"

namespace {

std::vector<int> draws(unsigned seed, double lambda, int count) {
  srandom(seed);
  std::vector<int> out;
  for (int i = 0; i < count; ++i) out.push_back(Poisson(lambda));
  return out;
}

TEST(Poisson, ZeroOrNegativeMeanGivesZero) {
  for (double lambda : {0.0, -1.5}) {
    std::vector<int> v = draws(11, lambda, 1000);
    EXPECT_EQ(v, std::vector<int>(1000, 0)) << "lambda " << lambda;
  }
}

TEST(Poisson, AFixedSeedGivesTheSameCounts) {
  std::vector<int> first = draws(2024, 2.5, 200);
  EXPECT_EQ(draws(2024, 2.5, 200), first);
  EXPECT_NE(draws(2025, 2.5, 200), first);
}

// Mean and variance of a Poisson count both equal lambda; 40000 draws put
// the sample values within a few hundredths of it.
TEST(Poisson, SampleMeanAndVarianceMatchLambda) {
  for (double lambda : {0.5, 3.0, 8.0}) {
    SCOPED_TRACE(lambda);
    std::vector<int> v = draws(77, lambda, 40000);
    double sum = 0.0;
    double squares = 0.0;
    for (int k : v) {
      sum += k;
      squares += static_cast<double>(k) * k;
    }
    double mean = sum / v.size();
    double variance = squares / v.size() - mean * mean;
    EXPECT_NEAR(mean, lambda, 0.05 * lambda + 0.02);
    EXPECT_NEAR(variance, lambda, 0.1 * lambda + 0.02);
  }
}

}  // namespace
