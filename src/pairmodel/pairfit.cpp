/*
 * Climbs the likelihood of a pair model one parameter at a time. MaxLikePW sets up two copies of
 * the model, B for the best point and T for the trial; climb evaluates T, then copies one onto the
 * other so that both agree before the next step is chosen. IncrementPW adjusts the step,
 * NextPairParam moves to another parameter and UpDatePW applies the step to T. A failed evaluation
 * sets the work's status, which ends the climb.
 */
#include "pairmodel/pairfit.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "base/noise.h"
#include "base/strformat.h"
#include "pairmodel/pairlike.h"

int NextPairParam(int k, const int* restrictions) {
  k = k + 1;
  if (restrictions[0] && (k == 2 || k == 3)) k = k + 2;
  if (restrictions[4] && k == 4) k = k + 4;
  // The tests build on each other, so their order matters: with flags 1 and 2 set, k = 5 becomes
  // 6, then 7, then 8, which ends the cycle.
  if (k > 4) {
    if (restrictions[3]) k = k + 4;
    if (restrictions[2] && k == 6) k = 7;
    if (restrictions[1] && k == 7) k = 8;
  }
  return k;
}

void IncrementPW(const Model_* model, int k, double* step, int fails, int* reversed, int* improved) {
  const double v = GetParamValue(model, k);
  const bool frequency = k <= 3;
  const double lower = frequency ? PAIR_FREQ_LOW : PAIR_RATE_LOW;
  const double upper = frequency ? PAIR_FREQ_HIGH : PAIR_RATE_HIGH;
  if (fails > 0) {
    if (*improved || *reversed) {
      *step = *step / 4.0;
      *improved = 0;
      *reversed = 0;
    } else {
      // With v = 0.1 and step 0.02 the step becomes -0.02; with v = 0.01 it becomes 0.005. Both
      // cases set reversed, so another rejection quarters the step.
      if (v - *step < 0)
        *step = *step / 4.0;
      else
        *step = -*step;
      *improved = 0;
      *reversed = 1;
    }
  }
  // A zero step is below both minimum steps, so climb leaves this parameter after the next trial.
  if ((v <= lower && *step <= 0) || (v >= upper && *step >= 0)) {
    *step = 0;
    return;
  }
  while ((v + *step <= lower || v + *step >= upper) && std::fabs(*step) > PAIRFIT_SHRINK_FLOOR) {
    *step = *step * 0.9;
    *improved = 0;
  }
}

void pair_log(PairWork_& work, const char* format, ...) {
  va_list args;
  va_start(args, format);
  if (!work.log) {
    std::vfprintf(stderr, format, args);
    va_end(args);
    return;
  }
  vappendf(*work.log, format, args);
  va_end(args);
}

namespace {

bool same_point(const Model_* a, const Model_* b) {
  for (int k = 0; k < PAIR_STATES; k++)
    if (a->pi[k] != b->pi[k] || a->rate[k] != b->rate[k]) return false;
  return true;
}

// State of one climb.
struct Climb {
  double best = PAIRFIT_START_LNL;   // Lbest
  double cycle = PAIRFIT_START_LNL;  // Lbest at the end of the previous cycle
  double param = -9999.0;            // Lbest when parameter k was taken up
  int k = 0;
  double step = PAIRFIT_FIRST_STEP;
  double gain = 1.0;
  int fails = 0;
  int reversed = 0;
  int improved = 0;
};

// Log likelihood of the trial T. A trial at the best point B repeats an
// evaluation already made (the first trial of a fit, a step set to 0 on a
// bound): its value is bestValue, the same bits an evaluation would give.
// Traced runs (loudness 1 and up) evaluate every trial, as their traces show
// each evaluation.
double evaluate_trial(PairWork_& work, Model_* T, const Model_* B, double bestValue) {
  if (loudness < 1 && same_point(T, B)) return bestValue;
  return CalcPWLikeW(work, T);
}

double climb(PairWork_& work, Model_* B, Model_* T, const int* restrictions, double startLnL) {
  Climb s;
  double bestValue = startLnL;  // the log likelihood at B's point
  bool done = false;
  for (int n = 0; !done; n++) {
    const double L = evaluate_trial(work, T, B, bestValue);
    if (work.status != 0) return s.best;
    work.firstpass = 0;
    if (L > s.best) {
      s.gain = L - s.best;
      s.best = L;
      bestValue = L;
      CopyPWModel(T, B);
      s.fails = 0;
      s.improved = 1;
    } else {
      // Minus infinity or a value that is not a number also fails the comparison and is undone
      // like a loss.
      s.fails = s.fails + 1;
      CopyPWModel(B, T);
    }
    const double smallest = s.k <= 3 ? PAIRFIT_FREQ_MIN_STEP : PAIRFIT_RATE_MIN_STEP;
    // gain belongs to the last accepted trial and outlives rejections; the reset to 1.0 keeps a
    // new parameter from being dropped for its predecessor's small gain.
    if (s.best >= 0 || std::fabs(s.step) < smallest || s.gain < PAIRFIT_MIN_GAIN) {
      s.k = NextPairParam(s.k, restrictions);
      s.param = s.best;
      // An index above 7 is about to wrap to 0, hence the frequency step; a rate of 2.0 starts
      // with 0.4.
      s.step = (s.k <= 3 || s.k > 7) ? PAIRFIT_FREQ_STEP : GetParamValue(B, s.k) / PAIRFIT_RATE_STEP_DIVISOR;
      s.reversed = 0;
      s.improved = 0;
      s.fails = 0;
      s.gain = 1.0;
    } else {
      IncrementPW(T, s.k, &s.step, s.fails, &s.reversed, &s.improved);
    }
    if (s.k > 7) {
      s.k = 0;
      // param was just set to best, so this is the gain of the whole cycle: from -10000 to -250 it
      // is 9750, and another cycle follows.
      if (s.param - s.cycle < PAIRFIT_MIN_GAIN)
        done = true;
      else
        s.cycle = s.best;
    }
    UpDatePW(T, s.k, s.step, restrictions);
    if (n > PAIRFIT_CYCLE_LIMIT) {
      pair_log(work, "%d cycles reached.  %d %d %lf.\n", n, work.c1, work.c2, s.best);
      if (n > PAIRFIT_CYCLE_LIMIT + 1) done = true;
    }
  }
  return s.best;
}

}  // namespace

double MaxLikePW(TreeNode_* root, int c1, int c2, int** siteSplit, Model_* model, const int* restrictions,
                 double* startLnL, PairWork_* work) {
  PairWork_ own;
  if (!work) work = &own;
  MakePairWork(*work, root, siteSplit[c1], siteSplit[c2], c1, c2);
  Model_* B = makepairmodel(restrictions, 0, 0, 0, 0);
  Model_* T = makepairmodel(restrictions, 0, 0, 0, 0);
  CopyPWModel(model, B);
  CopyPWModel(model, T);
  *startLnL = CalcPWLikeW(*work, T);
  double best = PAIRFIT_START_LNL;
  if (work->status == 0) {
    pair_log(*work, "; Starting Pairwise Likelihood: %lf.\n", *startLnL);
    best = climb(*work, B, T, restrictions, *startLnL);
  }
  // After a failed evaluation B still holds the last accepted point, or the start, and not the
  // failed trial.
  CopyPWModel(B, model);
  freepairmodel(T);
  freepairmodel(B);
  return best;
}
