// The derivation of the pairs table's values from the records, in scan
// order, once the scan, the null and the bootstrap are done.
#pragma once

#include <vector>

#include "stats/nulltail.h"
#include "table/pairtable.h"
#include "table/record.h"
#include "table/refinement.h"

// What the table derives from the records, one entry per record: DeltaLnL
// (refined, or the climb's), the test's p-value and q-value and the three
// corrected scores. deltaApc is filled only when
// deltaApcValid: runMode 2 fits every pair of the scan's columns, the only
// scan that gives each column's mean. seqs and the tree's sequences give the
// mutual information; pottsSeconds receives the processor seconds of the
// Potts model's fit.
// With a null model (one with strata), pNull holds each pair's p-value by
// it and q the Benjamini-Hochberg q-values of those; otherwise pNull is NaN
// throughout and q comes from the chi-squared p-values.
struct PairTableValues_ {
  std::vector<double> delta, p, q, pNull, deltaApc, miApc, plmApc;
  bool deltaApcValid = false;
};
PairTableValues_ DerivePairTable(const std::vector<PairRecord_>& records, const TableColumns_& columns, char** seqs,
                                 int numSeqs, const int* inTree, int runMode, const PairTableSettings_& settings,
                                 const NullModel_& null, double& pottsSeconds);
