// The run-level null: independent pairs simulated from the run's own
// columns and fitted as the table fits a real pair, once per run.
//
// Null pair k draws two columns from the run's candidate pairs (every pair
// of fitted columns the run mode could pair) and, for each, one of a few
// simulations of that column made independently along the run's tree under
// its own refined two-state fit, on the tips where the real column is
// known, until the simulated column holds as many tips of each state as the
// real one and needs as few changes on the tree (so the null's columns look
// like the run's: fitted models alone give simulated columns that gain less
// than the real ones). It fits the pair
// as the bootstrap does: each column refined on the tips known in both, then
// the pair model refined from the product of the two column fits with every
// start of the table's refinement. A column not matched within a bound of
// simulations makes the pair be drawn again, and in run modes that keep a
// pair only when its property correlation passes the filter, so does a
// pair that fails it: the residues' property values of a simulated column
// are drawn, tip by tip, from the real column's values of the same state.
//
// The draws of null pair k come from a generator seeded by the seed and k,
// and each pooled simulation from one seeded by the seed, its column and its
// place, so the sample does not depend on threads or processes. The pairs are
// shared tasks of the run's parallel context.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "stats/nulltail.h"
#include "table/pairtable.h"

// Work done by the null, for the run's statistics.
struct NullCounts_ {
  long long pairs = 0;
  long long draws = 0;  // draws, those drawn again included
  long long evaluations = 0;
  void Add(const NullCounts_& other);
};

// What the null needs of the run besides the columns: which pairs the run
// mode makes (partners at most span apart; 0: any) and, when the run keeps
// only pairs of correlated property, each column's property values by state
// (filterValues[c][s]: the values of the tips of column c in state s) and
// the threshold the correlation's magnitude must exceed.
struct NullDesign_ {
  int span = 0;
  bool filter = false;
  double threshold = 0.2;
  std::vector<std::vector<std::vector<double>>> filterValues;
};

// The candidate pairs (i < j) of columns that hold tip codes, partners at
// most design.span apart when it is above 0.
std::vector<std::pair<int, int>> NullCandidates(const TableColumns_& columns, const NullDesign_& design);

// The expected number of changes of each table column along the run's tree
// (0 for columns without tip codes).
std::vector<double> ColumnChanges(const TableColumns_& columns);

// The null model's conditioning value of pair (i, j): the smaller expected
// number of changes of its two columns.
double PairChanges(const std::vector<double>& changes, int i, int j);

// Simulated columns per table column that the null pairs draw from: each
// simulated column serves several null pairs (with other partners), so the
// matching, which can take thousands of simulations, is done a few times
// per column instead of twice per null pair.
constexpr int NULL_POOL_SIZE = 8;

// Null pair k's two columns and their matched simulations (in the sampler's
// pool).
struct NullPairDraw_ {
  int i = 0, j = 0;
  const std::vector<std::uint8_t>* a = nullptr;
  const std::vector<std::uint8_t>* b = nullptr;
};

// Draws the null's pairs: the candidate pairs of the run and, per column, a
// pool of NULL_POOL_SIZE simulations matched to the real column, each made
// once, when first drawn, from a generator seeded by the seed, the column
// and its place in the pool. Safe to draw from on several threads.
class NullSampler_ {
 public:
  NullSampler_(const TableColumns_& columns, const NullDesign_& design, long seed);
  ~NullSampler_();
  NullSampler_(const NullSampler_&) = delete;
  NullSampler_& operator=(const NullSampler_&) = delete;

  // Draws null pair k into out (values* are scratch for the filter's
  // property values): returns the draws made, or 0 when none of them gave
  // a pair the run would make.
  int Draw(int k, NullPairDraw_& out, std::vector<double>& valuesA, std::vector<double>& valuesB);

 private:
  struct Entry_;
  // Simulation m of column c's pool; nullptr when none matched.
  const std::vector<std::uint8_t>* Matched(int c, int m);
  static int PoolIndex(std::mt19937_64& gen);

  const TableColumns_& columns_;
  const NullDesign_& design_;
  long seed_;
  std::vector<std::pair<int, int>> candidates_;
  std::vector<std::unique_ptr<Entry_>> pool_;
};

// The columns null pair k is drawn from, without fitting it: the same draw
// as the fit's, for checking a record read back.
std::pair<int, int> NullPairColumns(NullSampler_& sampler, int k);

// Fits null pairs first to settings.nullPairs - 1 after the records kept
// (records holds those read back from a checkpoint, in order, and receives
// the rest); each newly fitted record is handed to settings.nullDone in
// order, and settings.nullProgress hears of the progress. Returns the work
// done.
NullCounts_ FitNullPairs(std::vector<NullRecord_>& records, const TableColumns_& columns, const NullDesign_& design,
                         const int* restrictions, const PairTableSettings_& settings);

// On a process that does not lead: runs the null tasks the leading process
// hands out in its FitNullPairs, when the table has a null.
void ServeNullPairs(const TableColumns_& columns, const NullDesign_& design, const int* restrictions,
                    const PairTableSettings_& settings);

// Whether the table computes the run-level null.
bool NullWanted(const PairTableSettings_& settings);

// The null pairs of a run of pairs pairs: settings.nullPairs when given,
// else NULL_PAIRS_PER_PAIR per pair within [NULL_PAIRS_LEAST, NULL_PAIRS_MOST]
// (0 for a run without pairs). The body of the null resolves p-values down
// to about 1 / (null pairs) in strata of NULL_PAIRS_PER_STRATUM and the
// fitted tail beyond; a large run needs strata (conditioning on its
// columns' changes) more than a small one, whose null would otherwise cost
// many times its own pairs.
constexpr int NULL_PAIRS_PER_PAIR = 4;
constexpr int NULL_PAIRS_LEAST = 500;
constexpr int NULL_PAIRS_MOST = 2000;
int NullPairsFor(const PairTableSettings_& settings, size_t pairs);

// The model of the fitted null sample.
NullModel_ NullModelOf(const std::vector<NullRecord_>& records, const TableColumns_& columns);

// The bootstrap's margin between a replicate's cheap and full fit from the
// null's measured rises: their NULL_MARGIN_QUANTILE quantile, and at least
// NULL_MARGIN_FLOOR; fallback when there are no null records. A replicate
// is left with its cheap fit only when that fit is more than the margin
// below the observed value, so it is miscounted only when its full fit
// rises further than the margin: for about 1 - NULL_MARGIN_QUANTILE of the
// replicates, which bounds how far p_boot can fall short (0.001).
constexpr double NULL_MARGIN_QUANTILE = 0.999;
constexpr double NULL_MARGIN_FLOOR = 0.5;
double MarginOfNull(const std::vector<NullRecord_>& records, double fallback);
