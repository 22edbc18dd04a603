// The refinement stage of the pairs table: a pair's record refined on the
// tips its two columns share.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pairmodel/pairfit.h"
#include "pairmodel/pairlike.h"
#include "stats/fastlike.h"
#include "stats/fasttree_fixture.h"
#include "stats/refine.h"
#include "table/refinement.h"

namespace {

using pairtest::ModelPtr;

class TableRefinement : public statstest::FastTreeSuite {};

// A pair's independent model is measured on the tips the pair model sees:
// at a tip where one column is missing (an ambiguous residue such as B),
// the other column's state takes no part. Its maximum there is at least the
// product of the columns' own fits evaluated on those tips (fewer
// observations, a larger likelihood), and the pair model, which holds it,
// is never below it.
TEST_F(TableRefinement, IndependentModelIsFittedOnThePairsTips) {
  TableColumns_ columns;
  PrepareTableColumns(columns, ex->root, ex->useMask, ex->siteSplit, ex->siteFreq, ex->siteRate, ex->siteLnL, true);
  TableWork_ work;
  MakeTableWork(work, columns);
  const std::vector<int> cols = ex->eligible();
  const struct {
    int i, j;                // positions in the eligible columns
    std::vector<int> tips;   // tips made missing in column j
  } cases[] = {{0, 1, {0}}, {2, 5, {0, 5}}, {4, 3, {3}}};
  for (const auto& c : cases) {
    const int i = cols[static_cast<size_t>(c.i)], j = cols[static_cast<size_t>(c.j)];
    std::vector<std::uint8_t>& sj = columns.states[static_cast<size_t>(j)];
    for (int t : c.tips) sj[static_cast<size_t>(t)] = FAST_MISSING;
    SiteFit_& fitJ = columns.fits[static_cast<size_t>(j)];
    fitJ = RefineSite(tree, sj.data(), fitJ.rate, fitJ.freq, -1e300);
    const SiteFit_& fitI = columns.fits[static_cast<size_t>(i)];
    double climbLnL = 0;
    const PairParams_ start = climb(i, j, &climbLnL);
    ModelPtr fitted(makepairmodel(ex->restrictions, ex->siteFreq[i][0], ex->siteFreq[j][0], ex->siteRate[i],
                                  ex->siteRate[j]));
    std::copy(start.pi, start.pi + 4, fitted->pi);
    std::copy(start.rate, start.rate + 4, fitted->rate);
    const PairRecord_ r = MakePairRecord(columns, work, i, j, 0.0, 0.0, *fitted, -1e300, -1e300, pairtest::kNoFlags);
    std::vector<std::uint8_t> joint;
    PairTipStates(columns.states[static_cast<size_t>(i)], sj, joint);
    const double ownFits = FastPairLnL(tree, joint.data(), ProductParams(fitI, fitJ));
    EXPECT_GT(ownFits, fitI.lnl + fitJ.lnl + 1e-3) << i << " " << j << ": the lost tips add likelihood";
    EXPECT_GE(r.lnlIndependent, ownFits - 1e-9) << i << " " << j;
    EXPECT_GE(r.lnlDependent, r.lnlIndependent - 1e-7) << i << " " << j;
  }
}

}  // namespace
