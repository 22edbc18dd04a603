#include "scan/pairscan.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "alignment/alignstate.h"
#include "base/files.h"
#include "base/limits.h"
#include "base/noise.h"
#include "base/ordered.h"
#include "base/strformat.h"
#include "pairmodel/pairfit.h"
#include "pairmodel/pairlike.h"
#include "propcorr/propcorr.h"
#include "scan/corrsfile.h"
#include "scan/interrupt.h"
#include "scan/progress.h"

namespace {

constexpr double kSubsample = 0.05;
constexpr double kThreshold = 0.2;
// Pairs handed to the workers at a time: bounds the results held in memory.
constexpr int kBlock = 4096;

struct PairTask_ {
  int i;
  int j;
};

// What a worker leaves for the writer: the pair's standard-error text, its
// corrs.out line and whether its fit could be made.
struct PairResult_ {
  std::string log;
  std::string line;
  int status = 0;
  PairRecord_ record;  // the pair's row of pairs.tsv
};

// Everything the workers read, fixed before they start.
struct ScanInput_ {
  TreeNode_* root;
  char** seqs;
  int** siteSplit;
  double** siteFreq;
  double* siteRate;
  const int* restrictions;
  const double* splitDef;
  std::vector<ColumnAverages_> kind0;  // per column, for the columns in use
  std::vector<ColumnAverages_> kind1;
};

// Per-column averages of the correlation kinds the scan uses, computed once.
void column_averages(ScanInput_& in, const int* useMask) {
  double store[NUMRES][NUMRES];
  double* M[NUMRES];
  for (int a = 0; a < NUMRES; a++) M[a] = store[a];
  Vec2Mat(M, in.splitDef);
  in.kind0.assign(static_cast<size_t>(NumSites) + 1, ColumnAverages_());
  in.kind1.assign(static_cast<size_t>(NumSites) + 1, ColumnAverages_());
  for (int c = 0; c < NumSites; c++) {
    if (useMask[c] <= 0) continue;
    Site_Averages2(c, in.seqs, M, in.splitDef, &in.kind0[c].mean, &in.kind0[c].sd, 0);
    Site_Averages2(c, in.seqs, M, in.splitDef, &in.kind1[c].mean, &in.kind1[c].sd, 1);
  }
}

double kind0_corr(const ScanInput_& in, int i, int j, int* count) {
  double r = 0.0;
  *count = CorrGiven(i, j, in.seqs, 0, &r, in.splitDef, in.kind0[i], in.kind0[j]);
  return r;
}

// The pairs to fit, in scan order. The random draws of modes 4 and above
// are made here, on the driver's thread, in the order of the pairs.
std::vector<PairTask_> list_pairs(const ScanInput_& in, const int* useMask, int runMode) {
  std::vector<PairTask_> pairs;
  for (int i = 0; i <= NumSites; i++) {
    if (useMask[i] <= 0) continue;
    const int last = PairPartnerLast(i, runMode);
    for (int j = i + 1; j <= last; j++) {
      if (useMask[j] <= 0) continue;
      if (one_state_only(in.siteFreq[i][0]) || one_state_only(in.siteFreq[j][0])) continue;
      if (runMode > 3 && !(random() / 2147483647.0 < kSubsample)) continue;
      if (runMode != 2 && runMode != 3 && runMode != 4) {
        int count0 = 0;
        if (!(std::fabs(kind0_corr(in, i, j, &count0)) > kThreshold)) continue;
      }
      pairs.push_back({i, j});
    }
  }
  return pairs;
}

// Fits one pair with the worker's scratch; its messages go to result.log,
// or straight to standard error when direct.
void fit_pair(const ScanInput_& in, const PairTask_& pair, PairWork_& work, PairResult_& result, bool direct,
              const TableColumns_* table, TableWork_* tableWork) {
  const int i = pair.i, j = pair.j;
  work.log = direct ? nullptr : &result.log;
  int count0 = 0;
  const double r0 = kind0_corr(in, i, j, &count0);
  double r1 = 0.0;
  const int count1 = CorrGiven(i, j, in.seqs, 1, &r1, in.splitDef, in.kind1[i], in.kind1[j]);
  pair_log(work, "%d %d: ", i, j);
  Model_* model =
      makepairmodel(in.restrictions, in.siteFreq[i][0], in.siteFreq[j][0], in.siteRate[i], in.siteRate[j]);
  work.firstpass = 1;
  double combo = 0.0;
  const double fitted = MaxLikePW(in.root, i, j, in.siteSplit, model, in.restrictions, &combo, &work);
  result.status = work.status;
  if (work.status == 0)
    result.line = corrs_line(i, j, 0, 0, 0, 0, 0.0, r0, count0, r1, count1, fitted - combo, combo, fitted, model);
  if (work.status == 0 && table)
    result.record = MakePairRecord(*table, *tableWork, i, j, r0, r1, *model, combo, fitted, in.restrictions);
  freepairmodel(model);
}

// The starting log likelihood of a pair (the Combo LnL of its line).
double starting_lnl(const ScanInput_& in, const PairTask_& pair, PairWork_& work) {
  Model_* model = makepairmodel(in.restrictions, in.siteFreq[pair.i][0], in.siteFreq[pair.j][0],
                                in.siteRate[pair.i], in.siteRate[pair.j]);
  MakePairWork(work, in.root, in.siteSplit[pair.i], in.siteSplit[pair.j], pair.i, pair.j);
  const double lnl = CalcPWLikeW(work, model);
  freepairmodel(model);
  return lnl;
}

// Whether line k of an earlier corrs.out is the line this run writes for
// pair: its columns, kind 0 correlation and starting likelihood, and for the
// last line (whole) every field, by fitting the pair again.
bool same_line(const ScanInput_& in, const PairTask_& pair, const std::string& line, bool last, PairWork_& work) {
  if (last) {
    PairResult_ result;
    fit_pair(in, pair, work, result, false, nullptr, nullptr);
    return result.status == 0 && result.line == line;
  }
  int count0 = 0;
  const double r0 = kind0_corr(in, pair.i, pair.j, &count0);
  // The line up to its kind 1 correlation, as corrs_line writes it.
  std::string head = corrs_line(pair.i, pair.j, 0, 0, 0, 0, 0.0, r0, count0, 0.0, 0, 0.0, 0.0, 0.0, nullptr);
  head.resize(head.find(" GOB ") + 1);
  if (line.compare(0, head.size(), head) != 0) return false;
  std::string combo;
  appendf(combo, "; Combo LnL %lf; ", starting_lnl(in, pair, work));
  return line.find(combo) != std::string::npos;
}

// Checks the complete lines of an earlier corrs.out against the pairs and
// keeps them; returns how many pairs they cover. Any difference stops the
// run with status 1, the file untouched.
size_t resume_from(const ScanInput_& in, const std::vector<PairTask_>& pairs, CorrsFile_& corrs) {
  long complete = 0;
  const std::vector<std::string> lines = ReadCompleteLines(CORRS_NAME, &complete);
  PairWork_ work;
  for (size_t k = 0; k < lines.size(); ++k) {
    if (k < pairs.size() && same_line(in, pairs[k], lines[k], k + 1 == lines.size(), work)) continue;
    std::fflush(stdout);
    std::fprintf(stderr,
                 "kovscan: %s: line %zu is not the line this run writes there; the file is left as it is "
                 "(run without --resume to start the scan again)\n",
                 CORRS_NAME, k + 1);
    stop_run();
  }
  TruncateCorrs(CORRS_NAME, complete);
  corrs.append = true;
  corrs.length = complete;
  std::fprintf(stderr, "Resuming after %zu of %zu pairs.\n", lines.size(), pairs.size());
  return lines.size();
}

// Totals of a scan for the statistics line.
struct ScanTotals_ {
  long long pairs = 0;
  long long evaluations = 0;
  int branches = 0;
};

void print_stats(const ScanTotals_& totals, double seconds, int threads) {
  std::fprintf(stderr, "scan statistics: pairs %lld evaluations %lld branches %d seconds %.3f threads %d\n",
               totals.pairs, totals.evaluations, totals.branches, seconds, threads);
}

}  // namespace

