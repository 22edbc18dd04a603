// A run store for the alignment tests: the sequence and name tables at their
// full size, fresh globals, and tree nodes that are released afterwards.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "base/limits.h"
#include "base/noise.h"
#include "alignment/alignstate.h"
#include "tree/treenode.h"

class AlignmentStore : public testing::Test {
 protected:
  void SetUp() override {
    seqs = cmat(MAXSEQS, MAXSITES);
    names = cmat(MAXSEQS, MAXNAME);
    NumSeqs = 0;
    NumSites = 0;
    std::fill(SeqsInTree, SeqsInTree + MAXSITES, 0);
    NodeList = nullptr;
    NumNodes = 0;
    loudness = 0;
  }

  void TearDown() override {
    ClearNodeList();
    freecmat(seqs, MAXSEQS, MAXSITES);
    freecmat(names, MAXSEQS, MAXNAME);
    loudness = 0;
  }

  // Puts rows (each ending with '*') into the store as sequences "s0",
  // "s1", ...; inTree[i] says whether sequence i is marked in SeqsInTree
  // (all are when inTree is empty).
  void set_alignment(const std::vector<std::string>& rows, const std::vector<int>& inTree = {}) {
    for (size_t i = 0; i < rows.size(); ++i) {
      std::memcpy(seqs[i], rows[i].data(), rows[i].size());
      std::snprintf(names[i], MAXNAME + 1, "s%zu", i);
      SeqsInTree[i] = inTree.empty() ? 1 : inTree[i];
    }
    NumSeqs = static_cast<int>(rows.size());
  }

  // Appends a node named name to the node list; the node is released by
  // TearDown.
  TreeNode_* add_node(const std::string& name, char* seq = nullptr) {
    TreeNode_* node = MakeTNode();
    std::strncpy(node->name, name.c_str(), TREE_NAME_SIZE - 1);
    node->seq = seq;
    AddNodeList(node, node->id);
    return node;
  }

  std::string row(int i) const {
    const char* star = static_cast<const char*>(std::memchr(seqs[i], '*', MAXSITES + 1));
    return star ? std::string(seqs[i], star - seqs[i] + 1) : std::string(seqs[i], MAXSITES + 1);
  }

  char** seqs = nullptr;
  char** names = nullptr;
};
