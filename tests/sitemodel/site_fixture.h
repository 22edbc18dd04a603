// A run store and a small tree for the single-column likelihood tests, with a
// plain reference pruning recursion to check the fast one against.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "base/limits.h"
#include "base/alphabet.h"
#include "base/noise.h"
#include "alignment/alignstate.h"
#include "driver/runstore.h"
#include "sitemodel/sitemodel.h"
#include "support/scoped.h"
#include "support/testutil.h"
#include "tree/newick.h"
#include "tree/prune.h"
#include "tree/treenode.h"

// Every node reachable from node away from from, in traversal order.
inline void collect_nodes(TreeNode_* node, TreeNode_* from, std::vector<TreeNode_*>* out) {
  if (!node) return;
  out->push_back(node);
  for (TreeNode_* link : {node->left, node->right, node->up})
    if (link && link != from) collect_nodes(link, node, out);
}

class SiteTest : public testing::Test {
 protected:
  void SetUp() override {
    ClearNodeList();
    NumNodes = 0;
    NumSites = 0;
    NumSeqs = 0;
    loudness = 0;
    store = std::make_unique<RunStore>();
    store->useMask = ivec(MAXSITES);
    seqs = store->seqs;
    siteSplit = store->siteSplit;
    siteFreqs = store->siteFreqs;
    siteFreq = store->siteFreq;
    siteLnL = store->siteLnL;
    siteRate = store->siteRate;
    useMask = store->useMask;
    for (int c = 0; c <= MAXSITES; ++c) {
      std::fill(siteSplit[c], siteSplit[c] + NUMRES + 1, 0);
      std::fill(siteFreqs[c], siteFreqs[c] + NUMRES + 1, 0.0);
      siteFreq[c][0] = siteFreq[c][1] = 0.0;
      siteLnL[c] = siteRate[c] = 0.0;
      useMask[c] = 0;
    }
    useMask[0] = -1;
  }

  // The store releases its arrays and every tree node.
  void TearDown() override {
    store.reset();
    loudness = 0;
  }

  // Reads newick, gives each tip named in rows its row (characters of the
  // columns, without the closing '*'), prunes the tree as the driver does and
  // returns the start node. Sets NumSeqs and NumSites; every column is in the
  // mask, its residue frequencies are counted from the rows and its split
  // puts the letters of stateOne in state 1 and all others in state 2.
  TreeNode_* Build(const std::string& newick, const std::map<std::string, std::string>& rows,
                   const std::string& stateOne = "GAVLIMFPC") {
    FILE* stream = testutil::text_stream(newick);
    TreeNode_* start = GetTree(stream, "test.tree");
    std::fclose(stream);
    int i = 0;
    for (const auto& [name, row] : rows) {
      std::memcpy(seqs[i], row.data(), row.size());
      seqs[i][row.size()] = '*';
      for (TreeNode_* node = NodeList; node; node = node->next)
        if (name == node->name) node->seq = seqs[i];
      ++i;
    }
    NumSeqs = i;
    NumSites = static_cast<int>(rows.begin()->second.size());
    for (int c = 0; c < NumSites; ++c) {
      useMask[c] = 1;
      for (const auto& [name, row] : rows) {
        const char* at = std::strchr(AA_List, row[c]);
        if (!at || row[c] == '\0') continue;
        int r = static_cast<int>(at - AA_List);
        siteFreqs[c][r] += 1.0 / NumSeqs;
        siteSplit[c][r] = stateOne.find(row[c]) != std::string::npos ? 1 : 2;
      }
    }
    useMask[NumSites] = -1;
    return PruneTree(start);
  }

  std::unique_ptr<RunStore> store;
  // The store's arrays, under the names the tests use.
  char** seqs = nullptr;
  int** siteSplit = nullptr;
  double** siteFreqs = nullptr;
  double** siteFreq = nullptr;
  double* siteLnL = nullptr;
  double* siteRate = nullptr;
  int* useMask = nullptr;
};

// The pruning recursion in its plainest form: every vector newly made, the
// branch matrix of two adjacent nodes taken from whichever has the other as
// up, and no direction assumed, so that it computes the partial likelihood
// beyond y seen from its neighbour x (including the branch x-y) anywhere in
// the tree. With x null, y's combined vector without any branch.
namespace refsite {

inline std::vector<double> observation(const TreeNode_* tip, const int* split, int c) {
  char ch = tip->seq[c];
  const char* at = std::strchr(AA_List, ch);
  int state = (at && ch) ? split[at - AA_List] : 0;
  if (std::ispunct(static_cast<unsigned char>(ch)) || state < 1 || state > 2) return {1.0, 1.0};
  std::vector<double> v = {0.0, 0.0};
  v[state - 1] = 1.0;
  return v;
}

inline std::vector<double> partial(TreeNode_* y, TreeNode_* x, const int* split, int c) {
  std::vector<double> v = {1.0, 1.0};
  if (y->seq) {
    v = observation(y, split, c);
  } else {
    for (TreeNode_* z : {y->left, y->right, y->up}) {
      if (!z || z == x) continue;
      std::vector<double> side = partial(z, y, split, c);
      for (int k = 0; k < 2; ++k) v[k] *= side[k];
    }
  }
  if (!x) return v;
  const NodeMatrix_& M = x->up == y ? x->siteP[c] : y->siteP[c];
  std::vector<double> w(2);
  for (int i = 0; i < 2; ++i) {
    double sum = 0.0;
    for (int j = 0; j < 2; ++j) sum += M[i][j] * v[j];
    w[i] = sum;
  }
  return w;
}

inline double lnlike(TreeNode_* start, const double* freq, const int* split, int c) {
  std::vector<double> v = partial(start, nullptr, split, c);
  double L = 0.0;
  for (int k = 0; k < 2; ++k) L += v[k] * freq[k];
  return std::log(L);
}

}  // namespace refsite

using testutil::InFolder;
