// The bundled example with its tree flattened for the fast kernels, and the
// climb of a pair as the scan runs it: the fixture of the tests of the
// refined fits, the simulations and the table's stages.
#pragma once

#include <string>

#include "pairmodel/pair_fixture.h"
#include "pairmodel/pairfit.h"
#include "pairmodel/pairlike.h"
#include "stats/fastlike.h"
#include "stats/refine.h"

namespace statstest {

class FastTreeSuite : public pairtest::ExampleSuite {
 protected:
  FastTree_ tree;
  void SetUp() override {
    pairtest::ExampleSuite::SetUp();
    MakeFastTree(tree, ex->root);
  }
  // The climb of pair (i, j) as the scan runs it.
  PairParams_ climb(int i, int j, double* lnl) {
    pairtest::ModelPtr m(makepairmodel(ex->restrictions, ex->siteFreq[i][0], ex->siteFreq[j][0], ex->siteRate[i],
                                       ex->siteRate[j]));
    PairWork_ work;
    std::string log;
    work.log = &log;
    double combo = 0;
    *lnl = MaxLikePW(ex->root, i, j, ex->siteSplit, m.get(), ex->restrictions, &combo, &work);
    return PairParamsOf(*m);
  }
};

}  // namespace statstest
