// The refined maxima on the bundled example: never below the climb, equal
// to a dense search from random starts, the trap of a rate on its bound
// escaped, and the restriction flags kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "pairmodel/pairfit.h"
#include "pairmodel/pairlike.h"
#include "stats/fastlike.h"
#include "stats/fasttree_fixture.h"
#include "stats/refine.h"
#include "support/example_run.h"
#include "support/scoped.h"
#include "support/testutil.h"

namespace {

using pairtest::Example;
using pairtest::ModelPtr;

class Refinement : public statstest::FastTreeSuite {
 protected:
  std::vector<std::uint8_t> states(int c) {
    std::vector<std::uint8_t> s;
    ColumnTipStates(tree, ex->siteSplit[c], c, s);
    return s;
  }
  // Best of 12 Nelder-Mead searches (derivative-free, unlike the run's
  // optimiser) from random points of the box, under the restriction flags
  // (with fixed rates, those of fixed).
  double dense(const std::vector<std::uint8_t>& joint, unsigned seed, const int* flags = pairtest::kNoFlags,
               const PairParams_& fixed = PairParams_{}) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> lr(std::log(1e-4), std::log(10.0)), lf(-3.0, 3.0);
    RefineOptions_ o;
    o.method = RefineMethod::NelderMead;
    o.extraStarts = false;
    o.xtolRel = 1e-9;
    o.ftolAbs = 1e-11;
    double best = -1e300;
    for (int s = 0; s < 12; s++) {
      const double x[7] = {lf(gen), lf(gen), lf(gen), lr(gen), lr(gen), lr(gen), lr(gen)};
      PairParams_ start;
      PairFromVector(x, flags, fixed, start);
      best = std::max(best, RefinePair(tree, joint.data(), start, -1e300, start, flags, o).lnl);
    }
    return best;
  }
};

TEST_F(Refinement, NeverBelowTheClimbAndAtTheDenseMaximum) {
  const std::vector<int> cols = ex->eligible();
  int pairs = 0;
  for (size_t a = 0; a + 1 < cols.size(); a += 4) {
    const int i = cols[a], j = cols[a + 1];
    double climbLnL = 0;
    const PairParams_ c = climb(i, j, &climbLnL);
    std::vector<std::uint8_t> joint;
    PairTipStates(states(i), states(j), joint);
    const SiteFit_ si = RefineSite(tree, states(i).data(), ex->siteRate[i], ex->siteFreq[i][0], ex->siteLnL[i]);
    const SiteFit_ sj = RefineSite(tree, states(j).data(), ex->siteRate[j], ex->siteFreq[j][0], ex->siteLnL[j]);
    EXPECT_GE(si.lnl, ex->siteLnL[i]);
    const PairParams_ product = ProductParams(si, sj);
    const PairFit_ fit = RefinePair(tree, joint.data(), c, climbLnL, product, pairtest::kNoFlags);
    EXPECT_GE(fit.lnl, climbLnL) << i << " " << j;
    EXPECT_NEAR(FastPairLnL(tree, joint.data(), fit.params), fit.lnl, 1e-9);
    EXPECT_GE(fit.lnl, dense(joint, static_cast<unsigned>(i * 1000 + j)) - 1e-4) << i << " " << j;
    // The pair model holds the independent one: never below the columns' sum.
    EXPECT_GE(fit.lnl, si.lnl + sj.lnl - 1e-7) << i << " " << j;
    pairs++;
  }
  EXPECT_GE(pairs, 8);
}

// The gradient search under each restriction flag reaches the
// derivative-free dense maximum and keeps the ties and fixed rates; the
// columns' fits reach Nelder-Mead's.
TEST_F(Refinement, GradientSearchUnderEachRestrictionFlag) {
  const int flagSets[][5] = {{1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, 1, 0}, {0, 0, 0, 0, 1}};
  const std::vector<int> cols = ex->eligible();
  for (size_t a = 0; a + 1 < cols.size() && a < 12; a += 3) {
    const int i = cols[a], j = cols[a + 1];
    std::vector<std::uint8_t> joint;
    PairTipStates(states(i), states(j), joint);
    RefineOptions_ derivativeFree;
    derivativeFree.method = RefineMethod::NelderMead;
    for (int c : {i, j}) {
      const SiteFit_ fit = RefineSite(tree, states(c).data(), ex->siteRate[c], ex->siteFreq[c][0], ex->siteLnL[c]);
      const SiteFit_ nm = RefineSite(tree, states(c).data(), ex->siteRate[c], ex->siteFreq[c][0], ex->siteLnL[c],
                                     derivativeFree);
      EXPECT_GE(fit.lnl, nm.lnl - 1e-6) << "column " << c;
    }
    for (const auto& flags : flagSets) {
      // The unrestricted climb's point as the start (its value would not be
      // reachable under the flags).
      double climbLnL = 0;
      const PairParams_ c = climb(i, j, &climbLnL);
      const PairFit_ fit = RefinePair(tree, joint.data(), c, -1e300, c, flags);
      const std::string where = std::to_string(i) + " " + std::to_string(j) + " flags " + std::to_string(flags[0]) +
                                std::to_string(flags[1]) + std::to_string(flags[2]) + std::to_string(flags[3]) +
                                std::to_string(flags[4]);
      EXPECT_GE(fit.lnl, dense(joint, static_cast<unsigned>(i * 1000 + j), flags, c) - 1e-4) << where;
      const PairParams_& p = fit.params;
      if (flags[0]) {
        EXPECT_NEAR(p.pi[0] * p.pi[3], p.pi[1] * p.pi[2], 1e-12) << where;
      }
      if (flags[1] || flags[3]) {
        EXPECT_EQ(p.rate[3], p.rate[0]) << where;
      }
      if (flags[2] || flags[3]) {
        EXPECT_EQ(p.rate[2], p.rate[1]) << where;
      }
      for (int k = 0; flags[4] && k < 4; k++) EXPECT_EQ(p.rate[k], c.rate[k]) << where;
    }
  }
}