int PairPartnerLast(int i, int runMode) {
  if (runMode == 1 || runMode == 3) return i + 5 < NumSites ? i + 5 : NumSites;
  return NumSites;
}

double GetPairwiseLikes(TreeNode_* root, int* useMask, char** seqs, int** siteSplit, double** siteFreq,
                        double* /*startRate*/, double* siteRate, double* siteLnL, int* restrictions,
                        int runMode, double* splitDef, const ScanSettings_& settings) {
  const auto started = std::chrono::steady_clock::now();
  std::fprintf(stderr, "Pairwise Likelihoods.\n");
  CheckCorrsWritable(CORRS_NAME);
  CorrsFile_ corrs;
  corrs.name = CORRS_NAME;
  ScanInput_ in{root, seqs, siteSplit, siteFreq, siteRate, restrictions, splitDef, {}, {}};
  column_averages(in, useMask);
  const std::vector<PairTask_> pairs = list_pairs(in, useMask, runMode);
  const size_t first = settings.resume ? resume_from(in, pairs, corrs) : 0;
  // pairs.tsv: the columns' refined fits first, one record per pair after.
  // A resumed scan has not the records of the pairs before it, which the
  // table's q-values and corrections need: it writes no pairs.tsv.
  const bool tabled = settings.table.enabled && !settings.resume;
  if (settings.table.enabled && !tabled) std::fputs("A resumed scan writes no pairs.tsv.\n", stderr);
  TableColumns_ table;
  if (tabled) PrepareTableColumns(table, root, useMask, siteSplit, siteFreq, siteRate, siteLnL, settings.table.refine);
  std::vector<PairRecord_> records;

  // A traced run pauses after every line: it fits on the driver's thread,
  // its messages going straight to standard error between its traces.
  const bool direct = loudness > 0;
  const int threads = direct ? 1 : std::max(1, settings.threads);
  std::vector<PairWork_> works(static_cast<size_t>(threads));
  std::vector<TableWork_> tableWorks(static_cast<size_t>(threads));
  if (tabled)
    for (TableWork_& w : tableWorks) MakeTableWork(w, table);
  std::vector<PairResult_> results(static_cast<size_t>(std::min<size_t>(pairs.size() - first, kBlock)));
  ScanProgress_ progress;
  StartProgress(progress, stderr, static_cast<long long>(pairs.size()));
  progress.done = static_cast<long long>(first);
  InstallScanInterrupt(settings.resumeCommand, static_cast<long long>(pairs.size()));
  SetPairsDone(static_cast<long long>(first));
  bool failed = false;

  auto emit = [&](size_t base, int task) {
    PairResult_& result = results[static_cast<size_t>(task)];
    {
      HoldSignals hold;  // a line is written whole or not at all
      ClearProgress(progress);
      std::fputs(result.log.c_str(), stderr);
      if (result.status != 0) {
        std::fputs(PAIR_EIGEN_MESSAGE, stderr);
        failed = true;
        return false;
      }
      WriteCorrsLine(corrs, result.line);
      progress.done = static_cast<long long>(base) + task + 1;
      SetPairsDone(progress.done);
    }
    if (tabled) records.push_back(result.record);
    result = PairResult_();
    ShowProgress(progress);
    if (direct) std::getchar();  // a pause per line; end of input does not wait
    return true;
  };

  for (size_t base = first; base < pairs.size() && !failed; base += kBlock) {
    const int count = static_cast<int>(std::min<size_t>(kBlock, pairs.size() - base));
    const PairTask_* block = pairs.data() + base;
    if (direct) {
      for (int t = 0; t < count && !failed; t++) {
        fit_pair(in, block[t], works[0], results[static_cast<size_t>(t)], true, tabled ? &table : nullptr,
                 tabled ? &tableWorks[0] : nullptr);
        emit(base, t);
      }
      continue;
    }
    RunOrdered(
        count, threads,
        [&](int task, int worker) {
          fit_pair(in, block[task], works[static_cast<size_t>(worker)], results[static_cast<size_t>(task)], false,
                   tabled ? &table : nullptr, tabled ? &tableWorks[static_cast<size_t>(worker)] : nullptr);
        },
        [&](int task) { return emit(base, task); }, [&] { ShowProgress(progress); });
  }
  ClearProgress(progress);
  RemoveScanInterrupt();
  if (failed) stop_run();
  CloseCorrs(corrs);

  if (settings.stats) {
    ScanTotals_ totals;
    totals.pairs = static_cast<long long>(pairs.size() - first);
    for (const PairWork_& w : works) totals.evaluations += w.evaluations;
    for (const PairWork_& w : works)
      if (!w.order.empty()) totals.branches = static_cast<int>(w.order.size()) - 1;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    print_stats(totals, seconds, threads);
  }
  if (tabled) {
    PairTableSettings_ finish = settings.table;
    finish.threads = threads;
    // The bootstrap's own progress line, erased before the table's summary.
    ScanProgress_ bootProgress;
    finish.bootstrapProgress = [&](long long done, long long total) {
      if (done == 0) StartProgress(bootProgress, stderr, total, "bootstrapped pairs", "pairs");
      bootProgress.done = done;
      if (done < total)
        ShowProgress(bootProgress);
      else
        ClearProgress(bootProgress);
    };
    FinishPairTable(records, table, seqs, NumSeqs, SeqsInTree, runMode, restrictions, finish, stderr);
  }
  return 0.0;
}

