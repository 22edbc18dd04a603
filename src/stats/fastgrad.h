// Log likelihoods of the pair and column models with their analytic
// gradients, for the gradient-based refinement of fits.
//
// One pruning pass (the partials of fastlike.h, each branch's message kept)
// and one outside pass from the start node give, for every branch b, the
// derivative of log L by the entries of its transition matrix:
// G_b = o_b d_b^T / (o_b . P_b d_b), o_b the outside vector at the parent
// end and d_b the partial at the child end. The ratio is free of the
// partials' scaling, so the outside vectors are simply kept normalised.
//
// Pair model: with the reversible Q = V diag(lambda) W (W = V^-1, lambda_0
// = 0 with v_0 = 1 and w_0 = pi), the derivative of P(t) = e^(tQ) in the
// direction E is V (F o (W E V)) W, F_kl = t (e^(lambda_k t) - e^(lambda_l
// t)) / (lambda_k t - lambda_l t) (t e^(lambda_k t) on the diagonal), so
// d log L / dQ = W^T H V^T with H = sum_b F_b o (V^T o_b)(W d_b)^T / z_b.
// The eigenvectors are read from the decomposition's projectors v_k w_k^T.
//
// Evaluations allocate nothing: the caller owns a FastGradWork_ per worker,
// made for its FastTree_.
#pragma once

#include <cstdint>
#include <vector>

#include "stats/fastlike.h"

struct FastGradWork_ {
  std::vector<int> firstChild;   // per node: its first child, -1 for none
  std::vector<int> nextSibling;  // per node: the next child of its parent, -1 at the last
  std::vector<double> down;      // 4 per node: the product of its children's messages (rescaled)
  std::vector<double> up;        // 4 per node: its message to the parent, P d
  std::vector<double> prob;      // 16 per node: P of the branch to the parent
  std::vector<double> decay;     // 3 per node: e^(lambda_k t) of the branch to the parent (pair model)
  std::vector<double> above;     // 4 per node: the outside vector of the node, P^T o (normalised)
  std::vector<int> scale;        // power-of-two exponent per node
};

// Sizes work for tree and lists each node's children.
void MakeFastGradWork(FastGradWork_& work, const FastTree_& tree);

// Derivatives of log L by the pair model's parameters, the frequencies
// taken as four free numbers as they enter Q and the start node.
struct PairGradient_ {
  double pi[4];
  double rate[4];
};

// Log likelihood of the pair (joint tip codes states) under p, the same
// value as FastPairLnL's, and its gradient into grad. NaN when the model
// cannot be decomposed (grad is then zero).
double FastPairLnLGrad(const FastTree_& tree, FastGradWork_& work, const std::uint8_t* states, const PairParams_& p,
                       PairGradient_& grad);

// Log likelihood of one two-state column under rate and frequency f of
// state 0, FastSiteLnL's value, with its derivatives by rate and f.
double FastSiteLnLGrad(const FastTree_& tree, FastGradWork_& work, const std::uint8_t* states, double rate, double f,
                       double* dRate, double* dFreq);
