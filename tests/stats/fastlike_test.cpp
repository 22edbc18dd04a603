// The fast pair and column kernels: against the run's kernels at ordinary
// points, against a long-double matrix exponential everywhere (short
// branches, bound rates and frequencies), and on a tree deep enough that an
// unscaled likelihood underflows.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "pairmodel/pair_fixture.h"
#include "pairmodel/pairlike.h"
#include "sitemodel/sitelike.h"
#include "sitemodel/sitemodel.h"
#include "stats/fastlike.h"
#include "stats/refine.h"
#include "support/random_fast_tree.h"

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

// Log likelihood of a pair on a flattened tree by a long-double pruning
// pass with exp(Qt) by scaling and squaring (no rescaling: the long double
// exponent range holds every tree of these tests).
long double reference_pair_lnl(const FastTree_& tree, const std::uint8_t* states, const PairParams_& p) {
  const auto q = pairtest::refpair::rate_matrix(*model_of(p));
  std::vector<std::vector<long double>> v(tree.nodes.size(), std::vector<long double>(4, 1.0L));
  for (size_t n = 0; n + 1 < tree.nodes.size(); n++) {
    const FastNode_& e = tree.nodes[n];
    std::vector<long double> own(4, 1.0L);
    if (e.tip < 0)
      own = v[n];
    else if (states[e.tip] != FAST_MISSING)
      for (int k = 0; k < 4; k++) own[static_cast<size_t>(k)] = k == states[e.tip] ? 1.0L : 0.0L;
    const auto P = pairtest::refpair::expm(q, e.t);
    for (int i = 0; i < 4; i++) {
      long double sum = 0.0L;
      for (int j = 0; j < 4; j++) sum += P[i][j] * own[static_cast<size_t>(j)];
      v[static_cast<size_t>(e.parent)][static_cast<size_t>(i)] *= sum;
    }
  }
  long double L = 0.0L;
  for (int i = 0; i < 4; i++) L += p.pi[i] * v.back()[static_cast<size_t>(i)];
  return std::log(L);
}

// The same for one two-state column with rate and frequency f of state 0.
long double reference_site_lnl(const FastTree_& tree, const std::uint8_t* states, double rate, double f) {
  std::vector<std::array<long double, 2>> v(tree.nodes.size(), {1.0L, 1.0L});
  const long double F = f, G = 1.0L - F;
  for (size_t n = 0; n + 1 < tree.nodes.size(); n++) {
    const FastNode_& e = tree.nodes[n];
    std::array<long double, 2> own = {1.0L, 1.0L};
    if (e.tip < 0)
      own = v[n];
    else if (states[e.tip] != FAST_MISSING)
      own = {states[e.tip] == 0 ? 1.0L : 0.0L, states[e.tip] == 1 ? 1.0L : 0.0L};
    const long double change = -std::expm1(-static_cast<long double>(rate) * e.t);
    v[static_cast<size_t>(e.parent)][0] *= (1.0L - change * G) * own[0] + change * G * own[1];
    v[static_cast<size_t>(e.parent)][1] *= change * F * own[0] + (1.0L - change * F) * own[1];
  }
  return std::log(F * v.back()[0] + G * v.back()[1]);
}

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
        double P[16];
        PairProb(sys, t, P);
        for (int i = 0; i < 4; i++)
          for (int j = 0; j < 4; j++) {
            // Rounding in the similarity D^-1/2 exp(tS) D^1/2 scales with
            // sqrt(pi_j / pi_i); beyond it every entry is relatively exact.
            const double r = static_cast<double>(ref[i][j]);
            const double tol = 1e-10 * r + 4e-16 * std::sqrt(p.pi[j] / p.pi[i]);
            EXPECT_NEAR(P[i * 4 + j], r, tol) << "case " << c << " t " << t << " entry " << i << j;
          }
      }
    }
}