// A start with a rate on its lower bound, where a coordinate climb's step
// falls below its smallest step and stays: the refinement leaves it.
TEST_F(Refinement, EscapesARateStuckOnItsBound) {
  const std::vector<int> cols = ex->eligible();
  const int i = cols[0], j = cols[1];
  std::vector<std::uint8_t> joint;
  PairTipStates(states(i), states(j), joint);
  double climbLnL = 0;
  const PairParams_ good = climb(i, j, &climbLnL);
  PairParams_ stuck = good;
  stuck.rate[1] = PAIR_RATE_LOW;
  stuck.rate[2] = PAIR_RATE_LOW;
  const double stuckLnL = FastPairLnL(tree, joint.data(), stuck);
  ASSERT_LT(stuckLnL, climbLnL - 0.01);
  const PairFit_ fit = RefinePair(tree, joint.data(), stuck, stuckLnL, stuck, pairtest::kNoFlags);
  EXPECT_GE(fit.lnl, climbLnL - 1e-6);
}

// A climb value above anything reachable is kept, with the climb's point.
TEST_F(Refinement, KeepsTheClimbWhenNothingBeatsIt) {
  const std::vector<int> cols = ex->eligible();
  const int i = cols[2], j = cols[3];
  std::vector<std::uint8_t> joint;
  PairTipStates(states(i), states(j), joint);
  double climbLnL = 0;
  const PairParams_ c = climb(i, j, &climbLnL);
  const PairFit_ fit = RefinePair(tree, joint.data(), c, climbLnL + 100.0, c, pairtest::kNoFlags);
  EXPECT_EQ(fit.lnl, climbLnL + 100.0);
  EXPECT_EQ(fit.bestStart, -1);
  for (int k = 0; k < 4; k++) EXPECT_EQ(fit.params.rate[k], c.rate[k]);
  const SiteFit_ site = RefineSite(tree, states(i).data(), 0.5, 0.4, 0.0);
  EXPECT_EQ(site.lnl, 0.0);
  EXPECT_EQ(site.rate, 0.5);
}

