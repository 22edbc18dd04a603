// A random unrooted binary tree built straight into the fast kernels' node
// order (children before parents, a three-way start node last), for the
// kernels' tests and benchmark.
#pragma once

#include <random>

#include "stats/fastlike.h"

namespace testutil {

class RandomFastTree {
 public:
  // Branch lengths from a gamma distribution of shape 0.8 and the given
  // mean (protein family trees have many short branches and a few long ones).
  RandomFastTree(std::mt19937_64& rng, double meanLength) : rng_(rng), length_(0.8, meanLength / 0.8) {}

  void build(FastTree_& tree, int tips) {
    tree = FastTree_{};
    tree_ = &tree;
    nextTip_ = 0;
    const int third = tips / 3;
    const int kids[3] = {subtree(third), subtree(third), subtree(tips - 2 * third)};
    tree.nodes.push_back({-1, -1, 0.0});
    for (int k : kids) tree.nodes[static_cast<size_t>(k)].parent = static_cast<int>(tree.nodes.size()) - 1;
    tree.tipSeqs.assign(static_cast<size_t>(tips), nullptr);
    tree.partial.assign(tree.nodes.size() * 4, 0.0);
    tree.scale.assign(tree.nodes.size(), 0);
  }

 private:
  int subtree(int tips) {
    if (tips == 1) {
      tree_->nodes.push_back({-1, nextTip_++, length_(rng_)});
      return static_cast<int>(tree_->nodes.size()) - 1;
    }
    const int left = std::uniform_int_distribution<int>(1, tips - 1)(rng_);
    const int a = subtree(left), b = subtree(tips - left);
    tree_->nodes.push_back({-1, -1, length_(rng_)});
    const int self = static_cast<int>(tree_->nodes.size()) - 1;
    tree_->nodes[static_cast<size_t>(a)].parent = tree_->nodes[static_cast<size_t>(b)].parent = self;
    return self;
  }

  std::mt19937_64& rng_;
  std::gamma_distribution<double> length_;
  FastTree_* tree_ = nullptr;
  int nextTip_ = 0;
};

}  // namespace testutil
