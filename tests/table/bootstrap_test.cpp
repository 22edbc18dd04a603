// The bootstrap of a pair: a planted dependence gains more than independent
// columns, under independence the bootstrap p-value is uniform enough, and
// the sequential bootstrap decides as the full refinement of its draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "stats/fasttree_fixture.h"
#include "stats/simulate.h"
#include "table/bootstrap.h"

namespace {

class BootstrapSimulation : public statstest::FastTreeSuite {};

// A strongly dependent pair (the two columns always change together) gives
// a large refined DeltaLnL; an independent one a small one on average.
TEST_F(BootstrapSimulation, PlantedDependenceRaisesDeltaLnL) {
  std::mt19937_64 gen(3);
  SimWork_ work;
  std::vector<std::uint8_t> joint, a, b;
  DeltaScratch_ scratch;
  const PairParams_ coupled = {{0.48, 0.02, 0.02, 0.48}, {10.0, 10.0, 10.0, 10.0}};
  double planted = 0.0, independent = 0.0;
  const int reps = 10;
  for (int r = 0; r < reps; r++) {
    SimulatePair(tree, coupled, gen, work, joint);
    a.resize(joint.size());
    b.resize(joint.size());
    for (size_t k = 0; k < joint.size(); k++) {
      a[k] = joint[k] >> 1;
      b[k] = joint[k] & 1;
    }
    planted += RefinedDelta(tree, a, b, 1.0, pairtest::kNoFlags, scratch);
    SimulateColumn(tree, 1.0, 0.5, gen, work, nullptr, a);
    SimulateColumn(tree, 1.0, 0.5, gen, work, nullptr, b);
    independent += RefinedDelta(tree, a, b, 1.0, pairtest::kNoFlags, scratch);
  }
  EXPECT_GT(planted / reps, independent / reps + 2.0);
}

// Null pairs: the fraction of bootstrap p-values at or below 0.1 (with 9
// replicates p takes the values k / 10) is 1/10 under independence; it must
// lie in the binomial 99.9% interval for 60 pairs, [1, 15].
TEST_F(BootstrapSimulation, BootstrapPValueIsUniformUnderIndependence) {
  std::mt19937_64 gen(2024);
  BootWork_ work;
  work.tree = tree;
  SimWork_ sim;
  std::vector<std::uint8_t> a, b;
  DeltaScratch_ scratch;
  const std::vector<std::uint8_t> none(tree.tipSeqs.size(), 0);
  const int pairs = 60;
  int low = 0;
  for (int k = 0; k < pairs; k++) {
    SimulateColumn(tree, 0.8, 0.6, gen, sim, nullptr, a);
    SimulateColumn(tree, 1.5, 0.4, gen, sim, nullptr, b);
    // The observed pair fitted as the scan does: columns, then the pair.
    auto fit = [&](const std::vector<std::uint8_t>& s) {
      double zero = 0;
      for (std::uint8_t v : s) zero += v == 0;
      const double f = std::clamp(zero / s.size(), 1e-3, 1 - 1e-3);
      return RefineSite(tree, s.data(), 1.0, f, -1e300);
    };
    const SiteFit_ fa = fit(a), fb = fit(b);
    const double observed = RefinedDelta(tree, a, b, 1.0, pairtest::kNoFlags, scratch);
    const double p = BootstrapPValue(work, fa, fb, none, none, observed, 9, 1.0, pairtest::kNoFlags, gen).p;
    EXPECT_GE(p, 0.1);
    EXPECT_LE(p, 1.0);
    low += p <= 0.1 + 1e-12;
  }
  EXPECT_GE(low, 1);
  EXPECT_LE(low, 15);
}

}  // namespace

