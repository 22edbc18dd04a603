// Throughput of the pair likelihood and of one pair fit on the bundled
// example (15 sequences, 27 branches). The example is loaded through the
// program's own readers, and its columns fitted, before the first benchmark
// runs.
//
// The counters: evals_per_s (likelihood evaluations per second),
// s_per_branch (time per branch per evaluation; "n" is nanoseconds) and
// allocs_per_eval (heap allocations per evaluation, counted by the malloc
// replacements of support/alloc_counter.h).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "base/noise.h"
#include "alignment/alignstate.h"
#include "pairmodel/pairfit.h"
#include "pairmodel/pairlike.h"
#include "pairmodel/pairprob.h"
#include "propcorr/propcorr.h"
#include "stats/fastlike.h"
#include "stats/refine.h"
#include "support/alloc_counter.h"
#include "support/example_run.h"
#include "support/scoped.h"

using testutil::allocations;

namespace {

// The example with its first pair of run mode 0 and the number of branches.
struct Loaded : ExampleRun {
  int c1 = -1, c2 = -1;
  int branches = 0;
};

// The run up to the pair scan on the example, with standard output and error sent
// to /dev/null, then the first pair run mode 0 fits.
void load_example(Loaded& ex) {
  for (int k = 0; k <= 4; k++) ex.restrictions[k] = 0;
  {
    testutil::Silence quietOut(1), quietErr(2);
    ex.Load(KOVSCAN_EXAMPLES);
    ex.Fit(1.0);
  }
  for (int i = 0; i < NumSites && ex.c1 < 0; i++)
    for (int j = i + 1; j < NumSites && ex.c1 < 0; j++) {
      if (ex.useMask[i] <= 0 || ex.useMask[j] <= 0) continue;
      const double fi = ex.siteFreq[i][0], fj = ex.siteFreq[j][0];
      if (fi == 0.0 || fi == 1.0 || fj == 0.0 || fj == 1.0) continue;
      double r0 = 0.0;
      Calc_Corr3(i, j, ex.seqs, 0, &r0, ex.splitDef);
      if (r0 > 0.2 || r0 < -0.2) {
        ex.c1 = i;
        ex.c2 = j;
      }
    }
  PairWork_ work;
  MakePairWork(work, ex.root, ex.siteSplit[ex.c1], ex.siteSplit[ex.c2], ex.c1, ex.c2);
  ex.branches = static_cast<int>(work.order.size()) - 1;
}

Loaded& example() {
  static Loaded ex;
  static bool loaded = (load_example(ex), true);
  (void)loaded;
  return ex;
}

Model_* start_model(const Loaded& ex) {
  return makepairmodel(ex.restrictions, ex.siteFreq[ex.c1][0], ex.siteFreq[ex.c2][0], ex.siteRate[ex.c1],
                       ex.siteRate[ex.c2]);
}

// Allocations per call of evaluate, over 1000 untimed calls.
template <typename F>
double allocations_per_evaluation(F evaluate) {
  const long before = allocations.load();
  double sum = 0.0;
  for (int n = 0; n < 1000; n++) sum += evaluate();
  benchmark::DoNotOptimize(sum);
  return static_cast<double>(allocations.load() - before) / 1000.0;
}

void BM_PairEvaluation(benchmark::State& state) {
  Loaded& ex = example();
  loudness = 0;
  Model_* model = start_model(ex);
  PairWork_ work;
  MakePairWork(work, ex.root, ex.siteSplit[ex.c1], ex.siteSplit[ex.c2], ex.c1, ex.c2);
  for (auto _ : state) benchmark::DoNotOptimize(CalcPWLikeW(work, model));
  const double evaluations = static_cast<double>(state.iterations());
  state.counters["evals_per_s"] = benchmark::Counter(evaluations, benchmark::Counter::kIsRate);
  state.counters["s_per_branch"] =
      benchmark::Counter(evaluations * ex.branches, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs_per_eval"] = allocations_per_evaluation([&] { return CalcPWLikeW(work, model); });
  state.counters["branches"] = ex.branches;
  freepairmodel(model);
}
BENCHMARK(BM_PairEvaluation);

// The fast kernel of the refined fits on the same pair and model: the
// symmetrised decomposition and one pruning pass with rescaled partials.
void BM_FastPairEvaluation(benchmark::State& state) {
  Loaded& ex = example();
  Model_* model = start_model(ex);
  const PairParams_ p = PairParamsOf(*model);
  FastTree_ tree;
  MakeFastTree(tree, ex.root);
  std::vector<std::uint8_t> a, b, joint;
  ColumnTipStates(tree, ex.siteSplit[ex.c1], ex.c1, a);
  ColumnTipStates(tree, ex.siteSplit[ex.c2], ex.c2, b);
  PairTipStates(a, b, joint);
  auto evaluate = [&] { return FastPairLnL(tree, joint.data(), p); };
  for (auto _ : state) benchmark::DoNotOptimize(evaluate());
  const double evaluations = static_cast<double>(state.iterations());
  state.counters["evals_per_s"] = benchmark::Counter(evaluations, benchmark::Counter::kIsRate);
  state.counters["s_per_branch"] =
      benchmark::Counter(evaluations * ex.branches, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs_per_eval"] = allocations_per_evaluation(evaluate);
  freepairmodel(model);
}
BENCHMARK(BM_FastPairEvaluation);

// The part of an evaluation that does not depend on the tree: the rate
// matrix and its eigen decomposition.
void BM_PairDecomposition(benchmark::State& state) {
  Loaded& ex = example();
  Model_* model = start_model(ex);
  double store[4][4];
  double* Q[4] = {store[0], store[1], store[2], store[3]};
  for (auto _ : state) {
    FillPQMat(model, 0, Q);
    EigenPQ(model, Q, 0);
    benchmark::DoNotOptimize(model->eval[0]);
  }
  freepairmodel(model);
}
BENCHMARK(BM_PairDecomposition);

// The same evaluation by the plain recursion, for comparison.
void BM_PairEvaluationPlain(benchmark::State& state) {
  Loaded& ex = example();
  loudness = 0;
  Model_* model = start_model(ex);
  auto evaluate = [&] { return CalcPWLike(ex.root, ex.siteSplit[ex.c1], ex.siteSplit[ex.c2], ex.c1, ex.c2, model); };
  for (auto _ : state) benchmark::DoNotOptimize(evaluate());
  const double evaluations = static_cast<double>(state.iterations());
  state.counters["evals_per_s"] = benchmark::Counter(evaluations, benchmark::Counter::kIsRate);
  state.counters["allocs_per_eval"] = allocations_per_evaluation(evaluate);
  freepairmodel(model);
}
BENCHMARK(BM_PairEvaluationPlain);

void BM_PairFit(benchmark::State& state) {
  Loaded& ex = example();
  loudness = 0;
  Model_* start = start_model(ex);
  Model_* model = start_model(ex);
  PairWork_ work;
  testutil::Silence quietErr(2);  // the fit's progress line
  double gain = 0.0;
  for (auto _ : state) {
    CopyPWModel(start, model);
    double combo;
    const double best = MaxLikePW(ex.root, ex.c1, ex.c2, ex.siteSplit, model, ex.restrictions, &combo, &work);
    gain = best - combo;
  }
  state.counters["fits_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["delta_lnl"] = gain;
  freepairmodel(model);
  freepairmodel(start);
}
BENCHMARK(BM_PairFit)->Unit(benchmark::kMillisecond);

}  // namespace
