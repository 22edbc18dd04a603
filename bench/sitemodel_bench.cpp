// Speed of the single-column likelihood and fit on the bundled example, and
// how close the fit's hill climb comes to the best point of a fine grid.
//
//   build/bench/kovscan_bench --benchmark_filter='Site|Grid'
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "support/example_run.h"
#include "support/scoped.h"
#include "alignment/alignstate.h"
#include "sitemodel/sitefit.h"
#include "sitemodel/sitelike.h"
#include "sitemodel/sitemodel.h"

namespace {

// The example with its model built and the columns the run fits.
struct Example {
  ExampleRun run;
  std::vector<int> columns;  // columns of the mask that the run fits
  bool loaded = false;

  Example() {
    {
      testutil::Silence quietErr(2);  // the readers' traces
      loaded = run.Load(KOVSCAN_EXAMPLES);
    }
    if (!loaded) return;
    GetSFreqs(run.seqs, run.siteFreqs, run.siteFreq, run.siteSplit);
    AddModelA(run.root, run.siteFreq, 1.0, nullptr);
    for (int c = 0; c < NumSites && run.useMask[c] >= 0; ++c) {
      double f = run.siteFreq[c][0];
      if (run.useMask[c] > 0 && !(f >= 1 - 1.0 / NumSeqs || f <= 1.0 / NumSeqs)) columns.push_back(c);
    }
  }
};

Example& example() {
  static Example e;
  return e;
}

struct Counted {
  TreeNode_* root;
  const int* split;
  int column;
  long evaluations = 0;
};

// The evaluation MaxLikeA makes, counted.
double counted_eval(void* context, double rate, double* freq) {
  Counted* s = static_cast<Counted*>(context);
  ++s->evaluations;
  SiteModelA(s->root, s->column, freq, rate, nullptr);
  return CalcLike(s->root, freq, s->split, s->column, SITE_STATES);
}

void BM_SiteLikelihood(benchmark::State& state) {
  Example& e = example();
  if (!e.loaded || e.columns.empty()) return state.SkipWithError("example not found");
  int c = e.columns[state.range(0) % e.columns.size()];
  for (auto _ : state) {
    SiteModelA(e.run.root, c, e.run.siteFreq[c], 1.0, nullptr);
    benchmark::DoNotOptimize(CalcLike(e.run.root, e.run.siteFreq[c], e.run.siteSplit[c], c, SITE_STATES));
  }
  state.counters["evals/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
  state.counters["nodes"] = 2 * NumSeqs - 2;
}
BENCHMARK(BM_SiteLikelihood)->Arg(0);

// One column's whole fit, from the starting rate 1.0 and its observed pair.
void BM_SiteFit(benchmark::State& state) {
  Example& e = example();
  if (!e.loaded || e.columns.empty()) return state.SkipWithError("example not found");
  int c = e.columns[state.range(0) % e.columns.size()];
  const double start[2] = {e.run.siteFreq[c][0], e.run.siteFreq[c][1]};
  Counted counted{e.run.root, e.run.siteSplit[c], c};
  double best = 0.0;
  for (auto _ : state) {
    double freq[2] = {start[0], start[1]};
    double rate = 1.0;
    best = ClimbRateFreq(counted_eval, &counted, &rate, freq);
    benchmark::DoNotOptimize(best);
  }
  state.counters["column"] = c;
  state.counters["evals/fit"] = static_cast<double>(counted.evaluations) / state.iterations();
  state.counters["evals/s"] = benchmark::Counter(static_cast<double>(counted.evaluations),
                                                 benchmark::Counter::kIsRate);
  state.counters["lnL"] = best;
}
BENCHMARK(BM_SiteFit)->Arg(0)->Arg(1)->Arg(2);

// Best log likelihood over a grid of rate (log-spaced) and state-1 frequency.
double grid_best(Counted* s, double rateLow, double rateHigh, int rates, double freqLow,
                 double freqHigh, int freqs, double* bestRate, double* bestFreq) {
  double best = -HUGE_VAL;
  for (int i = 0; i < rates; ++i) {
    double rate = rateLow * std::pow(rateHigh / rateLow, i / double(rates - 1));
    for (int j = 0; j < freqs; ++j) {
      double freq[2];
      freq[0] = freqLow + (freqHigh - freqLow) * j / double(freqs - 1);
      freq[1] = 1 - freq[0];
      double L = counted_eval(s, rate, freq);
      if (L > best) best = L, *bestRate = rate, *bestFreq = freq[0];
    }
  }
  return best;
}

// For every fitted column: the climb's value against the best point of a
// 241 x 201 grid over rate 1e-4..10 and frequency 1e-5..0.9999999, refined by
// a 101 x 101 grid around the grid's best cell. Reports the largest and the
// mean shortfall (grid best minus climb, positive when the climb fell short).
void BM_GridShortfall(benchmark::State& state) {
  Example& e = example();
  if (!e.loaded || e.columns.empty()) return state.SkipWithError("example not found");
  double largest = -HUGE_VAL, sum = 0.0;
  int worst = -1;
  for (auto _ : state) {
    for (int c : e.columns) {
      Counted s{e.run.root, e.run.siteSplit[c], c};
      double freq[2] = {e.run.siteFreq[c][0], e.run.siteFreq[c][1]};
      double rate = 1.0;
      double climb = ClimbRateFreq(counted_eval, &s, &rate, freq);
      double r = 0, f = 0;
      double grid = grid_best(&s, 1e-4, 10.0, 241, 1e-5, 0.9999999, 201, &r, &f);
      double step = std::pow(10.0, 5.0 / 240);
      double r2 = r, f2 = f;
      double fine = grid_best(&s, std::max(1e-6, r / (step * step)), std::min(10.0, r * step * step),
                              101, std::max(1e-5, f - 0.01), std::min(0.9999999, f + 0.01), 101, &r2, &f2);
      double shortfall = std::max(grid, fine) - climb;
      sum += shortfall;
      if (shortfall > largest) largest = shortfall, worst = c;
    }
  }
  state.counters["columns"] = static_cast<double>(e.columns.size());
  state.counters["max_shortfall"] = largest;
  state.counters["mean_shortfall"] = sum / e.columns.size();
  state.counters["worst_column"] = worst;
}
BENCHMARK(BM_GridShortfall)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
