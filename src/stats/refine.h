// Refined maxima of the column and pair models: a bounded local optimiser
// (NLopt) on log-rates and log-ratio frequencies, run from several starts,
// evaluated with the fast kernels of fastlike.h and, for the gradient-based
// optimisers, the analytic gradients of fastgrad.h.
//
// The result is never below the climb's value: when no start beats the
// climb's log likelihood, the climb's point and value are returned.
#pragma once

#include <cstdint>

#include "stats/fastgrad.h"
#include "stats/fastlike.h"

struct Model_;

// Local optimisers the refinement can use: bounded quasi-Newton and other
// gradient-based methods, and derivative-free ones.
enum class RefineMethod { Lbfgs, Slsqp, Mma, Ccsaq, Tnewton, Bobyqa, Sbplx, NelderMead };

// Whether method uses the analytic gradient.
bool RefineUsesGradient(RefineMethod method);

struct RefineOptions_ {
  RefineMethod method = RefineMethod::Lbfgs;
  double xtolRel = 1e-6;   // stop when every log-parameter moves less than this, relatively
  double ftolAbs = 1e-8;   // or when the log likelihood gains less than this
  // A pair fit searches from the climb's point to the tolerances above and
  // from its other starts to these looser ones; a best point from one of
  // them is then taken on to the tolerances above. Measured with
  // kovscan_refine_check on 703 pairs of the 172-tip proteases: the same
  // agreement with the dense check as every search to the tolerances
  // above, at a fifth fewer evaluations.
  double exploreXtol = 1e-3;
  double exploreFtol = 1e-6;
  // The fixed extra starts (product, moved rates) are first searched
  // coarsely, and taken on to the explore tolerances only when they come
  // within screenMargin of the best point found so far.
  double screenXtol = 1e-2;
  double screenFtol = 1e-3;
  double screenMargin = 0.1;
  double initialStep = 0.3;  // first step (simplex size) of the derivative-free methods, in log-parameter units
  int maxEvalPerStart = 800;
  bool extraStarts = true;  // besides the climb's end point: the product start, moved rates, spread starts
  // With the extra starts, pair fits also start from this many points drawn
  // from a fixed seed (the same points for every pair, whatever the
  // thread): the pair likelihood can have several peaks far apart.
  // Measured with kovscan_refine_check on 703 pairs of the 172-tip
  // proteases against its dense search: 32 spread starts alone agreed on
  // 99.29% of the pairs at 1,183 evaluations per pair; the four corner
  // starts alone on 99.15% at 241; with 4 spread starts on 99.57% at 339.
  int randomStarts = 4;
  // A spread start is screened by one evaluation and searched only when its
  // value is within spreadMargin of the best so far. Measured with
  // kovscan_refine_check on 400 pairs of the 172-tip proteases: where a
  // spread start's search ends on a higher peak than the fixed starts', the
  // nearest such start began at most 66 below their best (9.5 and 6.8 on
  // the smaller trees); the spread starts began a median 45 below it.
  // With screenSpreadByValue off, spread starts are screened by a coarse
  // search as the fixed starts are (the earlier optimiser's way).
  bool screenSpreadByValue = true;
  // Four corner starts (CornerStart of the best point after the fixed
  // starts, one per joint state) before the spread starts.
  bool cornerStarts = true;
  double spreadMargin = 90.0;
};

struct SiteFit_ {
  double rate = 0.0;
  double freq = 0.0;  // frequency of state 0 (the column's state 1)
  double lnl = 0.0;
  int evaluations = 0;
};

// Refines a column fit from the climb's point (rate, freq, climbLnL) and a
// start with the rate moved across its range. states holds the column's tip
// codes on tree. Never below climbLnL.
SiteFit_ RefineSite(FastTree_& tree, const std::uint8_t* states, double rate, double freq, double climbLnL,
                    const RefineOptions_& options = RefineOptions_());

// The frequencies and rates of a fitted pair model.
PairParams_ PairParamsOf(const Model_& model);

// The independent model of two column fits a (the first column) and b: the
// products of the columns' frequencies, R0 = R3 = b's rate and R1 = R2 = a's.
PairParams_ ProductParams(const SiteFit_& a, const SiteFit_& b);

struct PairFit_ {
  PairParams_ params{};
  double lnl = 0.0;
  int evaluations = 0;
  int bestStart = 0;  // 0 the climb's point, 1 the product start, 2.. a moved rate, then the corner starts,
                      // the random starts, a rate of the best point moved off its bound; -1 the climb kept
  double firstLnl = 0.0;  // the best after the first start's search (from the climb's point)
};

// Refines a pair fit from the climb's point (climb, climbLnL), from product
// (the independent model of the two columns' refined fits), from the
// climb's point with each free rate moved across its range, from the corner
// starts and from the spread starts (options.randomStarts), under the run's restriction flags (five; ties and fixed parameters are kept). joint holds
// the pair's tip codes on tree. Never below climbLnL.
PairFit_ RefinePair(FastTree_& tree, const std::uint8_t* joint, const PairParams_& climb, double climbLnL,
                    const PairParams_& product, const int* restrictions,
                    const RefineOptions_& options = RefineOptions_());

// The pair model parameters as the restriction flags tie them, from the
// optimiser's vector x; and the inverse, for a start. Exposed for the tests.
int PairFreeCount(const int* restrictions);
void PairFromVector(const double* x, const int* restrictions, const PairParams_& fixed, PairParams_& out);
void PairToVector(const PairParams_& p, const int* restrictions, double* x);

// The pair log likelihood at the optimiser's vector x and its gradient by
// x into gx (PairFreeCount entries): the chain rule through PairFromVector,
// its ties and fixed rates. NaN when the model cannot be decomposed.
double PairLnLByVector(const FastTree_& tree, FastGradWork_& work, const std::uint8_t* joint, const double* x,
                       const int* restrictions, const PairParams_& fixed, double* gx);

// The corner start of joint state (0-3) from the point from: that state's
// frequency small, the others' in their proportions, every rate high.
PairParams_ CornerStart(const PairParams_& from, int state);

// The spread starts of a pair fit, count vectors of PairFreeCount entries
// into xs: the same points for every pair.
void SpreadStarts(const int* restrictions, int count, double* xs);
