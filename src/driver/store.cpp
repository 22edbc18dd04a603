#include "driver/store.h"

#include <algorithm>
#include <cstdio>

#include "driver/alloc.h"
#include "driver/globals.h"

int frombase(char c) {
  for (int i = 0; i < NUMRES; ++i)
    if (AA_List[i] == c) return i;
  return NUMRES;
}

int Get_Index(char c) {
  int index = frombase(c);
  if (index < NUMRES) return index;
  std::fprintf(stderr, "Bad Residue: %c| ", c);
  return -1;
}

int power(int a, int b) {
  if (b <= 0) return 1;
  return a * power(a, std::min(b - 1, 15));
}

void MakeDynamic(char*** seqs, char*** seqNames, int** twoResMask, int*** siteSplit,
                 double*** siteFreqs, double*** siteFreq, double** siteLnL, double** siteRate,
                 int** restrictions) {
  *seqs = cmat(MAXSEQS, MAXSITES);
  *seqNames = cmat(MAXSEQS, MAXNAME);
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