// Every branch's matrix at once, two branches per step: each the bits of
// PairProb for its own length, whether the two lengths of a step share a
// form or not, on trees with an odd and an even number of branches; and
// e^(lambda t) read off the weights as exp gives it.
TEST(FastPairProb, EveryBranchAtOnceGivesEachBranchItsOwnMatrix) {
  const double lengths[] = {1e-9, 40.0, 0.05, 0.7, 3.0, 1e-3, 0.3};
  std::mt19937_64 rng(5);
  for (int tips : {5, 6}) {
    FastTree_ tree;
    testutil::RandomFastTree(rng, 0.1).build(tree, tips);
    const size_t branches = tree.nodes.size() - 1;
    for (size_t n = 0; n < branches; n++) tree.nodes[n].t = lengths[n % std::size(lengths)];
    for (const auto* set : {kOrdinary, kExtreme})
      for (size_t c = 0; c < (set == kOrdinary ? std::size(kOrdinary) : std::size(kExtreme)); c++) {
        PairSystem_ sys;
        ASSERT_TRUE(DecomposePair(set[c], sys));
        std::vector<double> probs(tree.nodes.size() * 16, -1.0), decay(tree.nodes.size() * 3, -1.0);
        PairBranchProbs(sys, tree, probs.data(), decay.data());
        for (size_t n = 0; n < branches; n++) {
          const double t = tree.nodes[n].t;
          double P[16];
          PairProb(sys, t, P);
          EXPECT_EQ(std::memcmp(P, probs.data() + n * 16, sizeof P), 0) << "tips " << tips << " case " << c << " branch " << n;
          for (int k = 0; k < 3; k++)
            EXPECT_NEAR(decay[n * 3 + k], std::exp(sys.lambda[k] * t), 4e-16 + 4e-16 * std::exp(sys.lambda[k] * t))
                << "tips " << tips << " case " << c << " branch " << n << " eigenvalue " << k;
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
  const double ref = static_cast<double>(reference_pair_lnl(tree, states.data(), p));
  ASSERT_LT(ref, -760.0);  // below the smallest double: unscaled, L would be 0
  EXPECT_LT(rel(FastPairLnL(tree, states.data(), p), ref), 1e-10);

  const double site = FastSiteLnL(tree, column.data(), 5.0, 0.999);
  EXPECT_LT(site, -760.0);
  EXPECT_LT(rel(site, static_cast<double>(reference_site_lnl(tree, column.data(), 5.0, 0.999))), 1e-10);
}

// Random points over the range the fits reach: frequencies from about 1e-3,
// rates from 1e-3 to 10 (log-uniform), so that long branches of the tree
// take the spectral form and short ones the additive form.
PairParams_ random_point(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  PairParams_ p{};
  double sum = 0.0;
  for (double& f : p.pi) sum += f = 1e-3 + u(rng) * u(rng);
  for (double& f : p.pi) f /= sum;
  for (double& r : p.rate) r = std::exp(std::log(1e-3) + u(rng) * std::log(1e4));
  return p;
}

std::vector<std::uint8_t> random_states(std::mt19937_64& rng, size_t tips, int states, double missing) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<std::uint8_t> s(tips);
  for (auto& c : s) c = u(rng) < missing ? FAST_MISSING : static_cast<std::uint8_t>(u(rng) * states);
  return s;
}

// Whether some branch of the tree takes the spectral form under sys.
bool uses_spectral_form(const FastTree_& tree, const PairSystem_& sys) {
  const double widest = std::min(sys.lambda[0], std::min(sys.lambda[1], sys.lambda[2]));
  for (const FastNode_& e : tree.nodes)
    if (widest * e.t <= -2.0) return true;
  return false;
}

// Log likelihoods on a simulated tree of 172 tips (the size of the protease
// family) against the long-double pruning pass: relative error below 1e-10
// at random points of the pair and of the column model.
TEST(FastKernelAccuracy, RandomPointsOnA172TipTreeMatchLongDouble) {
  std::mt19937_64 rng(172);
  FastTree_ tree;
  testutil::RandomFastTree(rng, 0.1).build(tree, 172);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  int spectral = 0;
  for (int k = 0; k < 30; k++) {
    const PairParams_ p = random_point(rng);
    const std::vector<std::uint8_t> joint = random_states(rng, 172, 4, 0.08);
    PairSystem_ sys;
    ASSERT_TRUE(DecomposePair(p, sys));
    spectral += uses_spectral_form(tree, sys);
    const double ref = static_cast<double>(reference_pair_lnl(tree, joint.data(), p));
    EXPECT_LT(rel(FastPairLnL(tree, joint.data(), p), ref), 1e-10) << "point " << k;

    const std::vector<std::uint8_t> column = random_states(rng, 172, 2, 0.08);
    const double rate = std::exp(std::log(1e-3) + u(rng) * std::log(1e4)), f = 0.001 + 0.998 * u(rng);
    const double siteRef = static_cast<double>(reference_site_lnl(tree, column.data(), rate, f));
    EXPECT_LT(rel(FastSiteLnL(tree, column.data(), rate, f), siteRef), 1e-10) << "point " << k;
  }
  EXPECT_GT(spectral, 3);  // both forms of P(t) were evaluated
}

// The SSE2 path and the x86-64-v2 path give the same bits, on short and on
// long branches (where a pair of branches can mix the two forms), and the
// run uses the path it reports.
TEST(FastKernelPaths, SseAndWiderPathsAreBitIdentical) {
  if (!FastIsaAvailable(FastIsa::X86_64_v2)) GTEST_SKIP() << "this processor has no x86-64-v2 path to compare";
  std::mt19937_64 rng(2);
  for (const auto& [tips, meanLength] : {std::pair{34, 0.1}, std::pair{172, 0.1}, std::pair{34, 0.8}}) {
    FastTree_ tree;
    testutil::RandomFastTree(rng, meanLength).build(tree, tips);
    for (int k = 0; k < 40; k++) {
      PairSystem_ sys;
      ASSERT_TRUE(DecomposePair(random_point(rng), sys));
      const std::vector<std::uint8_t> joint = random_states(rng, static_cast<size_t>(tips), 4, 0.08);
      const double narrow = FastPairLnLOn(FastIsa::Sse2, tree, joint.data(), sys);
      const double wide = FastPairLnLOn(FastIsa::X86_64_v2, tree, joint.data(), sys);
      EXPECT_EQ(std::bit_cast<std::uint64_t>(narrow), std::bit_cast<std::uint64_t>(wide)) << tips << " tips, point " << k;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(FastPairLnL(tree, joint.data(), sys)),
                std::bit_cast<std::uint64_t>(FastPairLnLOn(FastIsaInUse(), tree, joint.data(), sys)));
    }
  }
}

// Partial vectors are written once per evaluation (no reset pass): a tree
// reused for pairs with other missing tips gives the same bits as a tree
// never evaluated, whose roles are derived on first use.
TEST(FastKernelPartials, ReusedTreeGivesTheBitsOfAFreshOne) {
  std::mt19937_64 rng(7);
  FastTree_ pristine;
  testutil::RandomFastTree(rng, 0.2).build(pristine, 34);
  FastTree_ reused = pristine;
  const std::vector<std::uint8_t> allMissing(34, FAST_MISSING);
  for (const double missing : {0.0, 0.5, 0.9, 0.08}) {
    const PairParams_ p = random_point(rng);
    const std::vector<std::uint8_t> joint = random_states(rng, 34, 4, missing);
    const std::vector<std::uint8_t> column = random_states(rng, 34, 2, missing);
    FastPairLnL(reused, allMissing.data(), p);  // leaves ones behind
    FastTree_ fresh = pristine;
    EXPECT_EQ(FastPairLnL(reused, joint.data(), p), FastPairLnL(fresh, joint.data(), p)) << missing;
    FastSiteLnL(reused, allMissing.data(), 1.0, 0.5);
    fresh = pristine;
    EXPECT_EQ(FastSiteLnL(reused, column.data(), 2.0, 0.3), FastSiteLnL(fresh, column.data(), 2.0, 0.3)) << missing;
  }
  EXPECT_EQ(FastPairLnL(reused, allMissing.data(), random_point(rng)), 0.0);
}

// An internal node without children carries what a tip without data does,
// here as the first child of the start node, whose partial it opens. The
// start node (5) has node 2, node 3 (over tips 0 and 1) and tip 3; node 2 is
// an internal node without children or tip 2, missing.
TEST(FastKernelPartials, InternalNodeWithoutChildrenCountsAsMissing) {
  FastTree_ empty, missing;
  empty.nodes = {{3, 0, 0.1}, {3, 1, 0.2}, {5, -1, 0.4}, {5, -1, 0.3}, {5, 3, 0.5}, {-1, -1, 0.0}};
  missing.nodes = empty.nodes;
  missing.nodes[2].tip = 2;
  for (FastTree_* t : {&empty, &missing}) {
    t->tipSeqs.assign(4, nullptr);
    t->partial.assign(24, 0.0);
    t->scale.assign(6, 0);
  }
  const std::uint8_t joint[4] = {1, 3, FAST_MISSING, 2}, column[4] = {0, 1, FAST_MISSING, 1};
  const PairParams_ p = kOrdinary[1];
  EXPECT_EQ(FastPairLnL(empty, joint, p), FastPairLnL(missing, joint, p));
  EXPECT_EQ(FastSiteLnL(empty, column, 1.5, 0.4), FastSiteLnL(missing, column, 1.5, 0.4));
  EXPECT_LT(FastPairLnL(empty, joint, p), 0.0);
}

}  // namespace
