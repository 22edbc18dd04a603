// The simulator: simulated columns keep their model's frequency and missing
// data, and draws repeat with the seed.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "stats/fasttree_fixture.h"
#include "stats/simulate.h"

namespace {

class Simulation : public statstest::FastTreeSuite {};

// Long branches make the tips nearly independent draws from the stationary
// frequencies: the mean over many columns lies within 5 binomial sd.
TEST_F(Simulation, ColumnsKeepTheirFrequencyAndMissingData) {
  std::mt19937_64 gen(7);
  SimWork_ work;
  std::vector<std::uint8_t> missing(tree.tipSeqs.size(), 0), out;
  missing[2] = FAST_MISSING;
  const int columns = 400;
  long zeros = 0, known = 0;
  for (int c = 0; c < columns; c++) {
    SimulateColumn(tree, 10.0, 0.3, gen, work, &missing, out);
    ASSERT_EQ(out.size(), tree.tipSeqs.size());
    EXPECT_EQ(out[2], FAST_MISSING);
    for (std::uint8_t s : out)
      if (s != FAST_MISSING) {
        known++;
        zeros += s == 0;
      }
  }
  const double n = static_cast<double>(known);
  EXPECT_NEAR(zeros / n, 0.3, 5.0 * std::sqrt(0.3 * 0.7 / n) * 2.0);  // tips on one tree are correlated: sd doubled
}

TEST_F(Simulation, SameSeedSameColumnsAndPairs) {
  SimWork_ work;
  std::vector<std::uint8_t> a, b, p, q;
  std::mt19937_64 g1(99), g2(99);
  SimulateColumn(tree, 1.0, 0.5, g1, work, nullptr, a);
  SimulateColumn(tree, 1.0, 0.5, g2, work, nullptr, b);
  EXPECT_EQ(a, b);
  const PairParams_ pp = {{0.4, 0.1, 0.1, 0.4}, {1.0, 1.0, 1.0, 1.0}};
  SimulatePair(tree, pp, g1, work, p);
  SimulatePair(tree, pp, g2, work, q);
  EXPECT_EQ(p, q);
  for (std::uint8_t s : p) EXPECT_LT(s, 4);
}

}  // namespace