std::string corrs_line(int i, int j, int a, int b, int c, int d, double distance, double r0, int count0, double r1,
                       int count1, double delta, double combo, double fitted, const Model_* model) {
  std::string line;
  appendf(line,
          "%d %d fstp %d %d; secp %d %d; Distance %f;BASIC %lf %d; GOB %lf %d; DeltaLnL %lf; Combo LnL %lf; "
          "New LnL %lf; ",
          i, j, a, b, c, d, distance, r0, count0, r1, count1, delta, combo, fitted);
  if (delta > 0)
    appendf(line, "Freqs: %lf %lf %lf %lf ;Rates: %lf %lf %lf %lf; \n", model->pi[0], model->pi[1], model->pi[2],
            model->pi[3], model->rate[0], model->rate[1], model->rate[2], model->rate[3]);
  else
    line += "\n";
  return line;
}

void printcorrs(FILE* stream, int i, int j, int a, int b, int c, int d, double distance, double r0, int count0,
                double r1, int count1, double /*r2*/, int /*count2*/, double delta, double combo, double fitted,
                const Model_* model) {
  const std::string line =
      corrs_line(i, j, a, b, c, d, distance, r0, count0, r1, count1, delta, combo, fitted, model);
  std::fputs(line.c_str(), stream);
  std::fflush(stream);
}

void printcorrs2(FILE* stream, int i, int j, int a, int b, int c, int d, double distance, double delta,
                 double combo, double fitted, const Model_* /*model*/) {
  std::fprintf(stream, "%d-%d  fstP %d %d; secP %d %d; Distance %lf; DeltaLnL %f; Combo LnL %lf; New LnL %lf\n", i,
               j, a, b, c, d, distance, delta, combo, fitted);
  std::fflush(stream);
}
