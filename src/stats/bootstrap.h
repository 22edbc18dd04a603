// Parametric bootstrap of the best pairs of a scan: under the two fitted
// column models, independent columns are simulated along the tree (same
// tips, same missing data), fitted as the real pair is refined, and the
// observed refined DeltaLnL is ranked among the simulated ones.
#pragma once

#include <vector>

#include "stats/pairtable.h"

// Refined DeltaLnL of one pair of tip-code columns a and b: both columns
// refined from their observed frequency and startRate, the pair from the
// product of those fits and from the moved-rate starts.
double RefinedDelta(FastTree_& tree, const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                    double startRate, const int* restrictions, std::vector<std::uint8_t>& joint,
                    long long* evaluations = nullptr);

// p = (1 + #{simulated >= observed}) / (B + 1) for the settings.bootstrapTop
// records of largest refined DeltaLnL (ties by scan order), with B =
// settings.bootstrap. The draws of a pair come from a generator seeded by
// the seed and the pair's two columns, so they do not depend on threads.
void BootstrapBestPairs(std::vector<PairRecord_>& records, const TableColumns_& columns, const int* restrictions,
                        const PairTableSettings_& settings);
