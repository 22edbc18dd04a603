#include "scan/pairscan.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

#include "alignment/alignstate.h"
#include "base/alphabet.h"
#include "base/cputime.h"
#include "base/files.h"
#include "runfiles/finished.h"
#include "base/limits.h"
#include "base/noise.h"
#include "base/parallel.h"
#include "base/strformat.h"
#include "pairmodel/pairfit.h"
#include "pairmodel/pairlike.h"
#include "propcorr/propcorr.h"
#include "scan/corrsfile.h"
#include "scan/fingerprint.h"
#include "scan/interrupt.h"
#include "scan/progress.h"
#include "scan/resume.h"
#include "scan/scaninput.h"
#include "scan/tablefile.h"
#include "table/bootstrap.h"
#include "tree/treenode.h"

namespace {

constexpr double kSubsample = 0.05;
constexpr double kThreshold = 0.2;
// Pairs in flight at a time, started but not yet written: bounds the
// results held in memory.
constexpr int kBlock = 4096;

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

}  // namespace

NullDesign_ MakeNullDesign(const ScanInput_& in, const TableColumns_& columns, int runMode) {
  NullDesign_ design;
  design.span = runMode == 1 || runMode == 3 ? 5 : 0;
  design.filter = runMode != 2 && runMode != 3 && runMode != 4;
  design.threshold = kThreshold;
  if (!design.filter) return design;
  design.filterValues.assign(columns.states.size(), std::vector<std::vector<double>>(2));
  for (size_t c = 0; c < columns.states.size(); c++)
    for (size_t tip = 0; tip < columns.states[c].size(); tip++) {
      const std::uint8_t state = columns.states[c][tip];
      const int residue = frombase(columns.tree.tipSeqs[tip][c]);
      if (state == FAST_MISSING || residue < 0 || residue >= NUMRES) continue;
      design.filterValues[c][state].push_back(in.splitDef[residue]);
    }
  return design;
}

