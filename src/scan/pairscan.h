// The pair scan: walks the column pairs chosen by the run mode, fits a pair
// model to each from the two single-column fits and writes one line per
// fitted pair to corrs.out in the working folder.
//
// The driver's thread walks the pairs in scan order, applies the masks, the
// run mode's random draws and the correlation filter, and lists the pairs to
// fit; workers fit them, each with its own scratch; the driver's thread
// writes corrs.out and standard error in scan order, each line flushed as
// soon as every earlier line is written. The outputs are the same bytes for
// any number of threads. The fits are handed out through the settings'
// ParallelContext, which may run them on other processes of a job; such a
// process calls GetPairwiseLikes too, fits what it is handed and writes
// nothing.
#pragma once

#include <cstdio>
#include <string>

#include "base/parallel.h"
#include "pairmodel/pairmodel.h"
#include "runfiles/corrsout.h"
#include "scan/scaninput.h"
#include "table/pairtable.h"

struct TreeNode_;

// A signal the run sends itself after a number of records, so that tests
// can interrupt it at a chosen point.
struct TestSignal_ {
  enum class Phase { None, Scan, Null, Bootstrap };
  Phase phase = Phase::None;
  long long after = 0;  // records written in that phase
  int signal = 0;
};

// How the scan runs. threads and stats change nothing of what the scan
// writes; table decides pairs.tsv and its summary, never corrs.out.
struct ScanSettings_ {
  int threads = 1;            // workers of each process (loudness above 0 always runs on one)
  ParallelContext* parallel = &SingleProcess();  // the processes that share the pairs and the bootstrap
  bool stats = false;         // write the scan statistics line and the phase statistics at the end
  PhaseStats_ columnFits;     // the single-column fits before the scan, for the phase statistics
  bool resume = false;        // go on after the complete lines of corrs.out and the checkpoint
  std::string resumeCommand;  // the command that resumes this run, for the interrupt message
  PairTableSettings_ table;   // pairs.tsv and its summary (refinement, bootstrap)
  TestSignal_ testSignal;
  // The inputs the results depend on, one line each ("what value..."), for
  // the fingerprint kept beside corrs.out (fingerprint.h).
  std::string inputs;
};

// The design of the run-level null for runMode: which pairs the mode makes
// and, when it keeps only pairs of correlated property, each column's
// property values by state.
NullDesign_ MakeNullDesign(const ScanInput_& in, const TableColumns_& columns, int runMode);

// Last partner column of column i in the scan for runMode (0 or more):
// NumSites for modes 0, 2, 4 and above, min(i + 5, NumSites) for modes 1
// and 3. The mask's end marker at NumSites is never a partner.
int PairPartnerLast(int i, int runMode);

// The scan. For i < j, both in useMask, j up to PairPartnerLast(i): a pair
// is skipped when either column's fitted state-1 frequency (siteFreq[c][0])
// is exactly 0.0 or 1.0; from mode 4 on, unless random() / 2147483647.0 <
// 0.05; in modes 0, 1 and 5 and above, unless the property correlation of
// kind 0 exceeds 0.2 in magnitude. Each remaining pair is fitted from
// makepairmodel of its columns and written with printcorrs, flushed; at
// loudness above 0 one character is then read from standard input (end of
// input does not wait). Progress goes to standard error. startRate and
// siteLnL are not read. Returns 0.0. A corrs.out that cannot be created
// stops the run with status 1 and a message naming it, before any fit; a
// pair whose rate matrix cannot be decomposed stops it with status 1 after
// every earlier pair's line is written. An earlier corrs.out is kept as it
// is until the first new line is ready; every write is checked.
// With the table, each pair's record goes to the checkpoint (checkpoint.h)
// before its line, and the checkpoint is removed once pairs.tsv is written.
// The fingerprint file (fingerprint.h) is started before corrs.out is
// emptied, and each line's checksum follows the line.
// With settings.resume the complete lines of corrs.out and records of the
// checkpoint are kept when they are what this run computes (resume.h), and
// only the rest is computed; otherwise the run stops with status 1 and both
// files untouched. SIGINT and SIGTERM end the scan or the bootstrap between
// two lines with a message on how to resume.
double GetPairwiseLikes(TreeNode_* root, int* useMask, char** seqs, int** siteSplit, double** siteFreq,
                        double* startRate, double* siteRate, double* siteLnL, int* restrictions, int runMode,
                        double* splitDef, const ScanSettings_& settings = ScanSettings_());

// The corrs.out line of columns i and j: the fixed fields (a, b, c, d and
// distance are placeholders the scan sets to 0), the kind 0 and kind 1
// correlations with their term counts, DeltaLnL, Combo LnL and New LnL,
// then, when delta > 0, the model's frequencies and rates (model may be null
// when delta is not above 0).
std::string CorrsLine(int i, int j, int a, int b, int c, int d, double distance, double r0, int count0, double r1,
                      int count1, double delta, double combo, double fitted, const Model_* model);

// Writes CorrsLine to stream and flushes it. r2 and count2 are accepted and
// not written.
void printcorrs(FILE* stream, int i, int j, int a, int b, int c, int d, double distance, double r0, int count0,
                double r1, int count1, double r2, int count2, double delta, double combo, double fitted,
                const Model_* model);

// The short alternative line: "%d-%d  fstP %d %d; secP %d %d; Distance %lf;
// DeltaLnL %f; Combo LnL %lf; New LnL %lf\n", flushed; model is not used.
void printcorrs2(FILE* stream, int i, int j, int a, int b, int c, int d, double distance, double delta,
                 double combo, double fitted, const Model_* model);
