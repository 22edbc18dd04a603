/*
 * Fits single columns and column pairs for the pair table, then turns the finished records into
 * its derived scores. PrepareTableColumns has to run first, because the later steps read the tree,
 * tip states and column fits it stores in TableColumns_. Each worker then needs its own TableWork_
 * from MakeTableWork, whose buffers the pair fits overwrite. MakePairRecord extends
 * ClimbPairRecord with a refit when columns.refine is set, and CheckRefinedRecord repeats enough
 * of that work to confirm a record. DerivePairTable comes last and needs the records together,
 * since the q-values depend on the whole set. An empty state vector marks a column outside the
 * scan.
 */
#include "stats/pairtable.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <string>

#include "base/alphabet.h"
#include "base/cputime.h"
#include "base/strformat.h"
#include "alignment/alignstate.h"
#include "potts/plm.h"
#include "stats/nullpairs.h"
#include "stats/signif.h"

namespace {


// For a refined record this differs from deltaClimb, which keeps the climb's own gain.
double record_delta(const PairRecord_& r) { return r.lnlDependent - r.lnlIndependent; }

// Symbols 0..20 of every scanned column over the tree's sequences.
std::vector<std::vector<unsigned char>> column_symbols(const TableColumns_& columns, char** seqs, int numSeqs,
                                                       const int* inTree) {
  std::vector<std::vector<unsigned char>> out(columns.states.size());
  for (size_t c = 0; c < columns.states.size(); c++) {
    // The end marker's column has no states either, so this also keeps the loop from reading
    // symbols there.
    if (columns.states[c].empty()) continue;
    for (int s = 0; s < numSeqs; s++)
      if (inTree[s]) {
        const int r = frombase(seqs[s][c]);
        // Codes of 20 and above share symbol 20, so gaps and unknown letters count as one extra
        // symbol.
        out[c].push_back(static_cast<unsigned char>(r < 20 ? r : 20));
      }
  }
  return out;
}

// The columns the table scores: those with symbols.
std::vector<int> used_columns(const std::vector<std::vector<unsigned char>>& symbols) {
  std::vector<int> used;
  for (size_t c = 0; c < symbols.size(); c++)
    if (!symbols[c].empty()) used.push_back(static_cast<int>(c));
  return used;
}

// score(a, b) of every pair of the used columns (a < b, indices into used)
// with the average-product correction over all of them, looked up for the
// records.
std::vector<double> corrected_for_records(const std::vector<PairRecord_>& records, const std::vector<int>& used,
                                          int width, const std::function<double(size_t a, size_t b)>& score) {
  std::vector<int> ci, cj;
  std::vector<double> raw;
  for (size_t a = 0; a < used.size(); a++)
    for (size_t b = a + 1; b < used.size(); b++) {
      // used is ascending, so ci < cj for each pair and only the upper triangle of the table gets
      // filled.
      ci.push_back(used[a]);
      cj.push_back(used[b]);
      raw.push_back(score(a, b));
    }
  const std::vector<double> corrected = AverageProductCorrection(ci, cj, raw, width);
  // Cells start as NaN, so a record whose pair was not scored, or whose i is not below j, reads
  // NaN rather than a false zero. With width 5, pair (1, 3) sits at 1 * 5 + 3 = 8.
  std::vector<double> table(static_cast<size_t>(width) * static_cast<size_t>(width), std::nan(""));
  for (size_t k = 0; k < corrected.size(); k++)
    table[static_cast<size_t>(ci[k]) * static_cast<size_t>(width) + static_cast<size_t>(cj[k])] = corrected[k];
  std::vector<double> out;
  out.reserve(records.size());
  for (const PairRecord_& r : records) out.push_back(table[static_cast<size_t>(r.i) * width + r.j]);
  return out;
}

// Mutual information with the average-product correction over every pair
// of the scanned columns, looked up for the records.
std::vector<double> mi_apc(const std::vector<PairRecord_>& records, const std::vector<std::vector<unsigned char>>& symbols) {
  const std::vector<int> used = used_columns(symbols);
  return corrected_for_records(records, used, static_cast<int>(symbols.size()), [&](size_t a, size_t b) {
    const auto& x = symbols[static_cast<size_t>(used[a])];
    const auto& y = symbols[static_cast<size_t>(used[b])];
    return MutualInformation(x.data(), y.data(), static_cast<int>(x.size()));
  });
}

// The Potts model's coupling scores with the average-product correction
// over every pair of the scanned columns, looked up for the records.
std::vector<double> plm_apc(const std::vector<PairRecord_>& records, const std::vector<std::vector<unsigned char>>& symbols,
                            const PottsSettings_& settings) {
  const std::vector<int> used = used_columns(symbols);
  PottsAlignment_ msa;
  msa.cols = static_cast<int>(used.size());
  msa.rows = used.empty() ? 0 : static_cast<int>(symbols[static_cast<size_t>(used[0])].size());
  // Symbols go in row by row, one sequence after another, with columns in the order of used; the
  // norms are then indexed by position in used, not by alignment column.
  for (int row = 0; row < msa.rows; row++)
    for (int c : used) msa.symbols.push_back(symbols[static_cast<size_t>(c)][static_cast<size_t>(row)]);
  const std::vector<double> norms = PottsCouplingNorms(msa, settings);
  return corrected_for_records(records, used, static_cast<int>(symbols.size()),
                               [&](size_t a, size_t b) { return norms[a * used.size() + b]; });
}


}  // namespace

