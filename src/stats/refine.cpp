#include "stats/refine.h"

#include <nlopt.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "pairmodel/pairfit.h"
#include "pairmodel/pairmodel.h"

namespace {

// Bounds of the fits, as the climbs keep them.
const double kLogRateLow = std::log(PAIR_RATE_LOW);
const double kLogRateHigh = std::log(PAIR_RATE_HIGH);
const double kLogRatioLimit = std::log(PAIR_FREQ_HIGH / PAIR_FREQ_LOW);  // log(pi_k / pi_3)
const double kLogitLow = std::log(PAIR_FREQ_LOW / (1.0 - PAIR_FREQ_LOW));
const double kLogitHigh = std::log(PAIR_FREQ_HIGH / (1.0 - PAIR_FREQ_HIGH));

nlopt_algorithm algorithm_of(RefineMethod method) {
  switch (method) {
    case RefineMethod::Lbfgs: return NLOPT_LD_LBFGS;
    case RefineMethod::Slsqp: return NLOPT_LD_SLSQP;
    case RefineMethod::Mma: return NLOPT_LD_MMA;
    case RefineMethod::Ccsaq: return NLOPT_LD_CCSAQ;
    case RefineMethod::Tnewton: return NLOPT_LD_TNEWTON_PRECOND_RESTART;
    case RefineMethod::Sbplx: return NLOPT_LN_SBPLX;
    case RefineMethod::NelderMead: return NLOPT_LN_NELDERMEAD;
    case RefineMethod::Bobyqa: break;
  }
  return NLOPT_LN_BOBYQA;
}

double logistic(double x) { return 1.0 / (1.0 + std::exp(-x)); }
double logit(double p) { return std::log(p / (1.0 - p)); }
double clampd(double x, double lo, double hi) { return std::min(hi, std::max(lo, x)); }

// A start moved across the range of a rate: a high rate to a low one and
// the other way round.
double moved_rate(double r) { return r > 0.3 ? 0.01 : 3.0; }

// A rate below this is taken as held at its bound (PAIR_RATE_LOW).
constexpr double kStuckRate = 1e-4;

// Spread of the random starts: log-ratio (or logit) frequencies and log
// rates drawn uniformly from these ranges.
constexpr double kStartFreqSpread = 3.0;
const double kStartLogRateLow = std::log(0.01);
const double kStartLogRateHigh = std::log(10.0);
constexpr std::uint64_t kStartSeed = 0x6b6f767363616eULL;
constexpr int kMaxSpreadStarts = 256;
// A corner start: one joint state at this frequency, every rate at this.
constexpr double kCornerFreq = 0.02;
constexpr double kCornerRate = 5.0;

// splitmix64: a small generator whose output is the same on every platform.
std::uint64_t next_random(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}
double uniform_between(std::uint64_t& state, double low, double high) {
  return low + (high - low) * (static_cast<double>(next_random(state) >> 11) * 0x1.0p-53);
}

// When a local search stops: every log-parameter moving less than xtolRel,
// relatively, or the log likelihood gaining less than ftolAbs.
struct Tolerance_ {
  double xtolRel, ftolAbs;
};

// One local search from x; returns the best value and leaves the best point
// in x. Counts evaluations through the objective's own counter.
double local_search(nlopt_algorithm algorithm, int n, nlopt_func f, void* data, const double* lower,
                    const double* upper, double* x, const RefineOptions_& options, Tolerance_ tolerance) {
  nlopt_opt opt = nlopt_create(algorithm, static_cast<unsigned>(n));
  if (!opt) return -std::numeric_limits<double>::infinity();
  nlopt_set_lower_bounds(opt, lower);
  nlopt_set_upper_bounds(opt, upper);
  nlopt_set_max_objective(opt, f, data);
  nlopt_set_xtol_rel(opt, tolerance.xtolRel);
  nlopt_set_ftol_abs(opt, tolerance.ftolAbs);
  nlopt_set_initial_step1(opt, options.initialStep);
  nlopt_set_maxeval(opt, options.maxEvalPerStart);
  for (int k = 0; k < n; k++) x[k] = clampd(x[k], lower[k], upper[k]);
  double best = -std::numeric_limits<double>::infinity();
  const nlopt_result result = nlopt_optimize(opt, x, &best);
  nlopt_destroy(opt);
  // A gradient method that stops on round-off has still left its best point
  // in x; after a generic failure its value is taken afresh.
  if (result == NLOPT_FAILURE && std::all_of(x, x + n, [](double v) { return std::isfinite(v); }))
    return f(static_cast<unsigned>(n), x, nullptr, data);
  return result < 0 && result != NLOPT_ROUNDOFF_LIMITED ? -std::numeric_limits<double>::infinity() : best;
}

// A value the optimisers can compare where the model has none.
double finite_or_floor(double v, unsigned n, double* grad) {
  if (std::isfinite(v)) return v;
  for (unsigned k = 0; grad && k < n; k++) grad[k] = 0.0;
  return -1e300;
}

struct SiteObjective_ {
  FastTree_* tree;
  FastGradWork_* work;
  const std::uint8_t* states;
  int evaluations;
};

// x = (log rate, logit f).
double site_objective(unsigned n, const double* x, double* grad, void* data) {
  auto* o = static_cast<SiteObjective_*>(data);
  o->evaluations++;
  const double rate = std::exp(x[0]), f = logistic(x[1]);
  if (!grad) return finite_or_floor(FastSiteLnL(*o->tree, o->states, rate, f), n, grad);
  double dRate, dFreq;
  const double v = FastSiteLnLGrad(*o->tree, *o->work, o->states, rate, f, &dRate, &dFreq);
  grad[0] = dRate * rate;
  grad[1] = dFreq * f * (1.0 - f);
  return finite_or_floor(v, n, grad);
}

struct PairObjective_ {
  FastTree_* tree;
  FastGradWork_* work;
  const std::uint8_t* joint;
  const int* restrictions;
  PairParams_ fixed;
  int evaluations;
};

double pair_objective(unsigned n, const double* x, double* grad, void* data) {
  auto* o = static_cast<PairObjective_*>(data);
  o->evaluations++;
  if (grad)
    return finite_or_floor(PairLnLByVector(*o->tree, *o->work, o->joint, x, o->restrictions, o->fixed, grad), n, grad);
  PairParams_ p;
  PairFromVector(x, o->restrictions, o->fixed, p);
  return finite_or_floor(FastPairLnL(*o->tree, o->joint, p), n, grad);
}

int freq_count(const int* r) { return r[0] ? 2 : 3; }

// The free rates in the order of the vector: the rate parameters the
// climb steps under the restriction flags, in its order.
int free_rates(const int* r, int* which) {
  int n = 0;
  for (int k = NextPairParam(3, r); k < 8; k = NextPairParam(k, r)) which[n++] = k - 4;
  return n;
}

void bounds_of(const int* r, double* lower, double* upper) {
  const int nf = freq_count(r);
  int which[4];
  const int nr = free_rates(r, which);
  for (int k = 0; k < nf; k++) {
    lower[k] = r[0] ? kLogitLow : -kLogRatioLimit;
    upper[k] = r[0] ? kLogitHigh : kLogRatioLimit;
  }
  for (int k = 0; k < nr; k++) {
    lower[nf + k] = kLogRateLow;
    upper[nf + k] = kLogRateHigh;
  }
}

}  // namespace

