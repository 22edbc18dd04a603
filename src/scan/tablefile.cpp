/*
 * Turns the finished scan's pair records into pairs.tsv and a short ranked summary.
 * FinishPairTable runs its stages in a fixed order: the null fits, then the bootstrap, whose
 * margin the null may set, then the derivation of the table's values, and last the two outputs.
 * Records and derived values run in parallel, so index k means the same pair in both, and the
 * summary sorts indices instead of moving records.
 */
#include "scan/tablefile.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

#include "base/cputime.h"
#include "base/files.h"
#include "runfiles/pairstsv.h"
#include "table/bootstrap.h"
#include "table/nullpairs.h"

namespace {

constexpr int kSummaryRows = 10;
// The headline's format string spells out 0.05 itself, so a new cutoff here needs the same change
// there.
constexpr double kSummaryQ = 0.05;

// The table's row of record k.
PairsRow_ table_row(const PairRecord_& r, const PairTableValues_& d, size_t k, bool refine) {
  PairsRow_ row;
  row.i = r.i;
  row.j = r.j;
  row.deltaClimb = r.deltaClimb;
  // Without refinement this column is NaN, while lrt below is still formed from d.delta, which
  // then holds climb values: a d.delta of 3.5 gives an lrt of 7.0.
  row.delta = refine ? d.delta[k] : std::nan("");
  row.lnlIndependent = r.lnlIndependent;
  row.lnlDependent = r.lnlDependent;
  row.lrt = 2.0 * d.delta[k];
  row.pChisq = d.p[k];
  row.qBh = d.q[k];
  // With no replicates there is no bootstrap p-value, so NaN goes in whatever r.pBoot holds.
  row.pBoot = r.bootReps > 0 ? r.pBoot : std::nan("");
  row.bootReps = r.bootReps;
  row.deltaApc = d.deltaApcValid ? d.deltaApc[k] : std::nan("");
  row.miApc = d.miApc[k];
  row.basicR = r.basicR;
  row.gobR = r.gobR;
  for (int s = 0; s < 4; s++) {
    row.freqs[s] = r.params.pi[s];
    row.rates[s] = r.params.rate[s];
  }
  row.plmApc = d.plmApc[k];
  row.pNull = d.pNull[k];
  return row;
}

void write_table(const std::vector<PairRecord_>& records, const PairTableValues_& d, bool refine) {
  // The lines go to a staged file that takes its final name only at the commit, so a run stopped
  // midway does not leave half a table under that name. With no records the table is its header
  // alone.
  StagedFile staged;
  FILE* out = open_staged(staged, PAIRS_FILE);
  std::fputs(PairsHeaderLine().c_str(), out);
  for (size_t k = 0; k < records.size(); k++) std::fputs(PairsLine(table_row(records[k], d, k, refine)).c_str(), out);
  commit_staged(staged);
}

// The summary's order of the records: by q-value (then DeltaLnL), or by
// plm_apc, largest first (NA last).
std::vector<size_t> summary_order(const PairTableValues_& d, SummaryRank rank) {
  std::vector<size_t> order(d.delta.size());
  std::iota(order.begin(), order.end(), size_t{0});
  const std::vector<double>& score = d.plmApc;
  // A stable sort keeps pairs that tie on the keys in scan order, so the summary does not vary
  // between equal runs.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    // NaN compares unequal even to itself, so two NaN scores also enter this branch; neither inner
    // return takes them and they fall through to the q-value. Scores 0.8, NaN, 0.3 come out as
    // 0.8, 0.3, NaN.
    if (rank != SummaryRank::QValue && score[a] != score[b]) {
      if (std::isnan(score[a]) != std::isnan(score[b])) return std::isnan(score[b]);
      if (!std::isnan(score[a])) return score[a] > score[b];
    }
    if (d.q[a] != d.q[b]) return d.q[a] < d.q[b];
    return d.delta[a] > d.delta[b];
  });
  return order;
}

// NA is padded to 12 characters, the width of the number format, so the columns stay aligned.
void put_summary_value(FILE* out, double v) {
  if (std::isnan(v))
    std::fprintf(out, "          NA");
  else
    std::fprintf(out, " %11.4f", v);
}

// The headline: how many pairs pass q < 0.05 and q < 0.01, and by which
// test.
void write_headline(FILE* out, const PairTableValues_& d, bool refine, long long nullPairs) {
  long long at05 = 0, at01 = 0;
  // A q below 0.01 counts in both totals: 0.03 and 0.004 give at05 = 2 and at01 = 1. A NaN fails
  // both comparisons but is still part of the printed total.
  for (double q : d.q) {
    at05 += q < kSummaryQ;
    at01 += q < 0.01;
  }
  std::fprintf(out, "%s: %lld of %zu pairs at q < 0.05 (%lld at q < 0.01)%s; ", PAIRS_FILE, at05,
               d.q.size(), at01, refine ? "" : " (climb values, not refined)");
  if (nullPairs > 0)
    std::fprintf(out, "q-values by the run's null of %lld simulated pairs (p_null, Benjamini-Hochberg)\n", nullPairs);
  else
    std::fprintf(out, "q-values by chi-squared, 3 df (p_chisq, Benjamini-Hochberg)\n");
}

