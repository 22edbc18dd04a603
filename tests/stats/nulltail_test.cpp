// The run-level null's p-values: the body of a stratum is its empirical
// tail, the upper tail an exponential fitted to the excesses, strata keep
// columns that change rarely apart from those that change often.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "stats/nulltail.h"

namespace {

std::vector<NullPoint_> exponential_sample(int n, double changes, double rate, unsigned seed) {
  std::mt19937_64 gen(seed);
  std::exponential_distribution<double> draw(rate);
  std::vector<NullPoint_> sample;
  for (int k = 0; k < n; k++) sample.push_back({changes, draw(gen)});
  return sample;
}

TEST(NullModel, ExponentialNullGivesItsOwnTailBeyondTheLargestValue) {
  const NullModel_ model = FitNullModel(exponential_sample(4000, 1.0, 1.0, 3), 4000);
  ASSERT_EQ(model.strata.size(), 1u);
  const NullStratum_& s = model.strata[0];
  EXPECT_NEAR(s.lambda, 1.0, 4.0 / std::sqrt(s.tailCount));
  // In the body the fraction at or above; in the tail close to exp(-x), far
  // below 1/n beyond the largest value.
  EXPECT_NEAR(NullPValue(model, 1.0, 1.0), std::exp(-1.0), 0.03);
  for (double x : {3.0, 5.0, 15.0}) {
    const double p = NullPValue(model, 1.0, x);
    EXPECT_NEAR(std::log(p), -x, 0.25 * x) << x;
  }
  EXPECT_LT(NullPValue(model, 1.0, 15.0), 1.0 / 4000);
  EXPECT_GT(NullPValue(model, 1.0, 15.0), 0.0);
}

TEST(NullModel, PValuesFallWithDeltaAndJoinAtTheTailsStart) {
  const NullModel_ model = FitNullModel(exponential_sample(1000, 1.0, 2.0, 5), 1000);
  double last = 1.0;
  for (double x = 0.0; x < 12.0; x += 0.01) {
    const double p = NullPValue(model, 1.0, x);
    EXPECT_LE(p, last) << x;
    last = p;
  }
  const NullStratum_& s = model.strata[0];
  EXPECT_NEAR(NullPValue(model, 1.0, s.tailStart), NullPValue(model, 1.0, s.tailStart + 1e-12), 2.0 / 1000);
  EXPECT_EQ(NullPValue(model, 1.0, 0.0), 1.0);
}

TEST(NullModel, StrataByChangesGiveEachPairItsOwnNull) {
  // Columns that change rarely gain little; those that change often more.
  std::vector<NullPoint_> sample = exponential_sample(1500, 0.5, 4.0, 7);
  const std::vector<NullPoint_> often = exponential_sample(1500, 20.0, 0.5, 8);
  sample.insert(sample.end(), often.begin(), often.end());
  const NullModel_ model = FitNullModel(sample, 1500);
  ASSERT_EQ(model.strata.size(), 2u);
  EXPECT_NEAR(NullPValue(model, 0.3, 1.0), std::exp(-4.0), 0.01);
  EXPECT_NEAR(NullPValue(model, 25.0, 1.0), std::exp(-0.5), 0.05);
  // Beyond the strata's range, the nearest one.
  EXPECT_EQ(NullPValue(model, 1e9, 2.0), NullPValue(model, 25.0, 2.0));
}

TEST(NullModel, DegenerateSamples) {
  EXPECT_TRUE(std::isnan(NullPValue(FitNullModel({}), 1.0, 1.0)));
  // A stratum of zeros only: 0 is reached always, anything above by none of
  // n + 1.
  const NullModel_ zeros = FitNullModel(std::vector<NullPoint_>(99, NullPoint_{1.0, 0.0}));
  EXPECT_EQ(NullPValue(zeros, 1.0, 0.0), 1.0);
  EXPECT_EQ(NullPValue(zeros, 1.0, 0.5), 1.0 / 100);
  EXPECT_TRUE(std::isnan(NullPValue(zeros, 1.0, std::nan(""))));
}

TEST(NullModel, ExpectedChangesAtEquilibrium) {
  EXPECT_DOUBLE_EQ(ExpectedChanges(2.0, 0.5, 3.0), 3.0);
  EXPECT_EQ(ExpectedChanges(5.0, 0.0, 3.0), 0.0);
}

}  // namespace

