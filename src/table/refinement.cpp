/*
 * Fits the columns once, then turns a climbed pair into a record whose two log likelihoods,
 * independent and dependent, come from the same tips. PrepareTableColumns has to run first, and
 * MakeTableWork gives a worker its own tree and buffers. MakePairRecord then only reads the
 * columns and writes its scratch and counters to the work. CheckRefinedRecord repeats the column
 * fits by the same path, so it can compare saved values exactly.
 */
#include "table/refinement.h"

#include "alignment/alignstate.h"
#include "base/cputime.h"

bool OneStateOnly(double freq) { return freq == 0.0 || freq == 1.0; }

void PrepareTableColumns(TableColumns_& columns, TreeNode_* root, const int* useMask, int** siteSplit,
                         double** siteFreq, const double* siteRate, const double* siteLnL, bool refine) {
  const double started = ThreadCpuSeconds();
  MakeFastTree(columns.tree, root);
  columns.refine = refine;
  columns.refinement = PhaseStats_();
  const int width = NumSites + 1;  // the mask's entries, its end marker included
  columns.states.assign(static_cast<size_t>(width), {});
  columns.fits.assign(static_cast<size_t>(width), SiteFit_());
  for (int c = 0; c < NumSites; c++) {
    // Skipped columns keep empty tip codes and a default fit, so a refined pair must not name one.
    if (useMask[c] <= 0 || OneStateOnly(siteFreq[c][0])) continue;
    ColumnTipStates(columns.tree, siteSplit[c], c, columns.states[static_cast<size_t>(c)]);
    SiteFit_ climb{siteRate[c], siteFreq[c][0], siteLnL[c], 0};
    columns.fits[static_cast<size_t>(c)] =
        refine ? RefineSite(columns.tree, columns.states[static_cast<size_t>(c)].data(), climb.rate, climb.freq,
                            climb.lnl)
               : climb;
    columns.refinement.evaluations += columns.fits[static_cast<size_t>(c)].evaluations;
  }
  columns.refinement.seconds = ThreadCpuSeconds() - started;
}

namespace {

// The refined fit of column c on the tips where partner is known too. The
// pair model sees only those tips, so the independent model's maximum on
// the pair's data is the product of these fits: the column's own fit when no
// tip is left out, else a fit started from it.
SiteFit_ fit_on_shared_tips(const TableColumns_& columns, TableWork_& work, int c, int partner) {
  const SiteFit_& own = columns.fits[static_cast<size_t>(c)];
  if (!TipsKnownInBoth(columns.states[static_cast<size_t>(c)], columns.states[static_cast<size_t>(partner)],
                       work.shared))
    return own;
  // own.lnl was reached on more tips than these and is no value to beat here; -1e300 lies far
  // below it, so a fit on the shared tips can replace it.
  return RefineSite(work.tree, work.shared.data(), own.rate, own.freq, -1e300);
}

}  // namespace

void MakeTableWork(TableWork_& work, const TableColumns_& columns) {
  work.tree = columns.tree;
  work.joint.clear();
  work.shared.clear();
}

PairRecord_ ClimbPairRecord(int i, int j, double basicR, double gobR, const PairParams_& climb, double combo,
                            double climbLnL) {
  PairRecord_ r;
  // Column indices must stay below 65536: 65536 itself would be stored as 0.
  r.i = static_cast<std::uint16_t>(i);
  r.j = static_cast<std::uint16_t>(j);
  r.basicR = basicR;
  r.gobR = gobR;
  // Refinement leaves this field alone. With combo -105 and climbLnL -100 it stays 5, even if the
  // refined values become -104 and -98.
  r.deltaClimb = climbLnL - combo;
  r.lnlIndependent = combo;
  r.lnlDependent = climbLnL;
  r.params = climb;
  return r;
}

PairRecord_ MakePairRecord(const TableColumns_& columns, TableWork_& work, int i, int j, double basicR, double gobR,
                           const Model_& fitted, double combo, double climbLnL, const int* restrictions) {
  PairRecord_ r = ClimbPairRecord(i, j, basicR, gobR, PairParamsOf(fitted), combo, climbLnL);
  if (!columns.refine) return r;
  const double started = ThreadCpuSeconds();
  // The order of the arguments matters: a is column i on the tips j also knows, b the reverse.
  // Both calls overwrite work.shared, which is why the fits are held by value.
  const SiteFit_ a = fit_on_shared_tips(columns, work, i, j);
  const SiteFit_ b = fit_on_shared_tips(columns, work, j, i);
  PairTipStates(columns.states[static_cast<size_t>(i)], columns.states[static_cast<size_t>(j)], work.joint);
  const PairFit_ fit =
      RefinePair(work.tree, work.joint.data(), r.params, climbLnL, ProductParams(a, b), restrictions);
  work.refinement.evaluations += a.evaluations + b.evaluations + fit.evaluations;
  work.refinement.seconds += ThreadCpuSeconds() - started;
  r.lnlIndependent = a.lnl + b.lnl;
  r.lnlDependent = fit.lnl;
  r.params = fit.params;
  return r;
}

namespace {

// Exact equality on purpose: a point that moved in the last bit is no longer the climb's.
bool same_params(const PairParams_& a, const PairParams_& b) {
  for (int k = 0; k < 4; k++)
    if (a.pi[k] != b.pi[k] || a.rate[k] != b.rate[k]) return false;
  return true;
}

}  // namespace

const char* CheckRefinedRecord(const TableColumns_& columns, TableWork_& work, const PairRecord_& r,
                               const PairParams_& climb, double climbLnL) {
  const SiteFit_ a = fit_on_shared_tips(columns, work, r.i, r.j);
  const SiteFit_ b = fit_on_shared_tips(columns, work, r.j, r.i);
  if (r.lnlIndependent != a.lnl + b.lnl) return "lnl_independent";
  // Written as a negated >= so that a NaN fails too.
  if (!(r.lnlDependent >= climbLnL)) return "lnl_dependent";
  // The refinement keeps the climb's point and value unless a start beats it.
  if (r.lnlDependent == climbLnL && same_params(r.params, climb)) return nullptr;
  PairTipStates(columns.states[r.i], columns.states[r.j], work.joint);
  // Bit-for-bit comparison, so a record must be saved without rounding.
  if (FastPairLnL(work.tree, work.joint.data(), r.params) != r.lnlDependent)
    return "lnl_dependent (at the refined frequencies and rates)";
  return nullptr;
}

