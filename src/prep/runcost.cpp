#include "prep/runcost.h"

#include "table/nullpairs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Branches of the run's tree: kovscan's pruned tree is unrooted and binary.
double branches_of(int tips) { return tips >= 3 ? 2.0 * tips - 3.0 : 1.0; }

double evaluation_seconds(double fixed, double perBranch, double branches) { return fixed + perBranch * branches; }

// Evaluations per unit of work on a tree of tips.
double evaluations(double at100, double exponent, int tips) { return at100 * std::pow(tips / 100.0, exponent); }

// Null pairs drawn per null pair kept: with the correlation filter, about
// as many as candidate pairs per pair that passes it in the alignment.
double null_draws(const RunShape_& shape) {
  if (!shape.filtered || shape.nullCandidates <= 0) return 1.0;
  constexpr double kMostDraws = 10000.0;  // the null's own bound on the draws of one pair
  if (shape.pairs <= 0) return kMostDraws;
  return std::min(kMostDraws, static_cast<double>(shape.nullCandidates) / static_cast<double>(shape.pairs));
}

double scan_seconds(const RunShape_& shape, const RunCostConstants_& k, double branches) {
  const double site = evaluation_seconds(k.siteEvaluation, k.siteEvaluationPerBranch, branches);
  const double pair = evaluation_seconds(k.pairEvaluation, k.pairEvaluationPerBranch, branches);
  return k.scanFixed + shape.scanned * evaluations(k.columnFitEvaluations, k.columnFitTipsExponent, shape.tips) * site +
         static_cast<double>(shape.pairs) * evaluations(k.pairClimbEvaluations, k.pairClimbTipsExponent, shape.tips) *
             pair;
}

double table_seconds(const RunShape_& shape, const RunCostConstants_& k, double branches) {
  const double refined = evaluation_seconds(k.refinedEvaluation, k.refinedEvaluationPerBranch, branches);
  const double refinement = static_cast<double>(shape.pairs) *
                            evaluations(k.refinedPairEvaluations, k.refinedPairTipsExponent, shape.tips) * refined;
  const double nullPair = evaluations(k.nullPairEvaluations, k.nullPairTipsExponent, shape.tips) * refined +
                          null_draws(shape) * k.nullDrawSeconds;
  // A run without a candidate pair draws no null.
  const double null = shape.nullCandidates > 0
                          ? NullPairsFor(PairTableSettings_(), static_cast<size_t>(shape.pairs)) * nullPair
                          : 0.0;
  const double potts = k.pottsPerSequenceColumn2 * shape.tips * static_cast<double>(shape.scanned) * shape.scanned;
  return k.tableFixed + refinement + null + potts;
}

}  // namespace

RunCost_ EstimateRunCost(const RunShape_& shape, const RunCostConstants_& constants) {
  const double branches = branches_of(shape.tips);
  RunCost_ cost;
  cost.scanSeconds = scan_seconds(shape, constants, branches);
  cost.tableSeconds = table_seconds(shape, constants, branches);
  return cost;
}

std::string DurationText(double seconds) {
  char text[32];
  if (seconds < 0.1) return "under 0.1 s";
  if (seconds < 10)
    std::snprintf(text, sizeof text, "%.1f s", seconds);
  else if (seconds < 120)
    std::snprintf(text, sizeof text, "%.0f s", seconds);
  else if (seconds < 7200)
    std::snprintf(text, sizeof text, "%.1f min", seconds / 60);
  else
    std::snprintf(text, sizeof text, "%.1f h", seconds / 3600);
  return text;
}
