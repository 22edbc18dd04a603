// Measures the refined pair maxima on a data folder (tree.txt,
// alignment.pir, splitdef): every pair of run mode 3 (five partners per
// column) is fitted by the climb, then refined by the run's optimiser and
// by the earlier one (Nelder-Mead, twelve spread starts each searched coarsely)
// or, with "all", by each local optimiser, and checked against a dense
// search (20 random starts of SBPLX and 20 of L-BFGS, no climb
// information). Prints evaluations (value, or value and gradient), time per
// pair (processor time), the distribution of refined - climb, the agreement with the dense
// search, and, on each pair where a spread start's local search ends above
// the best of the fixed starts, how far below that best the nearest such
// start began (the screening margin that still finds the higher peak).
// It also fits each pair by the fixed starts alone and by the earlier
// start set (32 spread starts, no corner starts), and prints the agreement
// on the top 1% of the pairs by DeltaLnL.
//
//   build/bench/kovscan_refine_check [folder] [pairs] [all]
//
// Environment: ALLPAIRS=N a sample of N pairs of every pair (run mode 2)
// instead; DUMP=FILE one line per pair (columns, independent, climb,
// fixed-start, refined and dense log likelihoods, evaluations, the fixed
// fit's parameters); REUSE_DENSE=FILE the pairs and dense values of an
// earlier DUMP, without the dense search; SHOWSPREAD=1 the pairs where the
// extra starts beat the fixed ones; SKIP_MARGIN, SKIP_EARLIER and
// SKIP_SPREAD32 leave out those measures; NOCORNERS=1, XTOL, FTOL, MAXEVAL,
// RANDSTARTS, SPREADMARGIN and MARGIN change the run's options.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/cputime.h"
#include "base/noise.h"
#include "pairmodel/pairfit.h"
#include "pairmodel/pairlike.h"
#include "stats/fastlike.h"
#include "stats/refine.h"
#include "refined_folder.h"

namespace {

struct Pair_ {
  int i, j;
};

// Processor time of this (single-threaded) process since t0, in seconds.
double seconds_since(double t0) { return ProcessCpuSeconds() - t0; }

void quantiles(const char* what, std::vector<double> v) {
  if (v.empty()) return;
  std::sort(v.begin(), v.end());
  auto q = [&](double f) { return v[static_cast<size_t>(f * (v.size() - 1))]; };
  int above1e4 = 0, above01 = 0;
  for (double x : v) {
    above1e4 += x > 1e-4;
    above01 += x > 0.1;
  }
  std::printf("%s: min %.3g median %.3g p90 %.3g p99 %.3g max %.4g; > 1e-4: %d, > 0.1: %d of %zu\n", what, v.front(),
              q(0.5), q(0.9), q(0.99), v.back(), above1e4, above01, v.size());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : KOVSCAN_EXAMPLES;
  const size_t maxPairs = argc > 2 ? std::stoul(argv[2]) : 100000;
  const bool allMethods = argc > 3 && std::string(argv[3]) == "all";
  RefinedFolder_ f;
  if (!LoadRefinedFolder(folder, f)) return 1;
  const ExampleRun& ex = f.ex;
  FastTree_& tree = f.tree;
  const std::vector<int>& cols = f.cols;
  const auto& states = f.states;
  const auto& site = f.site;
  std::vector<double> siteGain;
  for (int c : cols) siteGain.push_back(site[c].lnl - ex.siteLnL[c]);
  quantiles("columns, refined - climb", siteGain);
  std::vector<Pair_> pairs;
  for (size_t a = 0; a < cols.size(); a++)
    for (size_t b = a + 1; b < cols.size() && cols[b] <= cols[a] + 5; b++) pairs.push_back({cols[a], cols[b]});
  if (const char* sample = std::getenv("ALLPAIRS")) {
    // A sample of every pair of the columns (run mode 2) instead.
    std::vector<Pair_> all;
    for (size_t a = 0; a < cols.size(); a++)
      for (size_t b = a + 1; b < cols.size(); b++) all.push_back({cols[a], cols[b]});
    std::mt19937_64 pick(12345);
    std::shuffle(all.begin(), all.end(), pick);
    all.resize(std::min(all.size(), static_cast<size_t>(std::atol(sample))));
    std::sort(all.begin(), all.end(), [](const Pair_& x, const Pair_& y) { return x.i != y.i ? x.i < y.i : x.j < y.j; });
    pairs = all;
  }
  if (pairs.size() > maxPairs) pairs.resize(maxPairs);
  FILE* dump = std::getenv("DUMP") ? std::fopen(std::getenv("DUMP"), "w") : nullptr;
  std::map<std::pair<int, int>, double> reusedDense;
  if (const char* earlier = std::getenv("REUSE_DENSE")) {
    // Only the pairs of that dump, with its dense values.
    std::ifstream in(earlier);
    std::string line;
    std::vector<Pair_> kept;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      int i = 0, j = 0;
      double skip = 0, dense = 0;
      fields >> i >> j >> skip >> skip >> skip >> skip >> dense;
      reusedDense[{i, j}] = dense;
      kept.push_back({i, j});
    }
    pairs = kept;
  }

