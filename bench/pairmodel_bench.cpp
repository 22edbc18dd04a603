// Throughput of the pair likelihood and of one pair fit on the bundled
// example (15 sequences, 27 branches). The example is loaded through the
// program's own readers from a copy in a temporary folder, and its columns
// fitted, before the first benchmark runs.
//
// The counters: evals_per_s (likelihood evaluations per second),
// s_per_branch (time per branch per evaluation; "n" is nanoseconds) and
// allocs_per_eval (heap allocations per evaluation, counted by the malloc
// replacements below, which forward to the C library's allocator).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "alignment/masks.h"
#include "alignment/pir.h"
#include "alignment/split.h"
#include "driver/globals.h"
#include "driver/store.h"
#include "pairmodel/pairfit.h"
#include "pairmodel/pairlike.h"
#include "pairmodel/pairprob.h"
#include "propcorr/propcorr.h"
#include "sitemodel/sitefit.h"
#include "tree/newick.h"
#include "tree/prune.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

#if !defined(__SANITIZE_ADDRESS__)
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* malloc(size_t size) {
  allocations++;
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  allocations++;
  return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size) {
  allocations++;
  return __libc_realloc(block, size);
}
}
#endif

namespace {

struct Loaded {
  char** seqs;
  char** seqNames;
  int* twoResMask;
  int** siteSplit;
  double** siteFreqs;
  double** siteFreq;
  double* siteLnL;
  double* siteRate;
  int* restrictions;
  double* splitDef;
  int* useMask;
  TreeNode_* root;
  int c1 = -1, c2 = -1;  // the first pair run mode 0 fits
  int branches = 0;
};

// Driver steps 3 to 25 on the example, with standard output and error sent
// to /dev/null.
Loaded load_example() {
  Loaded ex{};
  MakeDynamic(&ex.seqs, &ex.seqNames, &ex.twoResMask, &ex.siteSplit, &ex.siteFreqs, &ex.siteFreq, &ex.siteLnL,
              &ex.siteRate, &ex.restrictions);
  for (int k = 0; k <= 4; k++) ex.restrictions[k] = 0;
  char folder[] = "/tmp/kovscan_bench_XXXXXX";
  if (!mkdtemp(folder)) std::abort();
  for (const auto& file : std::filesystem::directory_iterator(KOVSCAN_EXAMPLES))
    std::filesystem::copy_file(file.path(), std::filesystem::path(folder) / file.path().filename());
  const std::filesystem::path back = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  std::fflush(nullptr);
  const int out = dup(1), err = dup(2), null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  dup2(null, 2);

  FILE* tree = std::fopen("tree.txt", "r");
  ex.root = GetTree(tree, "tree.txt");
  std::fclose(tree);
  std::ifstream alignment("alignment.pir");
  Read_PIR(alignment, ex.seqs, ex.seqNames, "alignment.pir");
  CompTreeSeqNames(stderr, ex.seqs, ex.seqNames, NumSeqs);
  ex.root = ChooseStart(ex.root);
  TreeWSeqs(ex.root, nullptr);
  ex.root = TreeTrim(ex.root, nullptr, ex.root);
  ex.root = RemRoot(ex.root);
  NumResMask(ex.twoResMask, ex.seqs, 2);
  GetFreqs(ex.siteFreqs, ex.seqs);
  ex.splitDef = GetSplitDef2();
  GetMask2(&ex.useMask, ex.splitDef, ex.seqs);
  GetSplit2(ex.siteSplit, ex.splitDef, ex.seqs, ex.useMask);
  double startRate = 1.0;
  SimpleModel2(ex.root, ex.useMask, ex.siteFreqs, ex.seqs, ex.siteSplit, 0, ex.siteFreq, &startRate, ex.siteLnL,
               ex.siteRate);

  std::fflush(nullptr);
  dup2(out, 1);
  dup2(err, 2);
  close(out);
  close(err);
  close(null);
  std::filesystem::current_path(back);
  std::filesystem::remove_all(folder);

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
  return ex;
}

Loaded& example() {
  static Loaded ex = load_example();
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
  std::fflush(stderr);
  const int err = dup(2), null = open("/dev/null", O_WRONLY);
  dup2(null, 2);  // the fit's progress line
  double gain = 0.0;
  for (auto _ : state) {
    CopyPWModel(start, model);
    double combo;
    const double best = MaxLikePW(ex.root, ex.c1, ex.c2, ex.siteSplit, model, ex.restrictions, &combo, &work);
    gain = best - combo;
  }
  std::fflush(stderr);
  dup2(err, 2);
  close(err);
  close(null);
  state.counters["fits_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["delta_lnl"] = gain;
  freepairmodel(model);
  freepairmodel(start);
}
BENCHMARK(BM_PairFit)->Unit(benchmark::kMillisecond);

}  // namespace
