// The unit of pair work that threads, processes and tests share: the data
// the workers read (built once from the run's arrays), the pairs in scan
// order, and the fit of one pair into its outcome: its record (from which
// its corrs.out line and its checkpoint record are written), its messages
// and its status.
#pragma once

#include <string>
#include <vector>

#include "pairmodel/pairlike.h"
#include "propcorr/propcorr.h"
#include "scan/checkpoint.h"
#include "table/nullpairs.h"
#include "table/pairtable.h"

struct TreeNode_;

struct PairTask_ {
  int i;
  int j;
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
  const TableColumns_* table = nullptr;  // the table's columns, when the run writes pairs.tsv
  const NullDesign_* null = nullptr;     // and the design of its run-level null
};

// The scan's data for the columns of useMask: the run's arrays, and the
// per-column averages of the correlation kinds, computed here once.
ScanInput_ MakeScanInput(TreeNode_* root, const int* useMask, char** seqs, int** siteSplit, double** siteFreq,
                         double* siteRate, const int* restrictions, const double* splitDef);

// The pairs to fit, in scan order (see GetPairwiseLikes for the rules). The
// random draws of modes 4 and above are made here, in the order of the
// pairs, so the list is made once, on one thread.
std::vector<PairTask_> ListPairs(const ScanInput_& in, const int* useMask, int runMode);

// What the fit of one pair leaves for the writer: the pair's record, its
// standard-error text, whether its fit could be made, and the likelihood
// evaluations of its climb and of its refinement, for the run's statistics
// wherever it was fitted.
struct PairOutcome_ {
  ScanRecord_ record;
  std::string log;
  int status = 0;
  long long evaluations = 0;
  long long refinementEvaluations = 0;
};

// A worker's scratch: the pair's evaluation and the table's refinement.
struct PairScratch_ {
  PairWork_ pair;
  TableWork_ table;
};
void MakePairScratch(PairScratch_& scratch, const ScanInput_& in);

// Fits one pair into outcome; with direct its messages go straight to
// standard error instead of outcome.log.
void FitPairTask(const ScanInput_& in, const PairTask_& pair, PairScratch_& scratch, PairOutcome_& outcome,
                 bool direct);

// A task as text for another process, and back.
std::string PairTaskText(const PairTask_& pair);
PairTask_ PairTaskOfText(const std::string& text);

// An outcome as text for another process (every number exact, as the
// checkpoint keeps it; refine as the run's table), and read back. A
// failed fit carries its status and messages only.
std::string OutcomeText(const PairOutcome_& outcome, bool refine);
void ReadOutcome(const std::string& text, bool refine, PairOutcome_& outcome);

// The kind 0 and kind 1 correlations of a pair and their numbers of terms.
void PairCorrelations(const ScanInput_& in, const PairTask_& pair, ScanRecord_& record);

// Fits one pair into record (and its table row when in.table is set); its
// messages go to log, or straight to standard error when log is null.
// Returns the fit's status (0, or PAIR_EIGEN_FAILED).
int FitPairRecord(const ScanInput_& in, const PairTask_& pair, PairWork_& work, TableWork_* tableWork,
                  ScanRecord_& record, std::string* log);

// The starting log likelihood of a pair (the Combo LnL of its line); leaves
// work prepared for the pair.
double StartingLnl(const ScanInput_& in, const PairTask_& pair, PairWork_& work);

// The pair likelihood at p, evaluated with work prepared for the pair;
// NaN when it cannot be evaluated.
double PairLnlAt(const ScanInput_& in, PairWork_& work, const PairParams_& p);

// The corrs.out line of a record, and the messages its fit wrote on
// standard error.
std::string CorrsLineOf(const ScanRecord_& record);
std::string FitLogOf(const ScanRecord_& record);
