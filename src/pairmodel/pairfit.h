// Maximum-likelihood fit of a pair model: a coordinate-wise hill climb over
// the eight parameters, visited in index order (skipping those the
// restriction flags tie or fix), each moved by a step that is kept after a
// gain, reversed or quartered after a loss and shrunk at the bounds. Whole
// cycles repeat until one gains less than 1e-6 or 8003 trials have run. Its
// steps, bounds and limits decide the numbers written to corrs.out.
#pragma once

#include "pairmodel/pairmodel.h"

struct TreeNode_;
struct PairWork_;

// Constants of the climb.
constexpr double PAIRFIT_START_LNL = -10000.0;
constexpr double PAIRFIT_FIRST_STEP = 0.02;         // first trial of a run (Pi0)
constexpr double PAIRFIT_FREQ_STEP = 0.004;         // first trial of a later frequency
constexpr double PAIRFIT_RATE_STEP_DIVISOR = 5.0;   // first rate trial: value / 5
constexpr double PAIRFIT_FREQ_MIN_STEP = 10 * 1e-6; // as computed: one ulp below 1e-5
constexpr double PAIRFIT_RATE_MIN_STEP = 1e-6;
constexpr double PAIRFIT_SHRINK_FLOOR = 1e-6 / 10.0;
constexpr double PAIRFIT_MIN_GAIN = 1e-6;
constexpr int PAIRFIT_CYCLE_LIMIT = 8000;

// The parameter taken up after k under the restriction flags: k + 1, past
// Pi2 and Pi3 under flag 0, past every rate under flag 4, past R1..R3 under
// flag 3, past R2 under flag 2 and past R3 under flag 1. A value above 7
// ends the cycle.
int NextPairParam(int k, const int* restrictions);

// Step rule for parameter k of model (the trial model, equal to the best
// one at this point), after fails rejected trials in a row: a rejection
// after a gain or a reversal quarters the step and clears both flags; a
// first rejection reverses it, or quarters it when the reversed move would
// make the value negative, and sets reversed. A value on a bound with the
// step pointing outwards gets step 0; a step that would reach a bound is
// multiplied by 0.9 (clearing improved) until it fits or falls to 1e-7.
void IncrementPW(const Model_* model, int k, double* step, int fails, int* reversed, int* improved);

// Writes a message of the fit to the work's log, or to standard error when
// the work has none.
void pair_log(PairWork_& work, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Fits columns c1 and c2 (rows of siteSplit) on the tree at root, starting
// from model. *startLnL receives the starting log likelihood, which is also
// written as "; Starting Pairwise Likelihood: %lf.\n" to the work's log.
// Returns the best log likelihood; model receives the best parameters and
// their eigen system (unchanged when no trial rose above -10000.0).
// Allocates per call, never per trial; uses the caller's work when given
// (its firstpass switch, log and evaluation count). An evaluation that
// cannot be made stops the fit with work->status set; the caller reports it.
double MaxLikePW(TreeNode_* root, int c1, int c2, int** siteSplit, Model_* model, const int* restrictions,
                 double* startLnL, PairWork_* work = nullptr);
