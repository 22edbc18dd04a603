// Parametric bootstrap of the best pairs of a scan: under the two fitted
// column models, independent columns are simulated along the tree (same
// tips, same missing data), fitted as the real pair is refined, and the
// observed refined DeltaLnL is ranked among the simulated ones.
//
// The bootstrap is sequential. Each replicate's pair is first fitted
// cheaply, from the product of its column fits alone; only a replicate whose
// cheap DeltaLnL comes within a margin below the observed value is
// refined fully, as the real pair was, and the full fit decides whether it
// reaches the observed value. The full refinement begins with the cheap
// fit's own search and keeps the best of its starts, so it never ends below
// the cheap fit: a cheap value at or above the observed one counts as it
// is. A pair stops once
// BOOTSTRAP_EXCEEDANCES replicates have reached it (Besag and Clifford's
// sequential Monte Carlo p-value): a p-value that large is settled long
// before the last replicate.
#pragma once

#include <random>
#include <vector>

#include "table/pairtable.h"
#include "stats/simulate.h"

// How far the full refinement of a null replicate's pair may rise above its
// cheap fit when the run has no null to measure it on (with the null, the
// margin comes from its rises: MarginOfNull), with room to spare: about twice the largest rise measured by
// kovscan_boot_margin (bench/boot_margin.cpp) on null replicates of the
// bundled example (0.23 in 1306 replicates of 60 pairs) and of the 172
// serine proteases (5.17 in 555 replicates of 30 pairs, 6 of them above 1).
// Starting also from the moved-rate points still left rises up to 2.95
// there: the higher peaks lie far from the product point.
constexpr double BOOTSTRAP_MARGIN = 10.0;

// Replicates at or above the observed value after which a pair stops.
constexpr int BOOTSTRAP_EXCEEDANCES = 10;

// A replicate's two columns on the tips known in both (as the real pair is
// measured), each refined there from its observed frequency and the
// starting rate, and the pair's joint tip codes.
struct DeltaScratch_ {
  std::vector<std::uint8_t> sharedA, sharedB, joint;
  SiteFit_ a, b;
};

// Fills scratch for columns a and b (tip codes). Returns false when either
// column holds one state only on the shared tips: such a pair carries no
// dependence and gains nothing (DeltaLnL 0). Adds the evaluations made.
bool FitReplicateColumns(FastTree_& tree, const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                         double startRate, DeltaScratch_& scratch, long long& evaluations);

// DeltaLnL of the pair prepared in scratch: the pair model refined by
// RefinePair with options from the product of the two column fits, minus
// the sum of those fits. Adds the evaluations made.
double ReplicateDelta(FastTree_& tree, const int* restrictions, const DeltaScratch_& scratch,
                      const RefineOptions_& options, long long& evaluations);

// The cheap fit of a replicate's pair: from the product point only.
RefineOptions_ CheapBootstrapFit();

// The fully refined DeltaLnL of one pair of tip-code columns a and b
// (FitReplicateColumns, then ReplicateDelta with the default refinement);
// 0 when either column holds one state only on the shared tips.
double RefinedDelta(FastTree_& tree, const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                    double startRate, const int* restrictions, DeltaScratch_& scratch);

// Work done by the bootstrap, for the run's statistics.
struct BootCounts_ {
  long long pairs = 0;
  long long replicates = 0;
  long long fullFits = 0;  // replicates refined fully
  long long evaluations = 0;
  void Add(const BootCounts_& other);
};

// Scratch of one bootstrap worker.
struct BootWork_ {
  FastTree_ tree;
  SimWork_ sim;
  std::vector<std::uint8_t> a, b;
  DeltaScratch_ delta;
  BootCounts_ counts;
};

// The p-value of a sequential bootstrap of at most maxReplicates: with
// BOOTSTRAP_EXCEEDANCES replicates at or above the observed value reached
// after n replicates, that count / n; otherwise (1 + exceedances) /
// (maxReplicates + 1).
double SequentialPValue(int exceedances, int replicates, int maxReplicates);

// Whether p and replicates are what a sequential bootstrap of at most
// maxReplicates can give (a record read back from a checkpoint).
bool IsSequentialPValue(double p, int replicates, int maxReplicates);

struct BootResult_ {
  double p = 1.0;
  int replicates = 0;  // replicates drawn before the pair stopped
};

// The bootstrap p-value of one pair: at most maxReplicates replicates of
// columns simulated under the fits a and b (missing where missingA and
// missingB are), against the observed refined DeltaLnL, replicates whose
// cheap fit ends more than margin below it not refined fully. gen gives the
// draws; work.counts grows by the work done.
BootResult_ BootstrapPValue(BootWork_& work, const SiteFit_& a, const SiteFit_& b,
                            const std::vector<std::uint8_t>& missingA, const std::vector<std::uint8_t>& missingB,
                            double observed, int maxReplicates, double startRate, const int* restrictions,
                            std::mt19937_64& gen, double margin = BOOTSTRAP_MARGIN);

// The records to bootstrap, best first: the top records of largest refined
// DeltaLnL (ties by scan order).
std::vector<size_t> BootstrapOrder(const std::vector<PairRecord_>& records, int top);

// The sequential bootstrap p-value of the records of
// BootstrapOrder(records, settings.bootstrapTop), with at most
// settings.bootstrap replicates each; bootReps receives the replicates
// drawn. The draws of a pair come from a generator seeded by the seed and
// the pair's two columns, so they do not depend on threads. Records that
// already hold their p-value (bootReps above 0, read back from a
// checkpoint) lead the order and are not computed again; every newly
// computed record is handed to settings.bootstrapDone in order. Returns the
// work done.
// The tasks go through settings.parallel, which may hand them to other
// processes; each of those serves them with ServeBootstrap.
BootCounts_ BootstrapBestPairs(std::vector<PairRecord_>& records, const TableColumns_& columns,
                               const int* restrictions, const PairTableSettings_& settings);

// Whether the table bootstraps any pair.
bool BootstrapWanted(const PairTableSettings_& settings);

// On a process that does not lead: runs the bootstrap tasks the leading
// process hands out in its BootstrapBestPairs, when the table bootstraps.
void ServeBootstrap(const TableColumns_& columns, const int* restrictions, const PairTableSettings_& settings);