namespace {

// The sequential p-value: Besag and Clifford's h / n once h replicates
// reached the observed value after n, (1 + k) / (B + 1) otherwise; and the
// check of a checkpoint's record accepts exactly the values it can give.
TEST(SequentialBootstrap, PValueAndItsCheck) {
  const int h = BOOTSTRAP_EXCEEDANCES;
  struct Case {
    int exceedances, replicates, maxReplicates;
    double p;
  } cases[] = {
      {0, 100, 100, 1.0 / 101.0},
      {h - 1, 100, 100, h / 101.0},
      {h, h, 100, 1.0},
      {h, 40, 100, h / 40.0},
      {h, 100, 100, h / 100.0},
      {3, 5, 5, 4.0 / 6.0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(SequentialPValue(c.exceedances, c.replicates, c.maxReplicates), c.p) << c.replicates;
    EXPECT_TRUE(IsSequentialPValue(SequentialPValue(c.exceedances, c.replicates, c.maxReplicates), c.replicates,
                                   c.maxReplicates))
        << c.exceedances << " of " << c.replicates;
  }
  struct Bad {
    double p;
    int replicates, maxReplicates;
  } bad[] = {
      {h / 40.0 * 0.99, 40, 100},  // not h / n
      {0.5, 40, 100},              // a pair stopped before B only by reaching h
      {h / 9.0, 9, 100},           // fewer replicates than h cannot stop
      {2.0 / 101.0, 101, 100},     // more replicates than asked for
      {2.0 / 101.0, 0, 100},
      {(h + 1.0) / 101.0, 100, 100},  // h reached: the pair would have stopped
      {1.5 / 101.0, 100, 100},
  };
  for (const Bad& b : bad)
    EXPECT_FALSE(IsSequentialPValue(b.p, b.replicates, b.maxReplicates)) << b.p << " after " << b.replicates;
}

// The sequential bootstrap decides every replicate as the full refinement
// would: against the fully refined DeltaLnL of the same draws, it stops at
// the h-th replicate at or above the observed value, or reaches B with
// (1 + k) / (B + 1). Replicates far below the observed value are never
// refined fully.
class SequentialBootstrapRun : public BootstrapSimulation {};

TEST_F(SequentialBootstrapRun, MatchesTheFullRefinementOfTheSameDraws) {
  const int B = 16;
  const SiteFit_ a{0.8, 0.6, 0.0, 0}, b{1.5, 0.4, 0.0, 0};
  std::vector<std::uint8_t> missing(tree.tipSeqs.size(), 0);
  missing[3] = FAST_MISSING;
  auto generator = [] {
    std::seed_seq seq{7ULL, 1ULL, 2ULL};
    return std::mt19937_64(seq);
  };
  // The fully refined and the cheap DeltaLnL of each replicate, in the
  // order drawn. The full fit never ends below the cheap one: a cheap value
  // at or above the observed one is counted without the full fit.
  std::vector<double> full, cheap;
  {
    std::mt19937_64 gen = generator();
    BootWork_ w;
    w.tree = tree;
    long long evaluations = 0;
    for (int rep = 0; rep < B; rep++) {
      SimulateColumn(w.tree, a.rate, a.freq, gen, w.sim, &missing, w.a);
      SimulateColumn(w.tree, b.rate, b.freq, gen, w.sim, &missing, w.b);
      full.push_back(RefinedDelta(w.tree, w.a, w.b, 1.0, pairtest::kNoFlags, w.delta));
      const bool fitted = FitReplicateColumns(w.tree, w.a, w.b, 1.0, w.delta, evaluations);
      cheap.push_back(fitted ? ReplicateDelta(w.tree, pairtest::kNoFlags, w.delta, CheapBootstrapFit(), evaluations)
                             : 0.0);
      EXPECT_GE(full.back(), cheap.back()) << rep;
    }
  }
  std::vector<double> sorted = full;
  std::sort(sorted.begin(), sorted.end());
  const double lowestCheap = *std::min_element(cheap.begin(), cheap.end());
  // Observed values: below every replicate, cheap fits too (stops at the
  // h-th without a full fit), between replicates (stops or not, as the full
  // fits say), above them all.
  for (double observed : {std::min(sorted.front(), lowestCheap) - 1.0, sorted[B / 4] + 1e-9, sorted[B - 3] + 1e-9,
                          sorted.back() + 50.0}) {
    int stop = 0, atLeast = 0;
    while (stop < B && atLeast < BOOTSTRAP_EXCEEDANCES) atLeast += full[static_cast<size_t>(stop++)] >= observed;
    BootWork_ w;
    w.tree = tree;
    std::mt19937_64 gen = generator();
    const BootResult_ r =
        BootstrapPValue(w, a, b, missing, missing, observed, B, 1.0, pairtest::kNoFlags, gen);
    EXPECT_EQ(r.replicates, stop) << observed;
    EXPECT_DOUBLE_EQ(r.p, SequentialPValue(atLeast, stop, B)) << observed;
    EXPECT_EQ(w.counts.replicates, stop);
    EXPECT_EQ(w.counts.pairs, 1);
    EXPECT_GT(w.counts.evaluations, 0);
    if (observed > sorted.back() + BOOTSTRAP_MARGIN || observed < lowestCheap) {
      EXPECT_EQ(w.counts.fullFits, 0) << observed;
    }
  }
}

}  // namespace
