// The run-level null of DeltaLnL and its p-values.
//
// The null sample is a set of DeltaLnL values of simulated independent
// pairs, each with the expected number of changes of its two columns. How
// large DeltaLnL grows without dependence depends on how often the columns
// change: a pair of columns that change rarely gains little from the pair
// model. The p-value of a pair is therefore read from the null pairs of
// similar columns: the sample is cut into strata of equal size by the
// smaller expected number of changes of the pair's two columns, and a pair's
// p-value comes from its stratum.
//
// Within a stratum, the p-value of an observed DeltaLnL x is the fraction of
// null values at or above x while x lies in the body of the stratum's
// sample; in its upper tail (the largest tailFraction of the values) the
// excesses over the tail's start u are modelled as exponential, with the
// rate fitted by maximum likelihood, so that
//   p(x) = (tail count / n) exp(-lambda (x - u))   for x > u,
// which goes on below 1/n and ranks pairs beyond the largest null value (a
// stratum with no value above u, all of them 0 say, gives 1 / (n + 1)).
// The standard error of lambda is lambda / sqrt(tail count), so that of
// log p(x) is about (x - u) lambda / sqrt(tail count).
#pragma once

#include <vector>

struct NullPoint_ {
  double changes = 0.0;  // the smaller expected number of changes of the pair's two columns
  double delta = 0.0;    // its DeltaLnL
};

struct NullStratum_ {
  double upperChanges = 0.0;   // the stratum holds pairs up to this many changes
  std::vector<double> deltas;  // ascending
  double tailStart = 0.0;      // u
  double tailShare = 0.0;      // fraction of the stratum's values above u
  double lambda = 0.0;         // rate of the exponential excesses (0: no tail)
  int tailCount = 0;
};

struct NullModel_ {
  std::vector<NullStratum_> strata;  // by ascending upperChanges
};

// Strata of the model: about this many null pairs each, and at least one.
constexpr int NULL_PAIRS_PER_STRATUM = 500;
// The share of a stratum's values its exponential tail models.
constexpr double NULL_TAIL_FRACTION = 0.1;

// The model of a null sample (any order). An empty sample gives a model
// with no strata.
NullModel_ FitNullModel(std::vector<NullPoint_> sample, int pairsPerStratum = NULL_PAIRS_PER_STRATUM,
                        double tailFraction = NULL_TAIL_FRACTION);

// The p-value of DeltaLnL delta for a pair whose columns' smaller expected
// number of changes is changes; NaN when the model has no strata.
double NullPValue(const NullModel_& model, double changes, double delta);

// The expected number of changes of a two-state column with rate and
// frequency f of state 0 along a tree of total branch length treeLength, at
// equilibrium: 2 f (1 - f) rate treeLength.
double ExpectedChanges(double rate, double f, double treeLength);
