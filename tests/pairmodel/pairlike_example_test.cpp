// The pair likelihood on the bundled example: the independent start equals
// the two single-column likelihoods, the flattened evaluation equals the
// plain recursion bit for bit, and both agree with a matrix exponential.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "pair_fixture.h"
#include "pairmodel/pairfit.h"
#include "pairmodel/pairlike.h"
#include "scan/pairscan.h"
#include "propcorr/propcorr.h"
#include "sitemodel/sitelike.h"
#include "sitemodel/sitemodel.h"

namespace {

using pairtest::ModelPtr;

using pairtest::Example;
using pairtest::Silence;

ModelPtr start_model(const Example& ex, int i, int j) {
  return ModelPtr(makepairmodel(ex.restrictions, ex.siteFreq[i][0], ex.siteFreq[j][0], ex.siteRate[i], ex.siteRate[j]));
}

class PairLikeExample : public pairtest::ExampleSuite {};

bool has_punctuation(const Example& ex, int c) {
  for (int s = 0; s < NumSeqs; s++)
    if (SeqsInTree[s] && std::ispunct(static_cast<unsigned char>(ex.seqs[s][c]))) return true;
  return false;
}

TEST_F(PairLikeExample, ExampleHasEnoughColumns) {
  EXPECT_GE(ex->eligible().size(), 10u);
  EXPECT_EQ(CountSeqTips(ex->root, nullptr), 15);
}

// The starting model is the product of the two single-column processes.
TEST_F(PairLikeExample, StartEqualsSumOfSingleColumnLikelihoods) {
  const std::vector<int> cols = ex->eligible();
  int pairs = 0;
  for (size_t a = 0; a < cols.size(); a++) {
    const int i = cols[a];
    if (has_punctuation(*ex, i)) continue;
    SiteModelA(ex->root, i, ex->siteFreq[i], ex->siteRate[i], nullptr);
    const double single1 = CalcLike(ex->root, ex->siteFreq[i], ex->siteSplit[i], i, SITE_STATES);
    for (size_t b = a + 1; b < cols.size(); b++) {
      const int j = cols[b];
      if (has_punctuation(*ex, j)) continue;
      SiteModelA(ex->root, j, ex->siteFreq[j], ex->siteRate[j], nullptr);
      const double single2 = CalcLike(ex->root, ex->siteFreq[j], ex->siteSplit[j], j, SITE_STATES);
      ModelPtr m = start_model(*ex, i, j);
      const double pair = CalcPWLike(ex->root, ex->siteSplit[i], ex->siteSplit[j], i, j, m.get());
      EXPECT_NEAR(pair, single1 + single2, 1e-9) << i << " " << j;
      pairs++;
    }
  }
  EXPECT_GT(pairs, 30);
}

// The flattened evaluation and the plain recursion give the same bits, for
// the start and for models moved away from it.
TEST_F(PairLikeExample, FlatEvaluationMatchesPlainRecursionBitForBit) {
  const std::vector<int> cols = ex->eligible();
  PairWork_ work;
  for (size_t a = 0; a + 1 < cols.size(); a += 2) {
    const int i = cols[a], j = cols[a + 1];
    ModelPtr m = start_model(*ex, i, j);
    MakePairWork(work, ex->root, ex->siteSplit[i], ex->siteSplit[j], i, j);
    for (int k = 0; k < PAIR_PARAMS; k++) {
      UpDatePW(m.get(), k, 0.05 * (k + 1), ex->restrictions);
      const double fast = CalcPWLikeW(work, m.get());
      const double plain = CalcPWLike(ex->root, ex->siteSplit[i], ex->siteSplit[j], i, j, m.get());
      EXPECT_EQ(std::memcmp(&fast, &plain, sizeof fast), 0) << i << " " << j << " " << fast << " " << plain;
    }
  }
}

// Pairs fitted in run mode 0: the start and the fitted model against the
// matrix exponential route.
TEST_F(PairLikeExample, AgreesWithMatrixExponentialAtStartAndFit) {
  const std::vector<int> cols = ex->eligible();
  int fitted = 0;
  for (size_t a = 0; a < cols.size(); a++) {
    for (size_t b = a + 1; b < cols.size(); b++) {
      const int i = cols[a], j = cols[b];
      double r0 = 0.0;
      Calc_Corr3(i, j, ex->seqs, 0, &r0, ex->splitDef);
      if (!(std::fabs(r0) > 0.2)) continue;
      ModelPtr m = start_model(*ex, i, j);
      const double start = CalcPWLike(ex->root, ex->siteSplit[i], ex->siteSplit[j], i, j, m.get());
      const double startRef = pairtest::refpair::lnlike(ex->root, *m, ex->siteSplit[i], ex->siteSplit[j], i, j);
      EXPECT_NEAR(start, startRef, 1e-8 * std::fabs(startRef)) << i << " " << j;
      double combo = 0.0;
      double best;
      {
        Silence quiet(2);
        best = MaxLikePW(ex->root, i, j, ex->siteSplit, m.get(), ex->restrictions, &combo);
      }
      EXPECT_EQ(combo, start);
      EXPECT_GE(best, combo);
      const double again = CalcPWLike(ex->root, ex->siteSplit[i], ex->siteSplit[j], i, j, m.get());
      EXPECT_EQ(again, best) << "the model left is the best one";
      const double bestRef = pairtest::refpair::lnlike(ex->root, *m, ex->siteSplit[i], ex->siteSplit[j], i, j);
      EXPECT_NEAR(best, bestRef, 1e-8 * std::fabs(bestRef)) << i << " " << j;
      fitted++;
    }
  }
  EXPECT_GT(fitted, 5);
}

}  // namespace
