#include "table/derive.h"

#include <cmath>
#include <functional>

#include "base/alphabet.h"
#include "base/cputime.h"
#include "potts/plm.h"
#include "stats/signif.h"
#include "table/nullpairs.h"

namespace {

double record_delta(const PairRecord_& r) { return r.lnlDependent - r.lnlIndependent; }

// Symbols 0..20 of every scanned column over the tree's sequences.
std::vector<std::vector<unsigned char>> column_symbols(const TableColumns_& columns, char** seqs, int numSeqs,
                                                       const int* inTree) {
  std::vector<std::vector<unsigned char>> out(columns.states.size());
  for (size_t c = 0; c < columns.states.size(); c++) {
    if (columns.states[c].empty()) continue;
    for (int s = 0; s < numSeqs; s++)
      if (inTree[s]) {
        const int r = frombase(seqs[s][c]);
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
      ci.push_back(used[a]);
      cj.push_back(used[b]);
      raw.push_back(score(a, b));
    }
  const std::vector<double> corrected = AverageProductCorrection(ci, cj, raw, width);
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
  for (int row = 0; row < msa.rows; row++)
    for (int c : used) msa.symbols.push_back(symbols[static_cast<size_t>(c)][static_cast<size_t>(row)]);
  const std::vector<double> norms = PottsCouplingNorms(msa, settings);
  return corrected_for_records(records, used, static_cast<int>(symbols.size()),
                               [&](size_t a, size_t b) { return norms[a * used.size() + b]; });
}

}  // namespace

PairTableValues_ DerivePairTable(const std::vector<PairRecord_>& records, const TableColumns_& columns, char** seqs,
                                 int numSeqs, const int* inTree, int runMode, const PairTableSettings_& settings,
                                 const NullModel_& null, double& pottsSeconds) {
  PairTableValues_ d;
  std::vector<int> ci, cj;
  const std::vector<double> changes = ColumnChanges(columns);
  for (const PairRecord_& r : records) {
    const double delta = columns.refine ? record_delta(r) : r.deltaClimb;
    d.delta.push_back(delta);
    d.p.push_back(ChiSquare3Tail(2.0 * delta));
    d.pNull.push_back(NullPValue(null, PairChanges(changes, r.i, r.j), delta));
    ci.push_back(r.i);
    cj.push_back(r.j);
  }
  d.q = BenjaminiHochberg(null.strata.empty() ? d.p : d.pNull);
  // Only a scan that fits every pair of its columns gives each column's mean.
  d.deltaApcValid = runMode == 2;
  if (d.deltaApcValid) d.deltaApc = AverageProductCorrection(ci, cj, d.delta, static_cast<int>(columns.states.size()));
  const auto symbols = column_symbols(columns, seqs, numSeqs, inTree);
  d.miApc = mi_apc(records, symbols);
  d.plmApc.assign(records.size(), std::nan(""));
  if (settings.potts) {
    PottsSettings_ potts = settings.pottsSettings;
    potts.threads = settings.threads;
    const double started = ProcessCpuSeconds();
    d.plmApc = plm_apc(records, symbols, potts);
    pottsSeconds = ProcessCpuSeconds() - started;
  }
  return d;
}