PairParams_ PairParamsOf(const Model_& model) {
  PairParams_ p;
  for (int k = 0; k < 4; k++) {
    p.pi[k] = model.pi[k];
    p.rate[k] = model.rate[k];
  }
  return p;
}

PairParams_ ProductParams(const SiteFit_& a, const SiteFit_& b) {
  const double f = a.freq, g = b.freq;
  return {{f * g, f * (1.0 - g), (1.0 - f) * g, (1.0 - f) * (1.0 - g)}, {b.rate, a.rate, a.rate, b.rate}};
}

int PairFreeCount(const int* restrictions) {
  int which[4];
  return freq_count(restrictions) + free_rates(restrictions, which);
}

void PairFromVector(const double* x, const int* r, const PairParams_& fixed, PairParams_& out) {
  if (r[0]) {
    const double a = logistic(x[0]), b = logistic(x[1]);
    out.pi[0] = a * b;
    out.pi[1] = a * (1.0 - b);
    out.pi[2] = (1.0 - a) * b;
    out.pi[3] = (1.0 - a) * (1.0 - b);
  } else {
    const double e0 = std::exp(x[0]), e1 = std::exp(x[1]), e2 = std::exp(x[2]);
    const double sum = e0 + e1 + e2 + 1.0;
    out.pi[0] = e0 / sum;
    out.pi[1] = e1 / sum;
    out.pi[2] = e2 / sum;
    out.pi[3] = 1.0 / sum;
  }
  const int nf = freq_count(r);
  int which[4];
  const int nr = free_rates(r, which);
  for (int k = 0; k < 4; k++) out.rate[k] = fixed.rate[k];
  for (int k = 0; k < nr; k++) out.rate[which[k]] = clampd(std::exp(x[nf + k]), PAIR_RATE_LOW, PAIR_RATE_HIGH);
  TiePairRates(out.rate, r);  // ties as the climb keeps them
}