std::vector<PairTask_> ListPairs(const ScanInput_& in, const int* useMask, int runMode) {
  std::vector<PairTask_> pairs;
  for (int i = 0; i <= NumSites; i++) {
    if (useMask[i] <= 0) continue;
    const int last = PairPartnerLast(i, runMode);
    for (int j = i + 1; j <= last; j++) {
      if (useMask[j] <= 0) continue;
      if (OneStateOnly(in.siteFreq[i][0]) || OneStateOnly(in.siteFreq[j][0])) continue;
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

namespace {

// The scan's outputs, written in scan order: the fit's messages on standard
// error, the checkpoint's record, then the corrs.out line. A resumed scan
// first hands on the pairs it keeps; the lines and records the files hold
// already are not written again, and lines of corrs.out that have no record
// are compared with the refitted pair's line instead.
struct ScanOutputs_ {
  LineFile_ corrs;
  LineFile_ checkpoint;
  LineFile_ sums;      // the fingerprint file
  std::string header;  // the checkpoint's first line, written when it starts afresh
  std::string fingerprint;  // the fingerprint file's header, written when it starts afresh
  bool tabled = false;
  bool refine = false;  // the records hold refined values
  bool begun = false;   // an earlier run's mark and pairs.tsv are removed
  Resumed_ kept;
  TestSignal_ testSignal;
};

void raise_test_signal(const TestSignal_& test, TestSignal_::Phase phase, long long done) {
  if (test.phase == phase && test.after == done) std::raise(test.signal);
}

// Writes the fingerprint file's header when the file starts afresh.
void start_fingerprint(ScanOutputs_& out) {
  if (!out.sums.file && !out.sums.append) WriteWholeLine(out.sums, out.fingerprint);
}

// Before the run's first result is written: an earlier run's mark and
// pairs.tsv are removed, so that neither stands beside this run's files.
void begin_results(ScanOutputs_& out) {
  if (out.begun) return;
  ForgetFinishedRun();
  out.begun = true;
}

// Writes pair k of the scan, whose fit's messages are on standard error
// already when logged.
void write_pair(ScanOutputs_& out, size_t k, const ScanRecord_& r, bool logged) {
  begin_results(out);
  const bool lineKept = k < out.kept.linesInFile;
  const bool recordKept = k < out.kept.recordsInFile;
  if (out.tabled && lineKept && !recordKept) RequireSameLine(out.kept, k, CorrsLineOf(r));
  HoldSignals hold;  // a line and its record are written whole or not at all
  if (!logged) std::fputs(FitLogOf(r).c_str(), stderr);
  // corrs.out is opened (an earlier one emptied) before the first record,
  // so that no record of this run ever stands beside another run's lines,
  // and after the fingerprint, so that no line of another run stands under
  // this run's fingerprint without being fitted again.
  if (!lineKept && !out.corrs.file) {
    start_fingerprint(out);
    OpenLineFile(out.corrs);
  }
  if (out.tabled && !recordKept) {
    if (!out.checkpoint.file && !out.checkpoint.append) WriteWholeLine(out.checkpoint, out.header);
    WriteWholeLine(out.checkpoint, PairRecordLine(r, out.refine));
    raise_test_signal(out.testSignal, TestSignal_::Phase::Scan, static_cast<long long>(k) + 1);
  }
  const std::string line = CorrsLineOf(r);
  if (!lineKept) WriteWholeLine(out.corrs, line);
  if (k >= out.kept.sumsInFile) WriteWholeLine(out.sums, LineSum(line));
  SetPairsDone(static_cast<long long>(k) + 1);
}

// The progress of a stage of the table after the scan: its own status line,
// started at its first report, and the count the interrupt message gives.
std::function<void(long long, long long)> stage_progress(ScanProgress_& progress, const char* what,
                                                         InterruptStage stage) {
  return [&progress, what, stage](long long done, long long total) {
    if (!progress.stream) {
      StartProgress(progress, stderr, total, what, "pairs");
      SetInterruptStage(stage, total);
    }
    progress.done = done;
    SetPairsDone(done);
    if (done < total)
      ShowProgress(progress);
    else
      ClearProgress(progress);
  };
}

// After the scan: the bootstrap, whose p-values go to the checkpoint as
// they come, pairs.tsv and its summary; then the checkpoint is removed.
TableStats_ finish_table(ScanOutputs_& out, std::vector<PairRecord_>& records, const TableColumns_& table,
                         const NullDesign_& design, char** seqs, int runMode, const int* restrictions,
                         const PairTableSettings_& settings) {
  for (const KeptBoot_& boot : out.kept.boots) {
    records[boot.index].pBoot = boot.pBoot;
    records[boot.index].bootReps = boot.reps;
  }
  PairTableSettings_ finish = settings;
  // The null's and the bootstrap's own progress lines, each erased before
  // what follows it.
  ScanProgress_ nullProgress, bootProgress;
  finish.nullProgress = stage_progress(nullProgress, "null pairs", InterruptStage::Null);
  finish.bootstrapProgress = stage_progress(bootProgress, "bootstrapped pairs", InterruptStage::Bootstrap);
  std::vector<NullRecord_> nullRecords = std::move(out.kept.nulls);
  out.checkpoint.append = true;
  finish.nullDone = [&](const NullRecord_& record) {
    HoldSignals hold;
    ClearProgress(nullProgress);
    WriteWholeLine(out.checkpoint, NullRecordLine(record));
    SetPairsDone(static_cast<long long>(nullRecords.size()));
    raise_test_signal(out.testSignal, TestSignal_::Phase::Null, static_cast<long long>(nullRecords.size()));
  };
  long long booted = static_cast<long long>(out.kept.boots.size());
  finish.bootstrapDone = [&](const PairRecord_& record) {
    HoldSignals hold;
    ClearProgress(bootProgress);
    WriteWholeLine(out.checkpoint, BootRecordLine(record));
    SetPairsDone(++booted);
    raise_test_signal(out.testSignal, TestSignal_::Phase::Bootstrap, booted);
  };
  const TableStats_ stats = FinishPairTable(records, nullRecords, table, design, seqs, NumSeqs, SeqsInTree, runMode,
                                            restrictions, finish, stderr);
  if (out.checkpoint.file) CloseLineFile(out.checkpoint);
  if (std::remove(CHECKPOINT_NAME) != 0 && errno != ENOENT) write_failed(CHECKPOINT_NAME, errno);
  return stats;
}

// Totals of a scan for the statistics line.
struct ScanTotals_ {
  long long pairs = 0;
  long long evaluations = 0;
  int branches = 0;
};

// Branches of the tree reached from node away from from: those a pair's
// evaluation walks, whichever process fitted the pairs.
int branch_count(const TreeNode_* node, const TreeNode_* from) {
  int branches = 0;
  for (const TreeNode_* side : {node->left, node->right, node->up})
    if (side && side != from) branches += 1 + branch_count(side, node);
  return branches;
}

void print_stats(const ScanTotals_& totals, double seconds, int threads) {
  std::fprintf(stderr, "scan statistics: pairs %lld evaluations %lld branches %d seconds %.3f threads %d\n",
               totals.pairs, totals.evaluations, totals.branches, seconds, threads);
}

// One line per phase of the run: its likelihood evaluations and processor
// seconds (of every thread); the null adds its pairs and draws, the
// bootstrap its pairs, replicates drawn, replicates refined fully and the
// margin that decided which, the table's writing the Potts model's share;
// last the process's processor seconds so far.
void print_phase_stats(const PhaseStats_& columnFits, const PhaseStats_& scan, const PhaseStats_& refinement,
                       const TableStats_& table, int threads) {
  auto phase = [](const char* name, const PhaseStats_& p, const char* end) {
    std::fprintf(stderr, "phase statistics: %s evaluations %lld seconds %.3f%s", name, p.evaluations, p.seconds,
                 end);
  };
  phase("column_fits", columnFits, "\n");
  phase("scan", scan, "\n");
  phase("refinement", refinement, "\n");
  phase("null", table.null, "");
  std::fprintf(stderr, " pairs %lld draws %lld\n", table.nullPairs, table.nullDraws);
  phase("bootstrap", table.bootstrap, "");
  std::fprintf(stderr, " pairs %lld replicates %lld full_fits %lld margin %.3f\n", table.bootPairs,
               table.bootReplicates, table.bootFullFits, table.bootstrapMargin);
  phase("table_writing", table.writing, "");
  std::fprintf(stderr, " potts_seconds %.3f\n", table.pottsSeconds);
  std::fprintf(stderr, "phase statistics: total seconds %.3f threads %d\n", ProcessCpuSeconds(), threads);
}

}  // namespace

ScanInput_ MakeScanInput(TreeNode_* root, const int* useMask, char** seqs, int** siteSplit, double** siteFreq,
                         double* siteRate, const int* restrictions, const double* splitDef) {
  ScanInput_ in{root, seqs, siteSplit, siteFreq, siteRate, restrictions, splitDef, {}, {}, nullptr};
  column_averages(in, useMask);
  return in;
}

void MakePairScratch(PairScratch_& scratch, const ScanInput_& in) {
  if (in.table) MakeTableWork(scratch.table, *in.table);
}

void FitPairTask(const ScanInput_& in, const PairTask_& pair, PairScratch_& scratch, PairOutcome_& outcome,
                 bool direct) {
  const long long evaluations = scratch.pair.evaluations;
  const long long refinementEvaluations = scratch.table.refinement.evaluations;
  outcome.status = FitPairRecord(in, pair, scratch.pair, in.table ? &scratch.table : nullptr, outcome.record,
                                 direct ? nullptr : &outcome.log);
  outcome.evaluations = scratch.pair.evaluations - evaluations;
  outcome.refinementEvaluations = scratch.table.refinement.evaluations - refinementEvaluations;
}

std::string PairTaskText(const PairTask_& pair) { return std::to_string(pair.i) + " " + std::to_string(pair.j); }

PairTask_ PairTaskOfText(const std::string& text) {
  PairTask_ pair{0, 0};
  if (!ReadMessage(text, "%d %d", &pair.i, &pair.j)) UnreadableMessage("a pair task", text);
  return pair;
}

std::string OutcomeText(const PairOutcome_& outcome, bool refine) {
  std::string text;
  appendf(text, "%d %lld %lld\n", outcome.status, outcome.evaluations, outcome.refinementEvaluations);
  return text + (outcome.status != 0 ? outcome.log : PairRecordLine(outcome.record, refine));
}

void ReadOutcome(const std::string& text, bool refine, PairOutcome_& outcome) {
  const size_t end = text.find('\n');
  const std::string status = text.substr(0, end);
  if (!ReadMessage(status, "%d %lld %lld", &outcome.status, &outcome.evaluations, &outcome.refinementEvaluations))
    UnreadableMessage("the status of a pair's result", status);
  const std::string rest = end == std::string::npos ? std::string() : text.substr(end + 1);
  if (outcome.status != 0) {
    outcome.log = rest;
    return;
  }
  const std::string bad = ReadPairRecord(rest, refine, outcome.record);
  if (bad.empty()) return;
  std::fprintf(stderr, "kovscan: the result of pair %s from another process cannot be read (field %s)\n",
               rest.substr(0, 40).c_str(), bad.c_str());
  stop_run();
}

void PairCorrelations(const ScanInput_& in, const PairTask_& pair, ScanRecord_& record) {
  record.i = pair.i;
  record.j = pair.j;
  record.basicR = kind0_corr(in, pair.i, pair.j, &record.basicCount);
  record.gobCount =
      CorrGiven(pair.i, pair.j, in.seqs, 1, &record.gobR, in.splitDef, in.kind1[pair.i], in.kind1[pair.j]);
}

int FitPairRecord(const ScanInput_& in, const PairTask_& pair, PairWork_& work, TableWork_* tableWork,
                  ScanRecord_& record, std::string* log) {
  const int i = pair.i, j = pair.j;
  work.log = log;
  PairCorrelations(in, pair, record);
  const size_t logStart = log ? log->size() : 0;
  pair_log(work, "%d %d: ", i, j);
  Model_* model =
      makepairmodel(in.restrictions, in.siteFreq[i][0], in.siteFreq[j][0], in.siteRate[i], in.siteRate[j]);
  work.firstpass = 1;
  record.fitted = MaxLikePW(in.root, i, j, in.siteSplit, model, in.restrictions, &record.combo, &work);
  record.climb = PairParamsOf(*model);
  // What the fit wrote beyond the starting line the record gives again.
  ScanRecord_ start;
  start.i = i;
  start.j = j;
  start.combo = record.combo;
  const std::string startLine = FitLogOf(start);
  if (work.status == 0 && log && log->compare(logStart, startLine.size(), startLine) == 0)
    record.extraLog = log->substr(logStart + startLine.size());
  if (work.status == 0 && in.table)
    record.table = MakePairRecord(*in.table, *tableWork, i, j, record.basicR, record.gobR, *model, record.combo,
                                  record.fitted, in.restrictions);
  freepairmodel(model);
  return work.status;
}

double StartingLnl(const ScanInput_& in, const PairTask_& pair, PairWork_& work) {
  Model_* model = makepairmodel(in.restrictions, in.siteFreq[pair.i][0], in.siteFreq[pair.j][0],
                                in.siteRate[pair.i], in.siteRate[pair.j]);
  MakePairWork(work, in.root, in.siteSplit[pair.i], in.siteSplit[pair.j], pair.i, pair.j);
  const double lnl = CalcPWLikeW(work, model);
  freepairmodel(model);
  return lnl;
}

double PairLnlAt(const ScanInput_& in, PairWork_& work, const PairParams_& p) {
  Model_* model = makepairmodel(in.restrictions, 0.5, 0.5, 1.0, 1.0);
  for (int k = 0; k < PAIR_STATES; k++) {
    model->pi[k] = p.pi[k];
    model->rate[k] = p.rate[k];
  }
  work.status = 0;
  const double lnl = CalcPWLikeW(work, model);
  freepairmodel(model);
  return work.status == 0 ? lnl : std::nan("");
}

std::string CorrsLineOf(const ScanRecord_& r) {
  Model_ model{};
  for (int k = 0; k < PAIR_STATES; k++) {
    model.pi[k] = r.climb.pi[k];
    model.rate[k] = r.climb.rate[k];
  }
  return CorrsLine(r.i, r.j, 0, 0, 0, 0, 0.0, r.basicR, r.basicCount, r.gobR, r.gobCount, r.fitted - r.combo,
                   r.combo, r.fitted, &model);
}

std::string FitLogOf(const ScanRecord_& r) {
  std::string log;
  appendf(log, "%d %d: ; Starting Pairwise Likelihood: %lf.\n", r.i, r.j, r.combo);
  return log + r.extraLog;
}

int PairPartnerLast(int i, int runMode) {
  if (runMode == 1 || runMode == 3) return i + 5 < NumSites ? i + 5 : NumSites;
  return NumSites;
}

namespace {

// What both roles of the scan share: the data the workers read, their
// scratch, the pairs (listed by the leading process only), the outcomes in
// flight and the table's settings for this run.
struct PairScan_ {
  ScanInput_ in;
  std::vector<PairTask_> pairs;
  bool tabled = false;  // pairs.tsv: the columns' refined fits first, one record per pair after
  TableColumns_ table;
  NullDesign_ nullDesign;
  // A traced run pauses after every line: it fits on the driver's thread,
  // its messages going straight to standard error between its traces.
  bool direct = false;
  int threads = 1;
  std::vector<PairScratch_> scratch;
  // Task t's outcome (and on the other processes its pair) in slot
  // t % kBlock.
  std::vector<PairOutcome_> results;
  PairTableSettings_ tableSettings;

  PairScan_(ScanInput_&& input, const ScanSettings_& settings)
      : in(std::move(input)), tabled(settings.table.enabled), direct(loudness > 0),
        threads(direct ? 1 : std::max(1, settings.threads)), results(kBlock), tableSettings(settings.table) {
    tableSettings.threads = threads;
    tableSettings.parallel = settings.parallel;
  }
  PairScan_(const PairScan_&) = delete;  // in points into table
  PairScan_& operator=(const PairScan_&) = delete;

  void fit(int task, const PairTask_& pair, int worker) {
    FitPairTask(in, pair, scratch[static_cast<size_t>(worker)], results[static_cast<size_t>(task % kBlock)], direct);
  }
  // The scan's tasks, before their functions are set.
  SharedTasks_ tasks() const {
    SharedTasks_ shared;
    shared.threads = threads;
    shared.window = kBlock;
    return shared;
  }
};

// The table's columns and the design of its null, which the workers read.
void prepare_table(PairScan_& scan, TreeNode_* root, const int* useMask, int** siteSplit, double** siteFreq,
                   const double* siteRate, const double* siteLnL, int runMode) {
  PrepareTableColumns(scan.table, root, useMask, siteSplit, siteFreq, siteRate, siteLnL, scan.tableSettings.refine);
  scan.in.table = &scan.table;
  scan.nullDesign = MakeNullDesign(scan.in, scan.table, runMode);
  scan.in.null = &scan.nullDesign;
}

void make_scratch(PairScan_& scan) {
  scan.scratch.resize(static_cast<size_t>(scan.threads));
  for (PairScratch_& w : scan.scratch) MakePairScratch(w, scan.in);
}

// On a process that does not lead: fits the pairs the leading process
// hands out, then serves the table's null and bootstrap. Writes nothing.
void serve_pairs(PairScan_& scan, ParallelContext& parallel) {
  std::vector<PairTask_> slotPairs(kBlock);
  SharedTasks_ tasks = scan.tasks();
  tasks.work = [&](int task, int worker) { scan.fit(task, slotPairs[static_cast<size_t>(task % kBlock)], worker); };
  tasks.takeTask = [&](int task, const std::string& text) {
    slotPairs[static_cast<size_t>(task % kBlock)] = PairTaskOfText(text);
  };
  tasks.resultText = [&](int task) {
    PairOutcome_& result = scan.results[static_cast<size_t>(task % kBlock)];
    const std::string text = OutcomeText(result, scan.tableSettings.refine);
    result = PairOutcome_();
    return text;
  };
  if (!scan.direct) parallel.Run(tasks);
  if (scan.tabled) {
    ServeNullPairs(scan.table, scan.nullDesign, scan.in.restrictions, scan.tableSettings);
    ServeBootstrap(scan.table, scan.in.restrictions, scan.tableSettings);
  }
}

// The outputs of the leading process; with settings.resume, what the files
// hold already that this run keeps.
void open_outputs(ScanOutputs_& out, const PairScan_& scan, const ScanSettings_& settings) {
  out.corrs.name = CORRS_FILE;
  out.checkpoint.name = CHECKPOINT_NAME;
  out.sums.name = FINGERPRINT_NAME;
  out.header = CheckpointHeader(settings.table);
  out.fingerprint = FingerprintHeader(settings.inputs);
  out.tabled = scan.tabled;
  out.refine = settings.table.refine;
  out.testSignal = settings.testSignal;
  if (!settings.resume) return;
  out.kept = ReadResumed(scan.in, scan.pairs, settings.table, out.fingerprint, scan.threads);
  out.corrs.append = true;
  out.corrs.length = out.kept.corrsBytes;
  out.sums.append = out.kept.sumsBytes > 0;
  out.sums.length = out.kept.sumsBytes;
  out.checkpoint.append = out.kept.checkpointBytes > 0;
  out.checkpoint.length = out.kept.checkpointBytes;
  std::fprintf(stderr, "Resuming after %zu of %zu pairs.\n", out.kept.restored.size(), scan.pairs.size());
}

// What the scan wrote: the table's records of every pair, the pairs kept
// from an earlier run, and the likelihood evaluations of the pairs fitted
// now, wherever they were fitted.
struct ScanTally_ {
  std::vector<PairRecord_> records;
  size_t first = 0;
  long long climbEvaluations = 0, refinedEvaluations = 0;
};

// Writes the pairs a resumed run keeps, in scan order.
void write_kept_pairs(ScanOutputs_& out, bool tabled, ScanTally_& tally) {
  tally.first = out.kept.restored.size();
  for (size_t k = 0; k < tally.first; k++) {
    write_pair(out, k, out.kept.restored[k], false);
    if (tabled) tally.records.push_back(out.kept.restored[k].table);
  }
  out.kept.restored = std::vector<ScanRecord_>();
}

// Fits the pairs after the kept ones and writes each in scan order; a pair
// whose fit failed stops the run after every earlier pair is written.
void fit_pairs(PairScan_& scan, ScanOutputs_& out, ParallelContext& parallel, ScanProgress_& progress,
               ScanTally_& tally) {
  const size_t first = tally.first;
  bool failed = false;
  SharedTasks_ tasks = scan.tasks();
  tasks.count = static_cast<int>(scan.pairs.size() - first);
  auto pair_of = [&](int task) { return scan.pairs[first + static_cast<size_t>(task)]; };
  tasks.work = [&](int task, int worker) { scan.fit(task, pair_of(task), worker); };
  tasks.taskText = [&](int task) { return PairTaskText(pair_of(task)); };
  tasks.takeResult = [&](int task, const std::string& text) {
    ReadOutcome(text, scan.tableSettings.refine, scan.results[static_cast<size_t>(task % kBlock)]);
  };
  tasks.emit = [&](int task) {
    PairOutcome_& result = scan.results[static_cast<size_t>(task % kBlock)];
    ClearProgress(progress);
    if (result.status != 0) {
      HoldSignals hold;
      std::fputs(result.log.c_str(), stderr);
      std::fputs(PAIR_EIGEN_MESSAGE, stderr);
      failed = true;
      return false;
    }
    write_pair(out, first + static_cast<size_t>(task), result.record, scan.direct);
    tally.climbEvaluations += result.evaluations;
    tally.refinedEvaluations += result.refinementEvaluations;
    progress.done = static_cast<long long>(first) + task + 1;
    if (scan.tabled) tally.records.push_back(result.record.table);
    result = PairOutcome_();
    ShowProgress(progress);
    if (scan.direct) std::getchar();  // a pause per line; end of input does not wait
    return true;
  };
  tasks.idle = [&] { ShowProgress(progress); };
  if (scan.direct) {
    for (int t = 0; t < tasks.count && !failed; t++) {
      tasks.work(t, 0);
      tasks.emit(t);
    }
  } else {
    parallel.Run(tasks);
  }
  ClearProgress(progress);
  if (failed) stop_run();
}

// Closes the scan's files once every pair is written.
void close_outputs(ScanOutputs_& out) {
  begin_results(out);
  CloseLineFile(out.corrs);
  start_fingerprint(out);
  CloseLineFile(out.sums);
  if (out.tabled) CloseLineFile(out.checkpoint);
}

// The scan's and the refinement's work. The scan's processor time (of this
// process) holds the refinement of the table's fits, which the workers made
// between the climbs.
struct ScanPhases_ {
  PhaseStats_ scan, refinement;
};
ScanPhases_ scan_phases(const PairScan_& scan, const ScanTally_& tally, double startedCpu) {
  ScanPhases_ phases;
  phases.refinement = scan.table.refinement;
  phases.scan.seconds = ProcessCpuSeconds() - startedCpu;
  phases.scan.evaluations = tally.climbEvaluations;
  phases.refinement.evaluations += tally.refinedEvaluations;
  for (const PairScratch_& w : scan.scratch) phases.refinement.seconds += w.table.refinement.seconds;
  phases.scan.seconds -= phases.refinement.seconds;
  return phases;
}

// The scan statistics line: the pairs fitted now, their evaluations, the
// tree's branches, the wall seconds since started.
void print_scan_stats(const PairScan_& scan, const ScanTally_& tally, const ScanPhases_& phases, TreeNode_* root,
                      std::chrono::steady_clock::time_point started) {
  ScanTotals_ totals;
  totals.pairs = static_cast<long long>(scan.pairs.size() - tally.first);
  totals.evaluations = phases.scan.evaluations;
  if (totals.pairs > 0) totals.branches = branch_count(root, nullptr);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  print_stats(totals, seconds, scan.threads);
}

}  // namespace

double GetPairwiseLikes(TreeNode_* root, int* useMask, char** seqs, int** siteSplit, double** siteFreq,
                        double* /*startRate*/, double* siteRate, double* siteLnL, int* restrictions,
                        int runMode, double* splitDef, const ScanSettings_& settings) {
  const auto started = std::chrono::steady_clock::now();
  const double startedCpu = ProcessCpuSeconds();
  ParallelContext& parallel = *settings.parallel;
  const bool leads = parallel.Leads();
  std::fprintf(stderr, "Pairwise Likelihoods.\n");
  if (leads) CheckCorrsWritable(CORRS_FILE);
  PairScan_ scan(MakeScanInput(root, useMask, seqs, siteSplit, siteFreq, siteRate, restrictions, splitDef), settings);
  // The leading process lists the pairs and hands each to the others with
  // its task.
  if (leads) {
    scan.pairs = ListPairs(scan.in, useMask, runMode);
    RequireWritableKind(CHECKPOINT_NAME);
    RequireWritableKind(FINGERPRINT_NAME);
  }
  if (scan.tabled) prepare_table(scan, root, useMask, siteSplit, siteFreq, siteRate, siteLnL, runMode);
  make_scratch(scan);
  if (!leads) {
    serve_pairs(scan, parallel);
    return 0.0;
  }

  ScanOutputs_ out;
  open_outputs(out, scan, settings);
  ScanProgress_ progress;
  StartProgress(progress, stderr, static_cast<long long>(scan.pairs.size()));
  InstallScanInterrupt(settings.resumeCommand, static_cast<long long>(scan.pairs.size()));
  ScanTally_ tally;
  write_kept_pairs(out, scan.tabled, tally);
  progress.done = static_cast<long long>(tally.first);
  fit_pairs(scan, out, parallel, progress, tally);
  close_outputs(out);

  const ScanPhases_ phases = scan_phases(scan, tally, startedCpu);
  if (settings.stats) print_scan_stats(scan, tally, phases, root, started);
  TableStats_ tableStats;
  if (scan.tabled)
    tableStats = finish_table(out, tally.records, scan.table, scan.nullDesign, seqs, runMode, restrictions,
                              scan.tableSettings);
  WriteFinishedRun(scan.tabled ? out.header : "");
  if (settings.stats) print_phase_stats(settings.columnFits, phases.scan, phases.refinement, tableStats, scan.threads);
  RemoveScanInterrupt();
  return 0.0;
}

std::string CorrsLine(int i, int j, int a, int b, int c, int d, double distance, double r0, int count0, double r1,
                      int count1, double delta, double combo, double fitted, const Model_* model) {
  CorrsLine_ line;
  line.i = i;
  line.j = j;
  line.fstp[0] = a;
  line.fstp[1] = b;
  line.secp[0] = c;
  line.secp[1] = d;
  line.distance = distance;
  line.basicR = r0;
  line.basicCount = count0;
  line.gobR = r1;
  line.gobCount = count1;
  line.delta = delta;
  line.combo = combo;
  line.fitted = fitted;
  if (delta > 0)
    for (int k = 0; k < 4; k++) {
      line.freqs[k] = model->pi[k];
      line.rates[k] = model->rate[k];
    }
  return CorrsLineText(line);
}

void printcorrs(FILE* stream, int i, int j, int a, int b, int c, int d, double distance, double r0, int count0,
                double r1, int count1, double /*r2*/, int /*count2*/, double delta, double combo, double fitted,
                const Model_* model) {
  const std::string line =
      CorrsLine(i, j, a, b, c, d, distance, r0, count0, r1, count1, delta, combo, fitted, model);
  std::fputs(line.c_str(), stream);
  std::fflush(stream);
}

void printcorrs2(FILE* stream, int i, int j, int a, int b, int c, int d, double distance, double delta,
                 double combo, double fitted, const Model_* /*model*/) {
  std::fprintf(stream, "%d-%d  fstP %d %d; secP %d %d; Distance %lf; DeltaLnL %f; Combo LnL %lf; New LnL %lf\n", i,
               j, a, b, c, d, distance, delta, combo, fitted);
  std::fflush(stream);
}