  struct Method_ {
    const char* name;
    RefineOptions_ options;
  };
  std::vector<Method_> methods;
  RefineOptions_ earlier;
  earlier.method = RefineMethod::NelderMead;
  earlier.screenSpreadByValue = false;
  earlier.randomStarts = 12;
  earlier.cornerStarts = false;
  RefineOptions_ spreadOnly;
  spreadOnly.randomStarts = 32;
  spreadOnly.cornerStarts = false;
  methods.push_back({"the run's (L-BFGS)", RefineOptions_()});
  if (!std::getenv("SKIP_SPREAD32")) methods.push_back({"32 spread starts, no corner starts", spreadOnly});
  if (!std::getenv("SKIP_EARLIER")) methods.push_back({"earlier (Nelder-Mead)", earlier});
  if (allMethods) {
    const std::pair<const char*, RefineMethod> more[] = {
        {"SLSQP", RefineMethod::Slsqp}, {"MMA", RefineMethod::Mma}, {"CCSAQ", RefineMethod::Ccsaq},
        {"TNEWTON", RefineMethod::Tnewton}, {"BOBYQA", RefineMethod::Bobyqa}, {"SBPLX", RefineMethod::Sbplx}};
    for (const auto& [name, method] : more) {
      RefineOptions_ o;
      o.method = method;
      methods.push_back({name, o});
    }
  }
  for (Method_& m : methods) {
    RefineOptions_& o = m.options;
    if (std::getenv("XTOL")) o.xtolRel = std::atof(std::getenv("XTOL"));
    if (std::getenv("FTOL")) o.ftolAbs = std::atof(std::getenv("FTOL"));
    if (std::getenv("MAXEVAL")) o.maxEvalPerStart = std::atoi(std::getenv("MAXEVAL"));
    if (std::getenv("RANDSTARTS")) o.randomStarts = std::atoi(std::getenv("RANDSTARTS"));
    if (std::getenv("SPREADMARGIN")) o.spreadMargin = std::atof(std::getenv("SPREADMARGIN"));
    if (std::getenv("MARGIN")) o.screenMargin = std::atof(std::getenv("MARGIN"));
    if (std::getenv("NOCORNERS")) o.cornerStarts = false;
    if (std::getenv("EXPLORE_XTOL")) o.exploreXtol = std::atof(std::getenv("EXPLORE_XTOL"));
    if (std::getenv("EXPLORE_FTOL")) o.exploreFtol = std::atof(std::getenv("EXPLORE_FTOL"));
  }
  const size_t methodCount = methods.size();
  struct Row_ {
    double climb, dense, independent;
    std::vector<double> refined;
    std::vector<int> evals;
  };
  std::vector<Row_> rows;
  long long climbEvals = 0;
  double climbSeconds = 0, denseSeconds = 0;
  std::vector<double> methodSeconds(methodCount, 0.0);
  std::vector<double> margins;  // per pair: the smallest margin that polishes a spread start ending above the fixed
  std::vector<double> below;    // every spread start: best fixed start - its first value
  FastGradWork_ gradWork;
  MakeFastGradWork(gradWork, tree);
  std::vector<std::uint8_t> joint;
  PairWork_ work;
  PairParams_ lastFit{};
  std::string log;
  for (const Pair_& p : pairs) {
    Row_ row{};
    row.independent = site[p.i].lnl + site[p.j].lnl;
    Model_* model = makepairmodel(ex.restrictions, ex.siteFreq[p.i][0], ex.siteFreq[p.j][0], ex.siteRate[p.i],
                                  ex.siteRate[p.j]);
    work.log = &log;
    log.clear();
    const long long before = work.evaluations;
    double t0 = ProcessCpuSeconds();
    double combo = 0;
    row.climb = MaxLikePW(ex.root, p.i, p.j, ex.siteSplit, model, ex.restrictions, &combo, &work);
    climbSeconds += seconds_since(t0);
    climbEvals += work.evaluations - before;
    const PairParams_ climb = PairParamsOf(*model);
    const PairParams_ product = ProductParams(site[p.i], site[p.j]);
    freepairmodel(model);
    PairTipStates(states[p.i], states[p.j], joint);
    row.refined.resize(methodCount);
    row.evals.resize(methodCount);
    for (size_t m = 0; m < methodCount; m++) {
      t0 = ProcessCpuSeconds();
      const PairFit_ fit =
          RefinePair(tree, joint.data(), climb, row.climb, product, ex.restrictions, methods[m].options);
      methodSeconds[m] += seconds_since(t0);
      row.refined[m] = fit.lnl;
      if (m == 0) lastFit = fit.params;
      row.evals[m] = fit.evaluations;
    }
    PairFit_ fixedFit{};
    {
      RefineOptions_ fixedOnly;
      fixedOnly.randomStarts = 0;
      fixedOnly.cornerStarts = false;
      fixedFit = RefinePair(tree, joint.data(), climb, row.climb, product, ex.restrictions, fixedOnly);
    }
    // The screening margin: the fixed starts alone, then each spread start
    // polished alone; a start whose search ends above the fixed starts'
    // best needed a margin of (that best - its first value).
    if (!std::getenv("SKIP_MARGIN")) {
      const double fixedBest = fixedFit.lnl;
      const int count = RefineOptions_().randomStarts, n = PairFreeCount(ex.restrictions);
      std::vector<double> xs(static_cast<size_t>(count * n));
      SpreadStarts(ex.restrictions, count, xs.data());
      RefineOptions_ single;
      single.extraStarts = false;
      double need = std::numeric_limits<double>::infinity();
      for (int s = 0; s < count; s++) {
        const double* x = xs.data() + s * n;
        std::vector<double> g(static_cast<size_t>(n));
        const double first = PairLnLByVector(tree, gradWork, joint.data(), x, ex.restrictions, climb, g.data());
        PairParams_ start;
        PairFromVector(x, ex.restrictions, climb, start);
        const double end = RefinePair(tree, joint.data(), start, -1e300, start, ex.restrictions, single).lnl;
        below.push_back(fixedBest - first);
        if (end > fixedBest + 1e-4) need = std::min(need, fixedBest - first);
      }
      if (std::isfinite(need)) margins.push_back(need);
    }
    // The dense check: 20 random starts of SBPLX and 20 of L-BFGS from
    // uniform points of the log-parameter box, no climb information.
    if (std::getenv("SHOWSPREAD") && row.refined[0] > fixedFit.lnl + 1e-4) {
      auto show = [](const char* what, double lnl, const PairParams_& q) {
        std::printf("  %s %.6f pi %.4g %.4g %.4g %.4g rate %.4g %.4g %.4g %.4g\n", what, lnl, q.pi[0], q.pi[1], q.pi[2],
                    q.pi[3], q.rate[0], q.rate[1], q.rate[2], q.rate[3]);
      };
      std::printf("spread %d %d\n", p.i, p.j);
      show("fixed  ", fixedFit.lnl, fixedFit.params);
      show("spread ", row.refined[0], lastFit);
      show("product", 0, product);
      show("climb  ", row.climb, climb);
    }
    t0 = ProcessCpuSeconds();
    if (!reusedDense.empty()) {
      // The dense values of an earlier DUMP of the same folder.
      const auto found = reusedDense.find({p.i, p.j});
      if (found == reusedDense.end()) continue;
      row.dense = found->second;
      rows.push_back(row);
      continue;
    }
    std::mt19937_64 gen(static_cast<unsigned long long>(p.i) * 1000003ULL + static_cast<unsigned long long>(p.j));
    std::uniform_real_distribution<double> lr(std::log(1e-4), std::log(10.0)), lf(-3.0, 3.0);
    row.dense = -1e300;
    PairParams_ denseBest{};
    for (RefineMethod method : {RefineMethod::Sbplx, RefineMethod::Lbfgs}) {
      RefineOptions_ dense;
      dense.method = method;
      dense.extraStarts = false;
      dense.xtolRel = 1e-9;
      dense.ftolAbs = 1e-11;
      dense.maxEvalPerStart = 5000;
      for (int s = 0; s < 20; s++) {
        double x[7] = {lf(gen), lf(gen), lf(gen), lr(gen), lr(gen), lr(gen), lr(gen)};
        PairParams_ start;
        PairFromVector(x, ex.restrictions, climb, start);
        const PairFit_ fit = RefinePair(tree, joint.data(), start, -1e300, start, ex.restrictions, dense);
        if (fit.lnl > row.dense) denseBest = fit.params;
        row.dense = std::max(row.dense, fit.lnl);
      }
    }
    if (std::getenv("SHOWMISS") && row.dense - row.refined[0] > 1e-4) {
      auto show = [](const char* what, double lnl, const PairParams_& q) {
        std::printf("  %s %.6f pi %.4g %.4g %.4g %.4g rate %.4g %.4g %.4g %.4g\n", what, lnl, q.pi[0], q.pi[1], q.pi[2],
                    q.pi[3], q.rate[0], q.rate[1], q.rate[2], q.rate[3]);
      };
      std::printf("miss %d %d climb %.6f\n", p.i, p.j, row.climb);
      show("refined", row.refined[0], lastFit);
      show("dense  ", row.dense, denseBest);
      show("product", 0, product);
    }
    denseSeconds += seconds_since(t0);
    if (dump) {
      const double independent = site[p.i].lnl + site[p.j].lnl;
      std::fprintf(dump, "%d\t%d\t%.10f\t%.10f\t%.10f\t%.10f\t%.10f\t%d\t%d", p.i, p.j, independent, row.climb,
                   fixedFit.lnl, row.refined[0], row.dense, fixedFit.evaluations, row.evals[0]);
      for (int k = 0; k < 4; k++) std::fprintf(dump, "\t%.6g", fixedFit.params.pi[k]);
      for (int k = 0; k < 4; k++) std::fprintf(dump, "\t%.6g", fixedFit.params.rate[k]);
      std::fprintf(dump, "\n");
      std::fflush(dump);
    }
    rows.push_back(row);
  }
  const double n = static_cast<double>(rows.size());
  std::printf("pairs %zu; climb: %.0f evaluations/pair, %.3f ms/pair\n", rows.size(), climbEvals / n,
              1e3 * climbSeconds / n);
  for (size_t m = 0; m < methodCount; m++) {
    std::vector<double> gain, miss;
    double evals = 0;
    int agree = 0, below = 0;
    for (const Row_& r : rows) {
      gain.push_back(r.refined[m] - r.climb);
      miss.push_back(std::max(r.dense, r.climb) - r.refined[m]);
      evals += r.evals[m];
      agree += std::fabs(std::max(r.dense, r.climb) - r.refined[m]) <= 1e-4 || r.refined[m] > r.dense;
      below += r.refined[m] < r.climb;
    }
    std::printf("%s: %.0f evaluations/pair, %.3f ms/pair; within 1e-4 of the dense check (or above it): %d of %zu "
                "(%.2f%%); below the climb: %d\n",
                methods[m].name, evals / n, 1e3 * methodSeconds[m] / n, agree, rows.size(), 100.0 * agree / n, below);
    {
      // The top 1% of the pairs by refined DeltaLnL must all agree.
      std::vector<const Row_*> byDelta;
      for (const Row_& r : rows) byDelta.push_back(&r);
      std::sort(byDelta.begin(), byDelta.end(), [&](const Row_* x, const Row_* y) {
        return x->refined[m] - x->independent > y->refined[m] - y->independent;
      });
      const size_t top = std::max<size_t>(1, byDelta.size() / 100);
      int topAgree = 0;
      for (size_t k = 0; k < top; k++) {
        const Row_& r = *byDelta[k];
        topAgree += std::fabs(std::max(r.dense, r.climb) - r.refined[m]) <= 1e-4 || r.refined[m] > r.dense;
      }
      std::printf("  top 1%% by DeltaLnL: %d of %zu within 1e-4 of the dense check\n", topAgree, top);
    }
    quantiles("  refined - climb", gain);
    quantiles("  dense - refined", miss);
  }
  quantiles("pairs where a spread start beats the fixed starts: the smallest margin that still polishes one", margins);
  quantiles("every spread start: best of the fixed starts - its first value", below);
  const double margin = methods[0].options.spreadMargin;
  std::printf("spread starts searched at the run's margin %g: %td of %zu\n", margin,
              std::count_if(below.begin(), below.end(), [&](double d) { return d < margin; }), below.size());
  std::printf("dense check: %.3f ms/pair\n", 1e3 * denseSeconds / n);
  return 0;
}