void write_summary(FILE* out, const std::vector<PairRecord_>& records, const PairTableValues_& d, bool refine,
                   SummaryRank rank, long long nullPairs) {
  const std::vector<size_t> order = summary_order(d, rank);
  write_headline(out, d, refine, nullPairs);
  // An empty scan still gets its headline, but no column titles.
  if (records.empty()) return;
  const bool scores = rank != SummaryRank::QValue;
  std::fprintf(out, "  col_i col_j   delta_lnl     p_chisq      p_null        q_bh      p_boot%s\n",
               scores ? "     plm_apc" : "");
  for (size_t n = 0; n < order.size() && n < static_cast<size_t>(kSummaryRows); n++) {
    const size_t k = order[n];
    const PairRecord_& r = records[k];
    std::fprintf(out, "  %5d %5d %11.4f %11.3e", r.i, r.j, d.delta[k], d.p[k]);
    if (std::isnan(d.pNull[k]))
      std::fprintf(out, "          NA");
    else
      std::fprintf(out, " %11.3e", d.pNull[k]);
    std::fprintf(out, " %11.3e", d.q[k]);
    put_summary_value(out, r.bootReps > 0 ? r.pBoot : std::nan(""));
    if (scores) put_summary_value(out, d.plmApc[k]);
    std::fputc('\n', out);
  }
}

}  // namespace

TableStats_ FinishPairTable(std::vector<PairRecord_>& records, std::vector<NullRecord_>& nullRecords,
                            const TableColumns_& columns, const NullDesign_& design, char** seqs, int numSeqs,
                            const int* inTree, int runMode, const int* restrictions,
                            const PairTableSettings_& settings, FILE* summary) {
  TableStats_ stats;
  // With the table off nothing is fitted or written, and the stats go back as constructed.
  if (!settings.enabled) return stats;
  const double started = ProcessCpuSeconds();
  // A run without pairs has no p-value to calibrate: its null stage (which
  // the other processes of a job take part in) has no tasks.
  const bool nulled = NullWanted(settings) && !records.empty();
  if (NullWanted(settings)) {
    // The settings are const, so the number of null pairs, which depends on how many pairs were
    // scanned, is set in a copy.
    PairTableSettings_ null = settings;
    null.nullPairs = NullPairsFor(settings, records.size());
    const NullCounts_ counts = FitNullPairs(nullRecords, columns, design, restrictions, null);
    stats.null.evaluations = counts.evaluations;
    stats.nullPairs = counts.pairs;
    stats.nullDraws = counts.draws;
  }
  const double nullEnded = ProcessCpuSeconds();
  stats.null.seconds = nullEnded - started;
  PairTableSettings_ boot = settings;
  // The margin is measured on the null records, so the null fits must be complete before the
  // bootstrap starts. Without a null the configured margin stands.
  if (nulled) boot.bootstrapMargin = MarginOfNull(nullRecords, settings.bootstrapMargin);
  stats.bootstrapMargin = boot.bootstrapMargin;
  if (BootstrapWanted(settings)) {
    const BootCounts_ counts = BootstrapBestPairs(records, columns, restrictions, boot);
    stats.bootstrap.evaluations = counts.evaluations;
    stats.bootPairs = counts.pairs;
    stats.bootReplicates = counts.replicates;
    stats.bootFullFits = counts.fullFits;
  }
  const double booted = ProcessCpuSeconds();
  stats.bootstrap.seconds = booted - nullEnded;
  // When no null was fitted the model stays empty, and its empty strata later make the headline
  // name the chi-squared test.
  const NullModel_ model = nulled ? NullModelOf(nullRecords, columns) : NullModel_();
  const PairTableValues_ d =
      DerivePairTable(records, columns, seqs, numSeqs, inTree, runMode, settings, model, stats.pottsSeconds);
  // The rows read pBoot and bootReps from the records, so the bootstrap has to be done by now.
  write_table(records, d, columns.refine);
  write_summary(summary, records, d, columns.refine, settings.rank,
                model.strata.empty() ? 0 : static_cast<long long>(nullRecords.size()));
  // This time is counted from the end of the bootstrap, so it covers deriving the values as well
  // as writing them.
  stats.writing.seconds = ProcessCpuSeconds() - booted;
  return stats;
}
