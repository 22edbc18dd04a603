// What the scan's pieces share: the data the workers read, the pairs in
// scan order, and the fit of one pair into its record.
#pragma once

#include <string>
#include <vector>

#include "pairmodel/pairlike.h"
#include "propcorr/propcorr.h"
#include "scan/checkpoint.h"
#include "stats/pairtable.h"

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
};

// The kind 0 and kind 1 correlations of a pair and their numbers of terms.
void pair_correlations(const ScanInput_& in, const PairTask_& pair, ScanRecord_& record);

// Fits one pair into record (and its table row when in.table is set); its
// messages go to log, or straight to standard error when log is null.
// Returns the fit's status (0, or PAIR_EIGEN_FAILED).
int fit_pair(const ScanInput_& in, const PairTask_& pair, PairWork_& work, TableWork_* tableWork, ScanRecord_& record,
             std::string* log);

// The starting log likelihood of a pair (the Combo LnL of its line); leaves
// work prepared for the pair.
double starting_lnl(const ScanInput_& in, const PairTask_& pair, PairWork_& work);

// The pair likelihood at p, evaluated with work prepared for the pair;
// NaN when it cannot be evaluated.
double pair_lnl_at(const ScanInput_& in, PairWork_& work, const PairParams_& p);

// The corrs.out line of a record, and the messages its fit wrote on
// standard error.
std::string corrs_line_of(const ScanRecord_& record);
std::string fit_log_of(const ScanRecord_& record);
