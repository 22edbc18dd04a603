#include "driver/run.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <vector>

#include "alignment/alignout.h"
#include "alignment/masks.h"
#include "alignment/pir.h"
#include "alignment/split.h"
#include "base/cputime.h"
#include "base/ordered.h"
#include "driver/control.h"
#include "driver/options.h"
#include "base/files.h"
#include "runfiles/controlfile.h"
#include "runfiles/finished.h"
#include "driver/runstore.h"
#include "base/noise.h"
#include "base/strformat.h"
#include "alignment/alignstate.h"
#include "scan/checkpoint.h"
#include "scan/fingerprint.h"
#include "scan/pairscan.h"
#include "sitemodel/sitefit.h"
#include "sitemodel/sitemodel.h"
#include "sitemodel/siteresults.h"
#include "tree/newick.h"
#include "tree/prune.h"
#include "sitemodel/likechange.h"
#include "tree/treeout.h"

namespace {

// The lock file of a folder with a run in progress.
constexpr const char* LOCK_NAME = ".kovscan.lock";

struct Options {
  int resmax = 2;
  int seqprint = 0;
  int showpdb = 0;
  int threads = 1;
};

void progress(const char* line) { std::fputs(line, stderr); }

// Removes the lock file when the process ends, whether the run finished or
// was refused, so that no empty-looking folder keeps a hidden file of it. The
// lock is held until the process ends, so no other run holds this file.
void remove_lock_at_exit() { std::remove(LOCK_NAME); }

// Takes the folder's run lock for the rest of the process, so that a second
// run started here meanwhile is refused instead of splicing its results into
// this one's. A folder where the lock file cannot be made goes on unlocked:
// its outputs cannot be written either, and those failures are reported. A
// directory in the lock file's place would leave every run unlocked.
void lock_folder() {
  const int fd = open(LOCK_NAME, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0 && errno == EISDIR) {
    std::fflush(stdout);
    std::fprintf(stderr,
                 "kovscan: %s: is a directory, so the folder's run lock cannot be taken; remove it and run again\n",
                 LOCK_NAME);
    stop_run();
  }
  if (fd < 0) return;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {  // held until the process ends
    std::atexit(remove_lock_at_exit);
    return;
  }
  std::fflush(stdout);
  std::fprintf(stderr,
               "kovscan: another kovscan run is writing in this folder (it holds %s); wait for it to end or "
               "run in another folder\n",
               LOCK_NAME);
  stop_run();
}

// A process beside the leading one: its streams and staged files go where
// no one reads them, so that every output is the leading process's alone.
void quiet_process() {
  QuietStandardStreams();
  DiscardStagedFiles();
}

// Standard output is checked once at the end: its lines are written as the
// run goes, and a failed write (a full disk) must not pass as success.
void check_standard_output() {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return;
  const int error = errno ? errno : EIO;
  std::fprintf(stderr, "kovscan: standard output: cannot write: %s\n", std::strerror(error));
  stop_run();
}

// Every later stage needs a tree of at least three tips with sequences.
void require_three_sequence_tips(const ControlValues& control, TreeNode_* root) {
  int tips = CountSeqTips(root, nullptr);
  if (tips == 0) {
    std::fprintf(stderr, "It is an empty tree\n");
    input_error(control.treeName.c_str(), "no tip of the tree has a sequence in %s",
                control.alignmentName.c_str());
  }
  if (tips < 3)
    input_error(control.treeName.c_str(), "only %d tips of the tree have a sequence in %s; at least 3 are needed",
                tips, control.alignmentName.c_str());
}

// The tree and the alignment are read and the tips matched to their
// sequences.
void read_tree_and_alignment(ControlValues& control, RunStore& store) {
  progress("Tree read next.\n");
  store.root = GetTree(control.tree, control.treeName.c_str());
  std::fclose(control.tree);
  control.tree = nullptr;
  progress("Tree read.\n");

  if (Read_PIR(control.alignment, store.seqs, store.seqNames, control.alignmentName.c_str()) != 0) stop_run();
  CheckTestSite(control, column_count(store.seqs));
  progress("Seqs read.\n");
  CompTreeSeqNames(stderr, store.seqs, store.seqNames, NumSeqs);
  ReportUnmatched(stderr, store.seqNames, NumSeqs, control.treeName.c_str(), control.alignmentName.c_str());
  progress("Seq/tree compared.\n");
  require_three_sequence_tips(control, store.root);
}

void prune_tree(RunStore& store) {
  store.root = ChooseStart(store.root);
  TreeWSeqs(store.root, nullptr);
  progress("ExtraTips removed\n");
  store.root = TreeTrim(store.root, nullptr, store.root);
  progress("ExtraInternode removed\n");
  store.root = RemRoot(store.root);
  if (!store.root) stop_run();
  progress("Tree rearranged.\n");
}

void write_tree(ControlValues& control, RunStore& store) {
  RequireBranchLengths(store.root, control.treeName.c_str());
  if (loudness > 1) Tree_View(stderr, store.root, nullptr);
  double length = Tree_Length(store.root, nullptr);
  std::fprintf(stderr, "Tree Length: %f \n", length);
  treeprint(control.treeOut.file, store.root, nullptr, -1);
  commit_staged(control.treeOut);
}

// Masks, property vector, seq.out and the two-state split of the columns.
void encode_columns(const Options& options, ControlValues& control, RunStore& store) {
  NumResMask(store.twoResMask, store.seqs, options.resmax);
  if (loudness >= 0) {
    PrintiMask(stdout, store.twoResMask, "TwoResidueSites");
    PrintiMask2(stdout, store.twoResMask);
  }
  progress("NumResMask made,\n");
  GetFreqs(store.siteFreqs, store.seqs);
  progress("Got freqs.\n");
  store.splitDef = GetSplitDef2();
  progress("Made splitdef. \n");
  GetMask2(&store.useMask, store.splitDef, store.seqs);
  RequireColumnsInUse(store.useMask, store.splitDef, store.seqs, control.alignmentName.c_str());
  progress("Use masks had (getfreqs, splitdef2). \n");
  if (loudness >= 0) PrintiMask(stdout, store.useMask, "Mask In Use");
  std::fprintf(stderr, "Seqprint=%d \n", options.seqprint);

  if (options.seqprint == 0) {
    PrintAlign(control.seqOut.file, store.seqs, store.seqNames, store.useMask);
    PrintAlign(control.seqOut.file, store.seqs, store.seqNames, store.twoResMask);
  } else if (options.seqprint == 1) {
    PrintTreeSeqs(control.seqOut.file, store.useMask);
  }
  commit_staged(control.seqOut);
  progress("alignments printed. \n");

  GetSplit2(store.siteSplit, store.splitDef, store.seqs, store.useMask);
}

// SiteL.out and SiteL.crypt. A run at loudness above 0 fits the test column
// only and gives every other column the starting rate and a log likelihood
// of 0: its files take other names, so that no later run reads them back as
// results.
void write_column_results(RunStore& store) {
  if (loudness <= 0) {
    printsitecorr(store.siteSplit, store.siteRate, store.siteFreq, store.siteLnL, 0, NumSites, store.useMask);
    return;
  }
  std::fputs("kovscan: loudness above 0 fits the test column only; the column results go to SiteL.test.out and "
             "SiteL.test.crypt, and SiteL.out and SiteL.crypt are left as they are\n",
             stderr);
  printsitecorr(store.siteSplit, store.siteRate, store.siteFreq, store.siteLnL, 0, NumSites, store.useMask,
                "SiteL.test.out", "SiteL.test.crypt");
}

// The single-column fits, or their results read back from SiteL.crypt;
// their work goes to stats.
void fit_columns(const Options& options, ControlValues& control, RunStore& store, PhaseStats_& stats) {
  const double started = ProcessCpuSeconds();
  if (control.runMode < 0) {
    ReadSiteLikes(store.useMask, store.siteFreq, store.siteLnL, store.siteRate, store.siteSplit, NumSites);
    CheckSiteLikes(store.root, store.useMask, store.siteFreqs, store.siteSplit, store.siteFreq, store.siteRate,
                   store.siteLnL);
    control.runMode = -control.runMode;
  } else {
    int status = SimpleModel2(store.root, store.useMask, store.siteFreqs, store.seqs, store.siteSplit,
                              control.testSite, store.siteFreq, &control.startRate, store.siteLnL, store.siteRate,
                              options.threads, &stats.evaluations);
    if (status != SITE_OK) stop_with_status(status);
    write_column_results(store);
    status = CalcLikeChange(store.root, nullptr, store.siteFreq, 2);
    if (status != SITE_OK) {
      std::fputs(SiteStatusMessage(status), stderr);
      stop_with_status(status);
    }
    progress("LikeChange Calculated.\n");
  }
  stats.seconds = ProcessCpuSeconds() - started;
  progress("Simple Model done.\n");
}

// A test hook, not for users: KOVSCAN_TEST_SIGNAL="scan N S" or
// "null N S" or "bootstrap N S" makes the run send itself signal S right after writing its
// N-th record of that phase, so that tests interrupt it at a chosen point.
TestSignal_ test_signal() {
  TestSignal_ test;
  const char* text = std::getenv("KOVSCAN_TEST_SIGNAL");
  char phase[16] = "";
  if (!text || std::sscanf(text, "%15s %lld %d", phase, &test.after, &test.signal) != 3) return TestSignal_();
  if (std::strcmp(phase, "scan") == 0) test.phase = TestSignal_::Phase::Scan;
  if (std::strcmp(phase, "null") == 0) test.phase = TestSignal_::Phase::Null;
  if (std::strcmp(phase, "bootstrap") == 0) test.phase = TestSignal_::Phase::Bootstrap;
  return test;
}

// The inputs the scan's results depend on, for the fingerprint kept beside
// corrs.out: the checksums of the files read and the command line's four
// values. The thread count changes no result; the pairs-table options are
// named by the checkpoint's header.
std::string run_inputs(const ControlValues& control, const Options& options, bool sitesReadBack) {
  std::string text;
  auto file = [&text](const char* what, const std::string& name) {
    uint64_t sum = 0;
    const bool read = FileChecksum(name.c_str(), sum);
    appendf(text, "%s %s %s\n", what, name.c_str(), read ? ChecksumText(sum).c_str() : "unreadable");
  };
  file("control", CONTROL_FILE);
  file("tree", control.treeName);
  file("alignment", control.alignmentName);
  file("scale", "splitdef");
  if (sitesReadBack) file("column fits", "SiteL.crypt");
  appendf(text, "arguments resmax %d seqprint %d showpdb %d loudness %d\n", options.resmax, options.seqprint,
          options.showpdb, loudness);
  return text;
}

// How the pair scan runs, from the options and the control file.
ScanSettings_ scan_settings(const Options_& longOptions, const Options& options, const ControlValues& control,
                            int argc, char** argv) {
  ScanSettings_ scan;
  scan.threads = options.threads;
  scan.stats = longOptions.stats;
  scan.resume = longOptions.resume;
  scan.resumeCommand = ResumeCommand(argc, argv);
  scan.table.enabled = longOptions.table;
  scan.table.refine = longOptions.refine;
  scan.table.bootstrap = longOptions.bootstrap;
  scan.table.bootstrapTop = longOptions.bootstrapTop;
  // The null is fitted as the table fits a real pair: refined.
  scan.table.nullPairs = longOptions.refine ? longOptions.nullPairs : 0;
  scan.table.seed = control.seed;
  scan.table.startRate = control.startRate;
  scan.testSignal = test_signal();
  scan.table.potts = longOptions.potts;
  scan.table.pottsSettings = longOptions.plm;
  scan.table.rank = longOptions.rank;
  return scan;
}

// True, after saying so, when --resume finds the run of these inputs and
// pairs-table options finished (run.finished vouches for its files): there is
// nothing to resume, and the run ends before it writes anything.
bool finished_already(const ScanSettings_& scan) {
  if (!scan.resume ||
      !FinishedRunIs(FingerprintHeader(scan.inputs), scan.table.enabled ? CheckpointHeader(scan.table) : ""))
    return false;
  std::fprintf(stderr,
               "kovscan: the run in this folder has finished (%s vouches for its result files and inputs): "
               "nothing to resume, and nothing was changed; run without --resume to run it again\n",
               FINISHED_NAME);
  return true;
}

}  // namespace