void PairToVector(const PairParams_& p, const int* r, double* x) {
  if (r[0]) {
    x[0] = logit(clampd(p.pi[0] + p.pi[1], PAIR_FREQ_LOW, PAIR_FREQ_HIGH));
    x[1] = logit(clampd(p.pi[0] + p.pi[2], PAIR_FREQ_LOW, PAIR_FREQ_HIGH));
  } else {
    for (int k = 0; k < 3; k++) x[k] = std::log(p.pi[k] / p.pi[3]);
  }
  const int nf = freq_count(r);
  int which[4];
  const int nr = free_rates(r, which);
  for (int k = 0; k < nr; k++) x[nf + k] = std::log(p.rate[which[k]]);
}

double PairLnLByVector(const FastTree_& tree, FastGradWork_& work, const std::uint8_t* joint, const double* x,
                       const int* r, const PairParams_& fixed, double* gx) {
  PairParams_ p;
  PairFromVector(x, r, fixed, p);
  PairGradient_ g;
  const double v = FastPairLnLGrad(tree, work, joint, p, g);
  if (r[0]) {
    // pi = (a b, a (1 - b), (1 - a) b, (1 - a)(1 - b)), a and b logistic in x.
    const double a = logistic(x[0]), b = logistic(x[1]);
    const double byA = (g.pi[0] - g.pi[2]) * b + (g.pi[1] - g.pi[3]) * (1.0 - b);
    const double byB = (g.pi[0] - g.pi[1]) * a + (g.pi[2] - g.pi[3]) * (1.0 - a);
    gx[0] = byA * a * (1.0 - a);
    gx[1] = byB * b * (1.0 - b);
  } else {
    // pi_k = e^x_k / (1 + sum e^x), so d pi_m / d x_k = pi_m (delta_mk - pi_k).
    const double mean = g.pi[0] * p.pi[0] + g.pi[1] * p.pi[1] + g.pi[2] * p.pi[2] + g.pi[3] * p.pi[3];
    for (int k = 0; k < 3; k++) gx[k] = p.pi[k] * (g.pi[k] - mean);
  }
  // Each rate's source among the free ones, as TiePairRates ties them.
  int source[4] = {0, 1, 2, 3};
  if (r[1] || r[3]) source[3] = 0;
  if (r[3]) source[1] = 0;
  if (r[2] || r[3]) source[2] = source[1];
  const int nf = freq_count(r);
  int which[4];
  const int nr = free_rates(r, which);
  for (int m = 0; m < nr; m++) {
    double sum = 0.0;
    for (int k = 0; k < 4; k++)
      if (source[k] == which[m]) sum += g.rate[k];
    gx[nf + m] = sum * p.rate[which[m]];  // d rate / d log rate
  }
  return v;
}

void SpreadStarts(const int* r, int count, double* xs) {
  const int nf = freq_count(r), n = PairFreeCount(r);
  std::uint64_t random = kStartSeed;
  for (int s = 0; s < count; s++) {
    double* x = xs + static_cast<size_t>(s) * static_cast<size_t>(n);
    for (int k = 0; k < nf; k++) x[k] = uniform_between(random, -kStartFreqSpread, kStartFreqSpread);
    for (int k = nf; k < n; k++) x[k] = uniform_between(random, kStartLogRateLow, kStartLogRateHigh);
  }
}

PairParams_ CornerStart(const PairParams_& from, int state) {
  PairParams_ start = from;
  double rest = 0.0;
  for (int m = 0; m < 4; m++)
    if (m != state) rest += from.pi[m];
  for (int m = 0; m < 4; m++) {
    start.pi[m] = m == state ? kCornerFreq : from.pi[m] * (1.0 - kCornerFreq) / rest;
    start.rate[m] = kCornerRate;
  }
  return start;
}

bool RefineUsesGradient(RefineMethod method) {
  return method != RefineMethod::Bobyqa && method != RefineMethod::Sbplx && method != RefineMethod::NelderMead;
}

SiteFit_ RefineSite(FastTree_& tree, const std::uint8_t* states, double rate, double freq, double climbLnL,
                    const RefineOptions_& options) {
  FastGradWork_ work;
  if (RefineUsesGradient(options.method)) MakeFastGradWork(work, tree);
  SiteObjective_ o{&tree, &work, states, 0};
  const double lower[2] = {kLogRateLow, kLogitLow};
  const double upper[2] = {kLogRateHigh, kLogitHigh};
  SiteFit_ best{rate, freq, climbLnL, 0};
  const double f0 = clampd(freq, PAIR_FREQ_LOW, PAIR_FREQ_HIGH);
  const double r0 = clampd(rate, PAIR_RATE_LOW, PAIR_RATE_HIGH);
  const int starts = options.extraStarts ? 2 : 1;
  for (int s = 0; s < starts; s++) {
    double x[2] = {std::log(s == 0 ? r0 : moved_rate(r0)), logit(f0)};
    const double v = local_search(algorithm_of(options.method), 2, site_objective, &o, lower, upper, x, options,
                                  {options.xtolRel, options.ftolAbs});
    if (v > best.lnl) {
      best.lnl = v;
      best.rate = clampd(std::exp(x[0]), PAIR_RATE_LOW, PAIR_RATE_HIGH);
      best.freq = logistic(x[1]);
    }
  }
  best.evaluations = o.evaluations;
  return best;
}

