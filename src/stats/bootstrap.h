// Parametric bootstrap of the best pairs of a scan: under the two fitted
// column models, independent columns are simulated along the tree (same
// tips, same missing data), fitted as the real pair is refined, and the
// observed refined DeltaLnL is ranked among the simulated ones.
#pragma once

#include <random>
#include <vector>

#include "stats/simulate.h"

#include "stats/pairtable.h"

// Refined DeltaLnL of one pair of tip-code columns a and b, on the tips
// known in both (as the real pair is measured): both columns refined there
// from their observed frequency and startRate, the pair by RefinePair from
// the product of those fits. 0 when either column holds one state only on
// those tips.
struct DeltaScratch_ {
  std::vector<std::uint8_t> sharedA, sharedB, joint;
};
double RefinedDelta(FastTree_& tree, const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                    double startRate, const int* restrictions, DeltaScratch_& scratch);

// Scratch of one bootstrap worker.
struct BootWork_ {
  FastTree_ tree;
  SimWork_ sim;
  std::vector<std::uint8_t> a, b;
  DeltaScratch_ delta;
};

// The bootstrap p-value of one pair: replicates columns simulated under
// the fits a and b (missing where missingA and missingB are), each fitted by
// RefinedDelta, against the observed refined DeltaLnL. gen gives the draws.
double BootstrapPValue(BootWork_& work, const SiteFit_& a, const SiteFit_& b, const std::vector<std::uint8_t>& missingA,
                       const std::vector<std::uint8_t>& missingB, double observed, int replicates, double startRate,
                       const int* restrictions, std::mt19937_64& gen);

// The records to bootstrap, best first: the top records of largest refined
// DeltaLnL (ties by scan order).
std::vector<size_t> BootstrapOrder(const std::vector<PairRecord_>& records, int top);

// p = (1 + #{simulated >= observed}) / (B + 1) for the records of
// BootstrapOrder(records, settings.bootstrapTop), with B =
// settings.bootstrap. The draws of a pair come from a generator seeded by
// the seed and the pair's two columns, so they do not depend on threads.
// Records that already hold their p-value (bootReps above 0, read back from
// a checkpoint) lead the order and are not computed again; every newly
// computed record is handed to settings.bootstrapDone in order.
void BootstrapBestPairs(std::vector<PairRecord_>& records, const TableColumns_& columns, const int* restrictions,
                        const PairTableSettings_& settings);
