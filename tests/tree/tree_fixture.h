// Reading small trees from text and attaching stand-in sequences, for the
// tree tests.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/noise.h"
#include "support/testutil.h"
#include "tree/newick.h"
#include "tree/prune.h"
#include "tree/treenode.h"

class TreeTest : public testing::Test {
 protected:
  void SetUp() override {
    ClearNodeList();
    NumNodes = 0;
    loudness = 0;
  }
  void TearDown() override { ClearNodeList(); }

  // Reads text as a tree file; returns GetTree's start node.
  TreeNode_* Read(const std::string& text) {
    FILE* stream = testutil::text_stream(text);
    TreeNode_* start = GetTree(stream, "test.tree");
    std::fclose(stream);
    return start;
  }

  // Gives every tip whose name is not in absent a stand-in sequence row.
  void Attach(const std::set<std::string>& absent = {}) {
    for (TreeNode_* node = NodeList; node; node = node->next)
      if (node->name[0] != '\0' && !absent.count(node->name)) node->seq = sequence_;
  }

  TreeNode_* Find(const std::string& name) {
    for (TreeNode_* node = NodeList; node; node = node->next)
      if (name == node->name) return node;
    return nullptr;
  }

  // The internal node whose children are the tips named a and b.
  TreeNode_* Parent(const std::string& a, const std::string& b) {
    for (TreeNode_* node = NodeList; node; node = node->next)
      if (node->left && node->right && name_of(node->left) == a && name_of(node->right) == b) return node;
    return nullptr;
  }

 private:
  static std::string name_of(const TreeNode_* node) { return node->name; }
  char sequence_[4] = "AC*";
};
