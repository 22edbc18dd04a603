// The processor time of a kovscan run, estimated before the run from the
// shape of its input: the tree's size, the columns fitted and the pairs the
// run mode fits. A likelihood evaluation costs a fixed part and a part per
// branch of the tree; each stage of the run makes a measured number of them
// per column or pair. The estimate is of one run with kovscan's defaults:
// the scan with its column fits, then the table (pairs.tsv: refinement, the
// null of NullPairsFor the run's pairs, the Potts model; no bootstrap).
#pragma once

#include <string>

// The constants of the estimate, kept here alone. Measured by
// bench/prep_estimate.sh: kovscan on one thread with --stats (likelihood
// evaluations and processor seconds of each phase) on the bundled example
// (15 tips, run mode 0, 544 pairs), hmmer's fn3 seed with a FastTree tree
// (98 tips, run mode 0, 134 pairs) and the 172 serine proteases of
// t-coffee-examples (run mode 2, 8646 pairs), release build, x86-64, on two
// cores shared with other work; the script prints the values these runs
// give (evaluation costs fitted over the three trees, evaluation counts by
// tips, the rest so that the phases' measured seconds are met). With these
// values every estimate of the three runs was within 0.79 to 1.16 of the
// measured processor time. Re-measure them with the script whenever a
// stage's work changes (fewer evaluations per pair, a faster kernel) and
// copy its values here.
struct RunCostConstants_ {
  // Evaluation cost: seconds = perEvaluation + perBranch x branches.
  double siteEvaluation, siteEvaluationPerBranch;        // a column's two-state likelihood
  double pairEvaluation, pairEvaluationPerBranch;        // the scan's pair likelihood
  double refinedEvaluation, refinedEvaluationPerBranch;  // the table's likelihood with its gradient
  // Evaluations per unit of work at 100 tips, and how they grow with the
  // tips: evaluations = at100 x (tips / 100)^exponent (the climbs take more
  // steps on larger trees; the refinement about as many on any).
  double columnFitEvaluations, columnFitTipsExponent;      // a column's climb (scan)
  double pairClimbEvaluations, pairClimbTipsExponent;      // a pair's climb (scan)
  double refinedPairEvaluations, refinedPairTipsExponent;  // a pair's refinement (table), its columns' share included
  double nullPairEvaluations, nullPairTipsExponent;        // a null pair's column fits and pair fit (table)
  // The null's simulations: seconds per null pair drawn (its two columns
  // simulated until they match the real ones). In modes with the
  // correlation filter a null pair is drawn again until one passes it.
  // Measured, a draw costs about the same on trees of 15 to 98 tips; on
  // larger trees some columns are not matched within the null's bound of
  // simulations and cost more, which this constant does not follow (on the
  // 172 proteases the null is then underestimated about twofold, the table
  // as a whole less).
  // With the pool of matched simulations per column a draw is mostly the
  // filter's check; the pool's own matching, a few seconds a column on the
  // 172 proteases and next to nothing on 98 tips, is not followed (the
  // proteases' null is then underestimated by about 30%, the table by 10%).
  // The evaluation counts above were measured on the proteases (run mode 2)
  // and fn3 (run mode 0) with the refinement's explore tolerances.
  double nullDrawSeconds;
  // The Potts model: seconds per sequence and squared column scanned.
  double pottsPerSequenceColumn2;
  // Reading, writing and everything else of a run, in seconds.
  double scanFixed, tableFixed;
};

inline constexpr RunCostConstants_ kRunCost = {
    /*siteEvaluation*/ 2.89e-07, /*siteEvaluationPerBranch*/ 3.34e-08,
    /*pairEvaluation*/ 1.17e-06, /*pairEvaluationPerBranch*/ 3.54e-08,
    /*refinedEvaluation*/ 1.26e-06, /*refinedEvaluationPerBranch*/ 5.71e-08,
    /*columnFitEvaluations*/ 274, /*columnFitTipsExponent*/ 0.44,
    /*pairClimbEvaluations*/ 1334, /*pairClimbTipsExponent*/ 0.44,
    /*refinedPairEvaluations*/ 386, /*refinedPairTipsExponent*/ 0.08,
    /*nullPairEvaluations*/ 425, /*nullPairTipsExponent*/ 0.06,
    /*nullDrawSeconds*/ 7.78e-05,
    /*pottsPerSequenceColumn2*/ 9.22e-07,
    /*scanFixed*/ 0.00, /*tableFixed*/ 0.06,
};

// What the estimate reads of a planned run.
struct RunShape_ {
  int tips = 0;                // sequences, each a tip of the tree
  int scanned = 0;             // columns fitted with both states
  long long pairs = 0;         // pairs the scan fits
  long long nullCandidates = 0;  // pairs the null draws from: those the run mode makes before its filter
  bool filtered = false;       // the run mode keeps only pairs whose correlation passes the filter
};

struct RunCost_ {
  double scanSeconds = 0;   // the column fits and the pair scan (a --no-table run)
  double tableSeconds = 0;  // what the table adds
};

RunCost_ EstimateRunCost(const RunShape_& shape, const RunCostConstants_& constants = kRunCost);

// A duration for the report: "under 0.1 s", "0.4 s", "12 s", "3.5 min", "2.1 h".
std::string DurationText(double seconds);
