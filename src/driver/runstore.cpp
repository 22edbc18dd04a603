/*
 * Ties the run's shared arrays to the life of one object: MakeDynamic fills most of them here, and
 * the destructor releases these together with the tree's nodes.
 */
#include "driver/runstore.h"

#include "base/alloc.h"
#include "base/limits.h"
#include "driver/store.h"

RunStore::RunStore() {
  MakeDynamic(&seqs, &seqNames, &twoResMask, &siteSplit, &siteFreqs, &siteFreq, &siteLnL, &siteRate,
              &restrictions);
}

RunStore::~RunStore() {
  ClearNodeList();
  freecmat(seqs, MAXSEQS, MAXSITES);
  freecmat(seqNames, MAXSEQS, MAXNAME);
  freeivec(twoResMask);
  freeimat(siteSplit, MAXSITES, NUMRES);
  freedmat(siteFreqs, MAXSITES, NUMRES);
  freedmat(siteFreq, MAXSITES, 2);
  freedvec(siteLnL);
  freedvec(siteRate);
  freeivec(restrictions);
  // Set by later stages, not by MakeDynamic; null until then.
  freedvec(splitDef);
  freeivec(useMask);
}
