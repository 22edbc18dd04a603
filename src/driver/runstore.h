// The run store: the arrays every stage of a run shares, allocated at full
// size once and released together.
#pragma once

#include "tree/treenode.h"

struct RunStore {
  char** seqs = nullptr;
  char** seqNames = nullptr;
  int* twoResMask = nullptr;
  int** siteSplit = nullptr;
  double** siteFreqs = nullptr;
  double** siteFreq = nullptr;
  double* siteLnL = nullptr;
  double* siteRate = nullptr;
  int* restrictions = nullptr;
  double* splitDef = nullptr;  // the property vector, once read
  int* useMask = nullptr;      // the mask in use, once built
  TreeNode_* root = nullptr;   // start node of the pruned tree

  // Allocates the arrays with MakeDynamic.
  RunStore();
  // Releases the arrays and every node of the tree.
  ~RunStore();
  RunStore(const RunStore&) = delete;
  RunStore& operator=(const RunStore&) = delete;
};
