// The pair scan: walks the column pairs chosen by the run mode, fits a pair
// model to each from the two single-column fits and writes one line per
// fitted pair to corrs.out in the working folder.
#pragma once

#include <cstdio>

#include "pairmodel/pairmodel.h"

struct TreeNode_;

// Name of the scan's result file.
constexpr const char* CORRS_NAME = "corrs.out";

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
// stops the run with status 1 and a message naming it, before any fit.
double GetPairwiseLikes(TreeNode_* root, int* useMask, char** seqs, int** siteSplit, double** siteFreq,
                        double* startRate, double* siteRate, double* siteLnL, int* restrictions, int runMode,
                        double* splitDef);

// Writes one corrs.out line for columns i and j and flushes stream:
// the fixed fields (a, b, c, d and distance are placeholders the scan sets
// to 0), the kind 0 and kind 1 correlations with their term counts,
// DeltaLnL, Combo LnL and New LnL, then, when delta > 0, the model's
// frequencies and rates. r2 and count2 are accepted and not written.
void printcorrs(FILE* stream, int i, int j, int a, int b, int c, int d, double distance, double r0, int count0,
                double r1, int count1, double r2, int count2, double delta, double combo, double fitted,
                const Model_* model);

// The short alternative line: "%d-%d  fstP %d %d; secP %d %d; Distance %lf;
// DeltaLnL %f; Combo LnL %lf; New LnL %lf\n", flushed; model is not used.
void printcorrs2(FILE* stream, int i, int j, int a, int b, int c, int d, double distance, double delta,
                 double combo, double fitted, const Model_* model);
