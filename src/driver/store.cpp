/*
 * Allocates the run's arrays at the fixed limits, whatever the input's size, and hands them to the
 * caller, who must release them with the same dimensions.
 */
#include "driver/store.h"

#include <algorithm>
#include <cstdio>

#include "base/alloc.h"
#include "alignment/alignstate.h"
#include "base/limits.h"

void MakeDynamic(char*** seqs, char*** seqNames, int** twoResMask, int*** siteSplit,
                 double*** siteFreqs, double*** siteFreq, double** siteLnL, double** siteRate,
                 int** restrictions) {
  *seqs = cmat(MAXSEQS, MAXSITES);
  *seqNames = cmat(MAXSEQS, MAXNAME);
  // A global rather than part of the store, so it needs its own reset.
  std::fill(SeqsInTree, SeqsInTree + MAXSITES, 0);
  *twoResMask = ivec(MAXSITES);
  (*twoResMask)[0] = -1;
  *siteSplit = imat(MAXSITES, NUMRES);
  *siteFreqs = dmat(MAXSITES, NUMRES);
  *siteFreq = dmat(MAXSITES, 2);
  *siteLnL = dvec(MAXSITES);
  *siteRate = dvec(MAXSITES);
  *restrictions = ivec(4);
}