// Matches exactly, case included; name must not be null. A retired name gets its own value so that
// callers can tell it from a misspelt one.
SummaryRank SummaryRankNamed(const char* name) {
  const std::string n = name;
  if (n == "q_bh") return SummaryRank::QValue;
  if (n == "plm_apc") return SummaryRank::PlmApc;
  if (n == "combined") return SummaryRank::Retired;
  return SummaryRank::Unknown;
}

// The comparison is exact: a frequency merely close to 0 or 1 still counts as having two states.
bool one_state_only(double freq) { return freq == 0.0 || freq == 1.0; }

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
    // A skipped column keeps its empty states and default fit, and that emptiness is what later
    // excludes it from the symbol scores.
    if (useMask[c] <= 0 || one_state_only(siteFreq[c][0])) continue;
    ColumnTipStates(columns.tree, siteSplit[c], c, columns.states[static_cast<size_t>(c)]);
    // The climb's values serve as the starting point of the refinement, or as the fit itself with
    // zero evaluations when refine is off.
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
  // The column's own likelihood covers more tips than are left here, so it cannot be compared with
  // this fit; -1e300 stands in as a value that any ordinary likelihood exceeds.
  return RefineSite(work.tree, work.shared.data(), own.rate, own.freq, -1e300);
}

}  // namespace

// The tree is copied because likelihood evaluations write its partial vectors and scales; workers
// sharing one tree would overwrite each other's.
void MakeTableWork(TableWork_& work, const TableColumns_& columns) {
  work.tree = columns.tree;
  work.joint.clear();
  work.shared.clear();
}

// Both column indices must fit in 16 bits. The independent likelihood is combo, so deltaClimb and
// the difference of the two likelihoods agree until a refinement replaces the latter.
PairRecord_ ClimbPairRecord(int i, int j, double basicR, double gobR, const PairParams_& climb, double combo,
                            double climbLnL) {
  PairRecord_ r;
  r.i = static_cast<std::uint16_t>(i);
  r.j = static_cast<std::uint16_t>(j);
  r.basicR = basicR;
  r.gobR = gobR;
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
  // Both calls reuse work.shared, so each fit must be finished before the next starts.
  const SiteFit_ a = fit_on_shared_tips(columns, work, i, j);
  const SiteFit_ b = fit_on_shared_tips(columns, work, j, i);
  PairTipStates(columns.states[static_cast<size_t>(i)], columns.states[static_cast<size_t>(j)], work.joint);
  // The pair fit gets two starting points: the climb's parameters, and the product of the two
  // column fits, which expresses independence within the pair model.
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

// Exact equality is intended: a climb point that was kept is a plain copy, so its values match bit
// for bit.
bool same_params(const PairParams_& a, const PairParams_& b) {
  for (int k = 0; k < 4; k++)
    if (a.pi[k] != b.pi[k] || a.rate[k] != b.rate[k]) return false;
  return true;
}

}  // namespace