PairFit_ RefinePair(FastTree_& tree, const std::uint8_t* joint, const PairParams_& climb, double climbLnL,
                    const PairParams_& product, const int* restrictions, const RefineOptions_& options) {
  FastGradWork_ work;
  if (RefineUsesGradient(options.method)) MakeFastGradWork(work, tree);
  PairObjective_ o{&tree, &work, joint, restrictions, climb, 0};
  const int n = PairFreeCount(restrictions);
  double lower[7], upper[7];
  bounds_of(restrictions, lower, upper);
  PairFit_ best{climb, climbLnL, 0, -1};
  double bestX[7] = {};  // the best point's vector, once a start beats the climb
  const nlopt_algorithm algorithm = algorithm_of(options.method);
  const Tolerance_ coarse{options.screenXtol, options.screenFtol};
  const Tolerance_ explore{options.exploreXtol, options.exploreFtol};
  const Tolerance_ final{options.xtolRel, options.ftolAbs};
  auto search = [&](double* x, Tolerance_ tolerance) {
    return local_search(algorithm, n, pair_objective, &o, lower, upper, x, options, tolerance);
  };
  auto keep = [&](double v, const double* x, int start) {
    if (v <= best.lnl) return;
    best.lnl = v;
    if (x != bestX) std::copy(x, x + n, bestX);
    PairFromVector(x, restrictions, climb, best.params);
    best.bestStart = start;
  };
  // A coarse search, taken further when it comes within screenMargin of the best.
  auto screened_search = [&](double* x) {
    const double v = search(x, coarse);
    if (!(v > best.lnl - options.screenMargin)) return v;
    return std::max(v, search(x, explore));
  };

  int which[4];
  const int nr = free_rates(restrictions, which);
  const int fixedStarts = options.extraStarts ? 2 + nr : 1;
  for (int s = 0; s < fixedStarts; s++) {
    PairParams_ start = s == 1 ? product : climb;
    if (s >= 2) start.rate[which[s - 2]] = moved_rate(start.rate[which[s - 2]]);
    double x[7];
    PairToVector(start, restrictions, x);
    keep(s == 0 ? search(x, final) : screened_search(x), x, s);
    if (s == 0) best.firstLnl = best.lnl;
  }
  // Corner starts: on many pairs the highest peak lies where one joint
  // state all but vanishes and the rates run high, far from the climb's and
  // the product's points.
  const int cornerCount = options.extraStarts && options.cornerStarts ? 4 : 0;
  for (int k = 0; k < cornerCount; k++) {
    double x[7];
    PairToVector(CornerStart(best.params, k), restrictions, x);
    keep(search(x, explore), x, fixedStarts + k);
  }
  double spread[kMaxSpreadStarts * 7];
  const int spreadCount = options.extraStarts ? std::min(options.randomStarts, kMaxSpreadStarts) : 0;
  SpreadStarts(restrictions, spreadCount, spread);
  for (int s = 0; s < spreadCount; s++) {
    double* x = spread + s * n;
    if (!options.screenSpreadByValue) {
      keep(screened_search(x), x, fixedStarts + cornerCount + s);
      continue;
    }
    // One evaluation decides whether the start is searched at all.
    if (!(pair_objective(static_cast<unsigned>(n), x, nullptr, &o) > best.lnl - options.spreadMargin)) continue;
    keep(search(x, explore), x, fixedStarts + cornerCount + s);
  }
  // On a rate held near its lower bound the gradient by the log rate all but
  // vanishes and a search can stop there: one more search from the best
  // point with each such rate moved across its range.
  for (int m = 0; options.extraStarts && best.bestStart >= 0 && m < nr; m++) {
    if (best.params.rate[which[m]] > kStuckRate) continue;
    PairParams_ start = best.params;
    start.rate[which[m]] = moved_rate(start.rate[which[m]]);
    double x[7];
    PairToVector(start, restrictions, x);
    keep(search(x, explore), x, fixedStarts + cornerCount + spreadCount + m);
  }
  // A best point from another start than the climb's is taken on to the
  // final tolerances.
  if (best.bestStart > 0) keep(search(bestX, final), bestX, best.bestStart);
  best.evaluations = o.evaluations;
  return best;
}
