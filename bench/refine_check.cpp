// Measures the refined pair maxima on a data folder (tree.txt,
// alignment.pir, splitdef): every pair of run mode 3 (five partners per
// column) is fitted by the climb, then refined by the run's optimiser (or,
// with "all", by each local optimiser), and checked against a dense search
// (20 random starts of SBPLX, a different optimiser from the run's
// Nelder-Mead). Prints evaluations, time per pair, the distribution of
// refined - climb and the agreement with the dense search.
//
//   build/bench/kovscan_refine_check [folder] [pairs] [all]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/noise.h"
#include "pairmodel/pairfit.h"
#include "pairmodel/pairlike.h"
#include "stats/fastlike.h"
#include "stats/refine.h"
#include "support/example_run.h"
#include "support/scoped.h"

namespace {

struct Pair_ {
  int i, j;
};

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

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
  ExampleRun ex;
  for (int k = 0; k <= 4; k++) ex.restrictions[k] = 0;
  {
    testutil::Silence quietOut(1), quietErr(2);
    if (!ex.Load(folder)) {
      std::fprintf(stderr, "cannot load %s\n", folder.c_str());
      return 1;
    }
    ex.Fit(1.0);
  }
  FastTree_ tree;
  MakeFastTree(tree, ex.root);
  std::printf("folder %s: %zu tips, %zu branches\n", folder.c_str(), tree.tipSeqs.size(), tree.nodes.size() - 1);
  std::vector<int> cols;
  for (int c = 0; c < NumSites; c++)
    if (ex.useMask[c] > 0 && ex.siteFreq[c][0] != 0.0 && ex.siteFreq[c][0] != 1.0) cols.push_back(c);
  std::vector<std::vector<std::uint8_t>> states(static_cast<size_t>(NumSites) + 1);
  std::vector<SiteFit_> site(static_cast<size_t>(NumSites) + 1);
  std::vector<double> siteGain;
  for (int c : cols) {
    ColumnTipStates(tree, ex.siteSplit[c], c, states[c]);
    site[c] = RefineSite(tree, states[c].data(), ex.siteRate[c], ex.siteFreq[c][0], ex.siteLnL[c]);
    siteGain.push_back(site[c].lnl - ex.siteLnL[c]);
  }
  quantiles("columns, refined - climb", siteGain);
  std::vector<Pair_> pairs;
  for (size_t a = 0; a < cols.size(); a++)
    for (size_t b = a + 1; b < cols.size() && cols[b] <= cols[a] + 5; b++) pairs.push_back({cols[a], cols[b]});
  if (pairs.size() > maxPairs) pairs.resize(maxPairs);

  struct Row_ {
    double climb, refined[3], dense;
    int evals[3];
  };
  std::vector<Row_> rows;
  const int methodCount = allMethods ? 3 : 1;
  long long climbEvals = 0;
  double climbSeconds = 0, methodSeconds[3] = {0, 0, 0}, denseSeconds = 0;
  std::vector<std::uint8_t> joint;
  PairWork_ work;
  PairParams_ lastFit{};
  std::string log;
  for (const Pair_& p : pairs) {
    Row_ row{};
    Model_* model = makepairmodel(ex.restrictions, ex.siteFreq[p.i][0], ex.siteFreq[p.j][0], ex.siteRate[p.i],
                                  ex.siteRate[p.j]);
    work.log = &log;
    log.clear();
    const long long before = work.evaluations;
    auto t0 = std::chrono::steady_clock::now();
    double combo = 0;
    row.climb = MaxLikePW(ex.root, p.i, p.j, ex.siteSplit, model, ex.restrictions, &combo, &work);
    climbSeconds += seconds_since(t0);
    climbEvals += work.evaluations - before;
    const PairParams_ climb = PairParamsOf(*model);
    const PairParams_ product = ProductParams(site[p.i], site[p.j]);
    freepairmodel(model);
    PairTipStates(states[p.i], states[p.j], joint);
    const RefineMethod methods[3] = {RefineMethod::NelderMead, RefineMethod::Bobyqa, RefineMethod::Sbplx};
    for (int m = 0; m < methodCount; m++) {
      RefineOptions_ o;
      o.method = methods[m];
      if (std::getenv("XTOL")) o.xtolRel = std::atof(std::getenv("XTOL"));
      if (std::getenv("FTOL")) o.ftolAbs = std::atof(std::getenv("FTOL"));
      if (std::getenv("SXTOL")) o.screenXtol = std::atof(std::getenv("SXTOL"));
      if (std::getenv("SFTOL")) o.screenFtol = std::atof(std::getenv("SFTOL"));
      if (std::getenv("MAXEVAL")) o.maxEvalPerStart = std::atoi(std::getenv("MAXEVAL"));
      if (std::getenv("STEP")) o.initialStep = std::atof(std::getenv("STEP"));
      if (std::getenv("RANDSTARTS")) o.randomStarts = std::atoi(std::getenv("RANDSTARTS"));
      if (std::getenv("MARGIN")) o.screenMargin = std::atof(std::getenv("MARGIN"));
      t0 = std::chrono::steady_clock::now();
      const PairFit_ fit = RefinePair(tree, joint.data(), climb, row.climb, product, ex.restrictions, o);
      methodSeconds[m] += seconds_since(t0);
      row.refined[m] = fit.lnl;
      if (m == 0) lastFit = fit.params;
      row.evals[m] = fit.evaluations;
    }
    // The dense check: 20 random starts of SBPLX from uniform points of the
    // log-parameter box, no climb information.
    t0 = std::chrono::steady_clock::now();
    std::mt19937_64 gen(static_cast<unsigned long long>(p.i) * 1000003ULL + static_cast<unsigned long long>(p.j));
    std::uniform_real_distribution<double> lr(std::log(1e-4), std::log(10.0)), lf(-3.0, 3.0);
    row.dense = -1e300;
    PairParams_ denseBest{};
    RefineOptions_ dense;
    dense.method = RefineMethod::Sbplx;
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
    rows.push_back(row);
  }
  const double n = static_cast<double>(rows.size());
  std::printf("pairs %zu; climb: %.0f evaluations/pair, %.3f ms/pair\n", rows.size(), climbEvals / n,
              1e3 * climbSeconds / n);
  const char* names[3] = {"Nelder-Mead (the run's)", "BOBYQA", "SBPLX"};
  for (int m = 0; m < methodCount; m++) {
    std::vector<double> gain, miss;
    double evals = 0;
    int agree = 0;
    for (const Row_& r : rows) {
      gain.push_back(r.refined[m] - r.climb);
      miss.push_back(std::max(r.dense, r.climb) - r.refined[m]);
      evals += r.evals[m];
      agree += std::fabs(std::max(r.dense, r.climb) - r.refined[m]) <= 1e-4 || r.refined[m] > r.dense;
    }
    std::printf("%s: %.0f evaluations/pair, %.3f ms/pair; within 1e-4 of the dense check (or above it): %d of %zu "
                "(%.2f%%)\n",
                names[m], evals / n, 1e3 * methodSeconds[m] / n, agree, rows.size(), 100.0 * agree / n);
    quantiles("  refined - climb", gain);
    quantiles("  dense - refined", miss);
  }
  std::printf("dense check: %.3f ms/pair\n", 1e3 * denseSeconds / n);
  return 0;
}