int RunKovscan(int argc, char** argv, ParallelContext& parallel) {
  if (!parallel.Leads()) quiet_process();
  Options_ longOptions;
  std::vector<std::string> positional = TakeOptions(argc, argv, longOptions);
  std::vector<char*> args{argv[0]};
  for (std::string& word : positional) args.push_back(word.data());
  args.push_back(nullptr);
  // Past a file-size limit a write then fails (and is reported) instead of
  // ending the process in the middle of a line.
  std::signal(SIGXFSZ, SIG_IGN);
  if (parallel.Leads()) lock_folder();
  // The banner's percent signs are part of its text.
  std::fputs("Kovalo version %I%: %E% %U%\n", stderr);
  Options options;
  options.threads = longOptions.threads > 0 ? longOptions.threads : HardwareThreads();
  DoCommands(static_cast<int>(args.size()) - 1, args.data(), &options.resmax, &options.seqprint, &options.showpdb,
             &loudness);
  RunStore store;
  ControlValues control;
  ReadControl(control, store.restrictions);
  srandom(static_cast<unsigned>(control.seed));
  ScanSettings_ scan = scan_settings(longOptions, options, control, argc, argv);
  scan.inputs = run_inputs(control, options, control.runMode < 0);
  if (finished_already(scan)) return 0;

  read_tree_and_alignment(control, store);
  prune_tree(store);
  write_tree(control, store);
  encode_columns(options, control, store);
  PhaseStats_ columnFits;
  fit_columns(options, control, store, columnFits);
  scan.parallel = &parallel;
  scan.resumeCommand = parallel.Launcher() + scan.resumeCommand;
  scan.columnFits = columnFits;
  GetPairwiseLikes(store.root, store.useMask, store.seqs, store.siteSplit, store.siteFreq, &control.startRate,
                   store.siteRate, store.siteLnL, store.restrictions, control.runMode, store.splitDef, scan);

  control.alignment.close();
  check_standard_output();
  return 0;
}
