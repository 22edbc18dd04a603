// Loads the bundled example (examples/) as the run does up to the two-state
// split of its columns, for tests and benchmarks of the single-column fit.
// Header only, so that the benchmark can use it too.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "alignment/masks.h"
#include "alignment/pir.h"
#include "alignment/split.h"
#include "base/alloc.h"
#include "driver/runstore.h"
#include "base/limits.h"
#include "alignment/alignstate.h"
#include "sitemodel/sitefit.h"
#include "tree/newick.h"
#include "tree/prune.h"
#include "tree/treenode.h"

// The run store of the example and its pruned tree; the store's destructor
// releases the arrays and every tree node.
struct ExampleRun : RunStore {
  ExampleRun() {
    ClearNodeList();
    NumNodes = 0;
  }

  // Reads tree.txt, alignment.pir and splitdef of folder, prunes the tree and
  // splits the columns of the mask in use. Traces of the readers go to
  // standard error. Returns false when a file is missing.
  bool Load(const std::filesystem::path& folder) {
    FILE* tree = std::fopen((folder / "tree.txt").c_str(), "r");
    FILE* property = std::fopen((folder / "splitdef").c_str(), "r");
    std::ifstream alignment(folder / "alignment.pir");
    if (!tree || !property || !alignment) {
      if (tree) std::fclose(tree);
      if (property) std::fclose(property);
      return false;
    }
    root = GetTree(tree, "tree.txt");
    std::fclose(tree);
    if (Read_PIR(alignment, seqs, seqNames, "alignment.pir") != 0) return false;
    CompTreeSeqNames(stderr, seqs, seqNames, NumSeqs);
    root = PruneTree(root);
    GetFreqs(siteFreqs, seqs);
    splitDef = dvec(NUMRES);
    Read_AA_Vec(property, splitDef, "splitdef");
    std::fclose(property);
    GetMask2(&useMask, splitDef, seqs);
    GetSplit2(siteSplit, splitDef, seqs, useMask);
    return root != nullptr;
  }

  // The single-column stage as the run calls it.
  void Fit(double startRate) {
    SimpleModel2(root, useMask, siteFreqs, seqs, siteSplit, 0, siteFreq, &startRate, siteLnL,
                 siteRate);
  }
};
