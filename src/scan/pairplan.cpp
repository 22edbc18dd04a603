#include "scan/pairplan.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "alignment/alignstate.h"
#include "alignment/pir.h"
#include "alignment/split.h"
#include "base/alloc.h"
#include "base/alphabet.h"
#include "base/limits.h"
#include "scan/scaninput.h"
#include "sitemodel/sitefit.h"
#include "sitemodel/sitemodel.h"

namespace {

// The arrays of the run store the plan needs, at the run's sizes.
struct PlanStore_ {
  char** seqs = cmat(MAXSEQS, MAXSITES);
  char** names = cmat(MAXSEQS, MAXNAME);
  double** siteFreqs = dmat(MAXSITES, NUMRES);
  int** siteSplit = imat(MAXSITES, NUMRES);
  double** siteFreq = dmat(MAXSITES, 2);
  std::vector<int> useMask = std::vector<int>(MAXSITES + 2, -1);

  PlanStore_() = default;
  PlanStore_(const PlanStore_&) = delete;
  PlanStore_& operator=(const PlanStore_&) = delete;
  ~PlanStore_() {
    freecmat(seqs, MAXSEQS, MAXSITES);
    freecmat(names, MAXSEQS, MAXNAME);
    freedmat(siteFreqs, MAXSITES, NUMRES);
    freeimat(siteSplit, MAXSITES, NUMRES);
    freedmat(siteFreq, MAXSITES, 2);
  }
};

// The alignment in the store, every sequence on the tree, and the columns'
// mask in use.
void store_alignment(PlanStore_& store, const PirAlignment_& alignment, const double* splitDef, PairPlan_& plan) {
  StorePirAlignment(alignment, store.seqs, store.names);
  std::fill(SeqsInTree, SeqsInTree + MAXSITES, 0);
  std::fill(SeqsInTree, SeqsInTree + NumSeqs, 1);
  plan.sequences = NumSeqs;
  plan.columns = column_count(store.seqs);
  for (int c = 0; c < plan.columns; c++) {
    store.useMask[static_cast<size_t>(c)] = ColumnInUse(splitDef, store.seqs, c) ? 1 : 0;
    plan.inUse += store.useMask[static_cast<size_t>(c)];
  }
  store.useMask[static_cast<size_t>(plan.columns)] = -1;
  if (plan.inUse == 0) plan.noneInUse = WhyNoColumnInUse(splitDef, store.seqs);
}

// Each column's two states and observed state-1 frequency, as the column
// fits start from them; a column of one state keeps the frequency its fit
// gives it (0 or 1), which takes it out of every pair.
void split_columns(PlanStore_& store, double* splitDef, PairPlan_& plan) {
  GetFreqs(store.siteFreqs, store.seqs);
  GetSplit2(store.siteSplit, splitDef, store.seqs, store.useMask.data());
  GetSFreqs(store.seqs, store.siteFreqs, store.siteFreq, store.siteSplit);
  for (int c = 0; c < plan.columns; c++) {
    if (store.useMask[static_cast<size_t>(c)] <= 0) continue;
    double& f = store.siteFreq[c][0];
    if (!ColumnOfOneState(f)) continue;
    f = OneStateFrequency(f);
    plan.oneState++;
  }
  plan.scanned = plan.inUse - plan.oneState;
}

}  // namespace

PairPlan_ PlanPairs(const PirAlignment_& alignment, const double* splitDef, int seed) {
  PairPlan_ plan;
  PlanStore_ store;
  double split[NUMRES + 1];
  std::copy(splitDef, splitDef + NUMRES + 1, split);
  store_alignment(store, alignment, split, plan);
  if (plan.inUse == 0) return plan;
  split_columns(store, split, plan);
  const ScanInput_ in =
      MakeScanInput(nullptr, store.useMask.data(), store.seqs, store.siteSplit, store.siteFreq, nullptr, nullptr, split);
  for (int mode = 0; mode < PLANNED_MODES; mode++) {
    // The run seeds the generator before anything else draws from it.
    srandom(static_cast<unsigned>(seed));
    plan.pairs[mode] = static_cast<long long>(ListPairs(in, store.useMask.data(), mode).size());
  }
  return plan;
}
