// The fast pair and column kernels: against the run's kernels at ordinary
// points, against a long-double matrix exponential everywhere (short
// branches, bound rates and frequencies), and on a tree deep enough that an
// unscaled likelihood underflows.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "pairmodel/pair_fixture.h"
#include "pairmodel/pairlike.h"
#include "sitemodel/sitelike.h"
#include "sitemodel/sitemodel.h"
#include "stats/fastlike.h"
#include "stats/refine.h"

namespace {

using pairtest::Example;
using pairtest::ModelPtr;

ModelPtr model_of(const PairParams_& p) {
  ModelPtr m(makepairmodel(pairtest::kNoFlags, 0, 0, 0, 0));
  for (int k = 0; k < 4; k++) {
    m->pi[k] = p.pi[k];
    m->rate[k] = p.rate[k];
  }
  return m;
}

double rel(double a, double b) { return std::fabs(a - b) / std::max(std::fabs(b), 1e-300); }

// Points of the pair model: ordinary ones, then rates and frequencies at
// the bounds of the fits.
const PairParams_ kOrdinary[] = {
    {{0.25, 0.25, 0.25, 0.25}, {2.0, 1.0, 1.0, 2.0}},
    {{0.4, 0.1, 0.2, 0.3}, {0.7, 1.3, 0.4, 2.2}},
    {{0.05, 0.45, 0.45, 0.05}, {3.0, 0.2, 5.0, 0.9}},
};
const PairParams_ kExtreme[] = {
    {{0.25, 0.25, 0.25, 0.25}, {1e-6, 1e-6, 1e-6, 1e-6}},
    {{1e-5, 0.3, 0.3, 0.39999}, {1e-6, 10.0, 0.01, 10.0}},
    {{0.99997, 1e-5, 1e-5, 1e-5}, {10.0, 10.0, 1e-6, 1e-3}},
    {{0.7, 0.1, 0.1, 0.1}, {1e-4, 2e-4, 3e-4, 1e-6}},
};

class FastPairKernel : public pairtest::ExampleSuite {
 protected:
  std::vector<std::uint8_t> joint(FastTree_& tree, int i, int j) {
    std::vector<std::uint8_t> a, b, s;
    ColumnTipStates(tree, ex->siteSplit[i], i, a);
    ColumnTipStates(tree, ex->siteSplit[j], j, b);
    PairTipStates(a, b, s);
    return s;
  }
};

// The transition matrix against exp(Qt) in long double, entry by entry in
// relative terms, from branches far shorter than any tree's up to the long
// limit: the textbook eigen form loses digits in the small entries here.
TEST(FastPairProb, MatchesLongDoubleExponentialEntryByEntry) {
  for (const auto* set : {kOrdinary, kExtreme})
    for (size_t c = 0; c < (set == kOrdinary ? std::size(kOrdinary) : std::size(kExtreme)); c++) {
      const PairParams_& p = set[c];
      PairSystem_ sys;
      ASSERT_TRUE(DecomposePair(p, sys));
      ModelPtr m = model_of(p);
      const auto q = pairtest::refpair::rate_matrix(*m);
      for (double t : {1e-9, 1e-5, 1e-3, 0.05, 0.7, 3.0, 40.0}) {
        const auto ref = pairtest::refpair::expm(q, t);
        double P[16], col[4];
        PairProb(sys, t, P);
        for (int i = 0; i < 4; i++)
          for (int j = 0; j < 4; j++) {
            // Rounding in the similarity D^-1/2 exp(tS) D^1/2 scales with
            // sqrt(pi_j / pi_i); beyond it every entry is relatively exact.
            const double r = static_cast<double>(ref[i][j]);
            const double tol = 1e-10 * r + 4e-16 * std::sqrt(p.pi[j] / p.pi[i]);
            EXPECT_NEAR(P[i * 4 + j], r, tol) << "case " << c << " t " << t << " entry " << i << j;
          }
        for (int j = 0; j < 4; j++) {
          PairProbColumn(sys, t, j, col);
          for (int i = 0; i < 4; i++) EXPECT_EQ(col[i], P[i * 4 + j]);
        }
      }
    }
}

TEST(FastPairProb, PropertiesOfTheTransitionMatrix) {
  for (const PairParams_& p : kOrdinary) {
    PairSystem_ sys;
    ASSERT_TRUE(DecomposePair(p, sys));
    double P[16];
    PairProb(sys, 0.0, P);
    for (int e = 0; e < 16; e++) EXPECT_EQ(P[e], e % 5 == 0 ? 1.0 : 0.0);
    PairProb(sys, 500.0, P);
    for (int i = 0; i < 4; i++)
      for (int j = 0; j < 4; j++) EXPECT_NEAR(P[i * 4 + j], p.pi[j], 1e-12);
    PairProb(sys, 0.3, P);
    for (int i = 0; i < 4; i++) EXPECT_NEAR(P[i * 4] + P[i * 4 + 1] + P[i * 4 + 2] + P[i * 4 + 3], 1.0, 1e-15);
    for (double l : sys.lambda) EXPECT_LT(l, 0.0);
  }
  PairSystem_ sys;
  EXPECT_FALSE(DecomposePair({{0.5, 0.5, 0.0, 0.0}, {1, 1, 1, 1}}, sys));
}

TEST(FastPairProb, PhiHasNoCancellation) {
  for (double x : {-1e-12, 1e-9, -1e-4, 0.3, -0.49, 0.5, -2.0, -30.0}) {
    const long double X = x;
    // A long-double series where expm1(x) - x would cancel even in long double.
    long double ref = std::expm1(X) - X;
    if (std::fabs(x) < 1.0) {
      long double term = X, sum = 0.0L;
      for (int n = 2; n < 40; n++) {
        term *= X / n;
        sum += term;
      }
      ref = sum;
    }
    EXPECT_NEAR(Phi(x), static_cast<double>(ref), 4e-16 * std::fabs(static_cast<double>(ref))) << x;
  }
}

// Every eligible pair of the example at its independent start and at the
// ordinary points: the run's kernel to 1e-9 relative, the long-double
// reference to 1e-10 relative (at the extreme points too).
TEST_F(FastPairKernel, AgreesWithRunKernelAndReference) {
  FastTree_ tree;
  MakeFastTree(tree, ex->root);
  const std::vector<int> cols = ex->eligible();
  int checked = 0;
  for (size_t a = 0; a + 1 < cols.size(); a += 3)
    for (size_t b = a + 1; b < cols.size(); b += 4) {
      const int i = cols[a], j = cols[b];
      const std::vector<std::uint8_t> s = joint(tree, i, j);
      ModelPtr start(makepairmodel(pairtest::kNoFlags, ex->siteFreq[i][0], ex->siteFreq[j][0], ex->siteRate[i],
                                   ex->siteRate[j]));
      std::vector<PairParams_> points(std::begin(kOrdinary), std::end(kOrdinary));
      points.push_back(PairParamsOf(*start));
      for (const PairParams_& p : points) {
        ModelPtr m = model_of(p);
        const double run = CalcPWLike(ex->root, ex->siteSplit[i], ex->siteSplit[j], i, j, m.get());
        const double ref = pairtest::refpair::lnlike(ex->root, *m, ex->siteSplit[i], ex->siteSplit[j], i, j);
        const double fast = FastPairLnL(tree, s.data(), p);
        EXPECT_LT(rel(fast, run), 1e-9) << i << " " << j;
        EXPECT_LT(rel(fast, ref), 1e-10) << i << " " << j;
        checked++;
      }
      for (const PairParams_& p : kExtreme) {
        ModelPtr m = model_of(p);
        const double ref = pairtest::refpair::lnlike(ex->root, *m, ex->siteSplit[i], ex->siteSplit[j], i, j);
        EXPECT_LT(rel(FastPairLnL(tree, s.data(), p), ref), 1e-10) << i << " " << j;
      }
    }
  EXPECT_GT(checked, 20);
}

// The column kernel against the run's column likelihood at every fitted
// column's rate and frequency.
TEST_F(FastPairKernel, ColumnKernelAgreesWithRunKernel) {
  FastTree_ tree;
  MakeFastTree(tree, ex->root);
  std::vector<std::uint8_t> s;
  for (int c : ex->eligible()) {
    ColumnTipStates(tree, ex->siteSplit[c], c, s);
    SiteModelA(ex->root, c, ex->siteFreq[c], ex->siteRate[c], nullptr);
    const double run = CalcLike(ex->root, ex->siteFreq[c], ex->siteSplit[c], c, SITE_STATES);
    EXPECT_LT(rel(FastSiteLnL(tree, s.data(), ex->siteRate[c], ex->siteFreq[c][0]), run), 1e-9) << c;
  }
}

// A balanced tree of 300 tips in rare states on long branches: the unscaled likelihood is far below the smallest double, the
// scaled one matches a long-double recursion (whose exponent range holds it).
TEST(FastPairKernelScaling, ThreeHundredTipsDoNotUnderflow) {
  FastTree_ tree;
  const int tips = 300;
  // Level by level: tips first, then pairs of the previous level.
  std::vector<int> level;
  for (int k = 0; k < tips; k++) {
    tree.nodes.push_back({-1, k, 2.5});
    level.push_back(k);
  }
  while (level.size() > 1) {
    std::vector<int> next;
    for (size_t k = 0; k < level.size(); k += 2) {
      const int self = static_cast<int>(tree.nodes.size());
      tree.nodes.push_back({-1, -1, 2.5});
      tree.nodes[static_cast<size_t>(level[k])].parent = self;
      if (k + 1 < level.size()) tree.nodes[static_cast<size_t>(level[k + 1])].parent = self;
      next.push_back(self);
    }
    level = next;
  }
  tree.tipSeqs.assign(tips, nullptr);
  tree.partial.assign(tree.nodes.size() * 4, 0.0);
  tree.scale.assign(tree.nodes.size(), 0);
  std::vector<std::uint8_t> states(tips), column(tips);
  for (int k = 0; k < tips; k++) {
    states[static_cast<size_t>(k)] = static_cast<std::uint8_t>(1 + k % 3);  // the rare states
    column[static_cast<size_t>(k)] = 1;
  }
  const PairParams_ p = {{0.997, 0.001, 0.001, 0.001}, {10.0, 8.0, 9.0, 10.0}};
  ModelPtr m = model_of(p);
  const auto q = pairtest::refpair::rate_matrix(*m);
  const auto P = pairtest::refpair::expm(q, 2.5);
  std::vector<std::vector<long double>> v(tree.nodes.size(), std::vector<long double>(4, 1.0L));
  for (size_t n = 0; n + 1 < tree.nodes.size(); n++) {
    const FastNode_& e = tree.nodes[n];
    std::vector<long double> own(4, 0.0L);
    if (e.tip >= 0)
      own[states[static_cast<size_t>(e.tip)]] = 1.0L;
    else
      own = v[n];
    for (int i = 0; i < 4; i++) {
      long double sum = 0.0L;
      for (int j = 0; j < 4; j++) sum += P[i][j] * own[j];
      v[static_cast<size_t>(e.parent)][i] *= sum;
    }
  }
  long double L = 0.0L;
  for (int i = 0; i < 4; i++) L += p.pi[i] * v.back()[i];
  const double ref = static_cast<double>(std::log(L));
  ASSERT_LT(ref, -760.0);  // below the smallest double: unscaled, L would be 0
  EXPECT_LT(rel(FastPairLnL(tree, states.data(), p), ref), 1e-10);

  const double site = FastSiteLnL(tree, column.data(), 5.0, 0.999);
  EXPECT_TRUE(std::isfinite(site));
  EXPECT_LT(site, -760.0);
}

}  // namespace
