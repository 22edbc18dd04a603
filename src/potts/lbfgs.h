// Limited-memory BFGS for the Potts model's conditionals: smooth objectives
// of tens of thousands of parameters whose evaluation costs about as much
// as a few passes over the parameters, so that the minimiser's own vector
// work must be as lean as the objective.
//
// The direction is the two-loop recursion over the last `memory` steps,
// scaled by s'y / y'y of the newest; the step length is found by
// backtracking from 1 (from 1 / |g| on the first step and after a restart)
// until the sufficient-decrease (Armijo) condition holds, each cut a
// safeguarded quadratic interpolation. A pair whose curvature s'y is not
// positive is not stored, so the recursion's matrix stays positive
// definite; on the strictly convex objectives it serves, every pair is
// stored. A direction that does not descend restarts from the gradient.
//
// The work arrays are allocated once, by the constructor; Minimise
// allocates nothing and keeps no state between calls but the arrays. Every
// reduction runs in one fixed order, so a result depends on the objective
// and the start only.
#pragma once

#include <vector>

struct LbfgsSettings_ {
  int maxEvaluations = 500;  // objective evaluations at most
  double tolerance = 1e-5;   // stop once a step changes f by less than tolerance x the mean |f| before and after
};

// f(x) and its gradient into grad (never null): the objective of Minimise.
// The dot product of a and b (n values) in eight partial sums combined in
// a fixed order: the same bits on every run, faster than one running sum.
double FixedOrderDot(const double* a, const double* b, int n);

using LbfgsObjective = double (*)(const double* x, double* grad, const void* data);

struct LbfgsResult_ {
  double value = 0.0;   // f at the point returned
  int evaluations = 0;  // objective evaluations made
  int iterations = 0;   // accepted steps
};

class Lbfgs_ {
 public:
  // Work arrays for objectives of at most n parameters, keeping `memory`
  // steps (at least 1).
  Lbfgs_(int n, int memory);

  // Minimises f of n parameters from the start in x; leaves the best point
  // found in x. Stops on the tolerance, on the evaluation budget, when no
  // step along a descent direction lowers f enough (round-off), or on a
  // gradient of zero. An n above the constructor's is refused: no
  // evaluation, x as it was.
  LbfgsResult_ Minimise(LbfgsObjective f, const void* data, double* x, int n, const LbfgsSettings_& settings);

 private:
  int capacity_, memory_;
  std::vector<double> g_, trialX_, trialG_, d_, s_, y_, rho_, alpha_;
};