// Returns null when the record holds, else the name of the first quantity that fails. The
// independent fits are repeated from the same inputs and must match exactly, so they have to be
// deterministic.
const char* CheckRefinedRecord(const TableColumns_& columns, TableWork_& work, const PairRecord_& r,
                               const PairParams_& climb, double climbLnL) {
  const SiteFit_ a = fit_on_shared_tips(columns, work, r.i, r.j);
  const SiteFit_ b = fit_on_shared_tips(columns, work, r.j, r.i);
  if (r.lnlIndependent != a.lnl + b.lnl) return "lnl_independent";
  // Written as a negated >= so that a NaN on either side fails as well.
  if (!(r.lnlDependent >= climbLnL)) return "lnl_dependent";
  // The refinement keeps the climb's point and value unless a start beats it.
  if (r.lnlDependent == climbLnL && same_params(r.params, climb)) return nullptr;
  PairTipStates(columns.states[r.i], columns.states[r.j], work.joint);
  // A model that cannot be decomposed gives NaN here, which compares unequal and is reported too.
  if (FastPairLnL(work.tree, work.joint.data(), r.params) != r.lnlDependent)
    return "lnl_dependent (at the refined frequencies and rates)";
  return nullptr;
}

PairTableValues_ DerivePairTable(const std::vector<PairRecord_>& records, const TableColumns_& columns, char** seqs,
                                 int numSeqs, const int* inTree, int runMode, const PairTableSettings_& settings,
                                 const NullModel_& null, double& pottsSeconds) {
  PairTableValues_ d;
  std::vector<int> ci, cj;
  const std::vector<double> changes = ColumnChanges(columns);
  for (const PairRecord_& r : records) {
    const double delta = columns.refine ? record_delta(r) : r.deltaClimb;
    d.delta.push_back(delta);
    // Twice the gain is the likelihood-ratio statistic, referred to chi-square with three degrees
    // of freedom: a delta of 3.91 gives 7.82 and p of about 0.05.
    d.p.push_back(ChiSquare3Tail(2.0 * delta));
    d.pNull.push_back(NullPValue(null, PairChanges(changes, r.i, r.j), delta));
    ci.push_back(r.i);
    cj.push_back(r.j);
  }
  // Without strata every pNull is NaN, so the q-values fall back on the chi-square p-values.
  d.q = BenjaminiHochberg(null.strata.empty() ? d.p : d.pNull);
  // Only a scan that fits every pair of its columns gives each column's mean.
  d.deltaApcValid = runMode == 2;
  if (d.deltaApcValid) d.deltaApc = AverageProductCorrection(ci, cj, d.delta, static_cast<int>(columns.states.size()));
  const auto symbols = column_symbols(columns, seqs, numSeqs, inTree);
  // Unlike deltaApc, this is valid in any run mode, because the scores are computed for all
  // scanned pairs and not just for those with records.
  d.miApc = mi_apc(records, symbols);
  // The column stays NaN, at full length, when the Potts model is switched off; pottsSeconds is
  // then left untouched.
  d.plmApc.assign(records.size(), std::nan(""));
  if (settings.potts) {
    PottsSettings_ potts = settings.pottsSettings;
    potts.threads = settings.threads;
    // Process time rather than thread time, so that the work of the Potts threads is counted.
    const double started = ProcessCpuSeconds();
    d.plmApc = plm_apc(records, symbols, potts);
    pottsSeconds = ProcessCpuSeconds() - started;
  }
  return d;
}