// Two columns of a real alignment (172 sequences) whose pair likelihood has
// a second peak 3.2 log-likelihood units above the one the climb ends on,
// far from it in frequencies and rates: the fixed starts stay on the lower
// peak; the corner starts reach the higher one, and so do the spread starts
// alone (found by 20 random starts of another optimiser at -58.110740).
TEST(RefinementTwoPeaks, CornerAndSpreadStartsEachReachTheHigherPeak) {
  ExampleRun ex;
  {
    testutil::Silence quietOut(1), quietErr(2);
    ASSERT_TRUE(ex.Load(KOVSCAN_DATA("twopeaks")));
    ex.Fit(1.0);
  }
  for (int k = 0; k <= 4; k++) ex.restrictions[k] = 0;
  FastTree_ tree;
  MakeFastTree(tree, ex.root);
  std::vector<std::uint8_t> a, b, joint;
  ColumnTipStates(tree, ex.siteSplit[0], 0, a);
  ColumnTipStates(tree, ex.siteSplit[1], 1, b);
  PairTipStates(a, b, joint);
  ModelPtr model(makepairmodel(ex.restrictions, ex.siteFreq[0][0], ex.siteFreq[1][0], ex.siteRate[0], ex.siteRate[1]));
  PairWork_ work;
  std::string log;
  work.log = &log;
  double combo = 0;
  const double climbLnL = MaxLikePW(ex.root, 0, 1, ex.siteSplit, model.get(), ex.restrictions, &combo, &work);
  ASSERT_LT(climbLnL, -61.0);
  const PairParams_ climb = PairParamsOf(*model);
  const SiteFit_ sa = RefineSite(tree, a.data(), ex.siteRate[0], ex.siteFreq[0][0], ex.siteLnL[0]);
  const SiteFit_ sb = RefineSite(tree, b.data(), ex.siteRate[1], ex.siteFreq[1][0], ex.siteLnL[1]);
  RefineOptions_ fixedOnly;
  fixedOnly.randomStarts = 0;
  fixedOnly.cornerStarts = false;
  const PairFit_ near = RefinePair(tree, joint.data(), climb, climbLnL, ProductParams(sa, sb), ex.restrictions,
                                   fixedOnly);
  EXPECT_LT(near.lnl, -61.0);
  RefineOptions_ cornersOnly = fixedOnly, spreadOnly = fixedOnly;
  cornersOnly.cornerStarts = true;
  spreadOnly.randomStarts = 32;
  const int fixedStarts = 2 + 4;
  struct Case_ {
    const char* starts;
    RefineOptions_ options;
  };
  // The best point comes from beyond the fixed starts (an extra start, or
  // the last search from its point with a rate moved off its bound).
  for (const Case_& c : {Case_{"corner", cornersOnly}, Case_{"spread", spreadOnly},
                         Case_{"the run's", RefineOptions_()}}) {
    const PairFit_ fit =
        RefinePair(tree, joint.data(), climb, climbLnL, ProductParams(sa, sb), ex.restrictions, c.options);
    EXPECT_GT(fit.lnl, -58.110740 - 1e-4) << c.starts;
    EXPECT_GE(fit.bestStart, fixedStarts) << c.starts;
    EXPECT_NEAR(FastPairLnL(tree, joint.data(), fit.params), fit.lnl, 1e-9) << c.starts;
  }
}

// A corner start makes one joint state rare, keeps the others in their
// proportions and sets every rate high.
TEST(RefinementTwoPeaks, CornerStartMakesOneJointStateRare) {
  const PairParams_ from = {{0.4, 0.3, 0.2, 0.1}, {0.5, 0.6, 0.7, 0.8}};
  const PairParams_ corner = CornerStart(from, 2);
  EXPECT_DOUBLE_EQ(corner.pi[2], 0.02);
  EXPECT_NEAR(corner.pi[0] + corner.pi[1] + corner.pi[2] + corner.pi[3], 1.0, 1e-15);
  EXPECT_NEAR(corner.pi[0] / corner.pi[3], 4.0, 1e-12);
  EXPECT_NEAR(corner.pi[1] / corner.pi[3], 3.0, 1e-12);
  for (double rate : corner.rate) EXPECT_GT(rate, 1.0);
}

// The optimiser's vector under every restriction flag: ties and fixed
// parameters as the climb keeps them, and the inverse mapping.
TEST(RefineVector, RestrictionFlagsTieAndFixParameters) {
  const PairParams_ fixed = {{0.4, 0.1, 0.2, 0.3}, {0.5, 0.6, 0.7, 0.8}};
  struct Case {
    int flags[5];
    int free;
  } cases[] = {
      {{0, 0, 0, 0, 0}, 7}, {{1, 0, 0, 0, 0}, 6}, {{0, 1, 0, 0, 0}, 6}, {{0, 0, 1, 0, 0}, 6},
      {{0, 1, 1, 0, 0}, 5}, {{0, 0, 0, 1, 0}, 4}, {{0, 0, 0, 0, 1}, 3}, {{1, 0, 0, 0, 1}, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PairFreeCount(c.flags), c.free);
    const double x[7] = {0.3, -0.2, 0.1, std::log(2.0), std::log(3.0), std::log(4.0), std::log(5.0)};
    PairParams_ p;
    PairFromVector(x, c.flags, fixed, p);
    EXPECT_NEAR(p.pi[0] + p.pi[1] + p.pi[2] + p.pi[3], 1.0, 1e-15);
    if (c.flags[0]) {
      EXPECT_NEAR(p.pi[0] * p.pi[3], p.pi[1] * p.pi[2], 1e-15);
    }
    if (c.flags[4]) {
      for (int k = 0; k < 4; k++) EXPECT_EQ(p.rate[k], fixed.rate[k]);
    }
    if (c.flags[1] || c.flags[3]) {
      EXPECT_EQ(p.rate[3], p.rate[0]);
    }
    if (c.flags[2] || c.flags[3]) {
      EXPECT_EQ(p.rate[2], p.rate[1]);
    }
    double back[7];
    PairToVector(p, c.flags, back);
    PairParams_ again;
    PairFromVector(back, c.flags, fixed, again);
    for (int k = 0; k < 4; k++) {
      EXPECT_NEAR(again.pi[k], p.pi[k], 1e-14);
      EXPECT_NEAR(again.rate[k], p.rate[k], 1e-14);
    }
  }
}

}  // namespace
