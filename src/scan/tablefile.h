// pairs.tsv and the summary of its best pairs on standard error, written
// after the scan from the records in scan order. The table layer
// computes the table's values; the files and streams are the scan's, as
// corrs.out is.
#pragma once

#include <cstdio>
#include <vector>

#include "table/derive.h"
#include "table/nullpairs.h"

// After the scan: fits the run-level null (when on; nullRecords holds the
// null pairs kept from a checkpoint and receives the rest), bootstraps the
// best pairs (when asked, with the margin the null measured), writes
// pairs.tsv under a temporary name then renames it, and writes the summary
// to summary. seqs and the tree's sequences give the mutual information;
// runMode decides whether DeltaLnL can be corrected (only when every pair
// of the scan's columns was fitted). Returns the work done.
TableStats_ FinishPairTable(std::vector<PairRecord_>& records, std::vector<NullRecord_>& nullRecords,
                            const TableColumns_& columns, const NullDesign_& design, char** seqs, int numSeqs,
                            const int* inTree, int runMode, const int* restrictions,
                            const PairTableSettings_& settings, FILE* summary);
