// Pruning the tree to the sequences present and unrooting it.
//
// The driver calls, in order: start = ChooseStart(start); TreeWSeqs(start,
// none); start = TreeTrim(start, none, start); start = RemRoot(start).
// Afterwards the start node S and its partner P face each other through up
// (the central branch), every other node's up points one step toward S, every
// internal node other than S has three neighbours and every tip a sequence.
// Joined branches get the sum of the two lengths, read with getdist.
#pragma once

#include "tree/treenode.h"

// A start node that is a tip without a sequence would be removed from under
// the walk; start from its neighbour instead.
TreeNode_* ChooseStart(TreeNode_* start);

// Removes every tip that has no sequence.
void TreeWSeqs(TreeNode_* node, TreeNode_* from);

// Removes internal nodes left with fewer than three neighbours, joining
// branches; returns what takes node's place in from's link (none when the
// node disappears). keep is never removed.
TreeNode_* TreeTrim(TreeNode_* node, TreeNode_* from, TreeNode_* keep);

// Rearranges a start node with fewer than three neighbours; returns the new
// start node, or none (after "It is an empty tree\n") for an empty tree. The
// start node returned is a tip only in a tree of fewer than three tips.
TreeNode_* RemRoot(TreeNode_* start);

// The whole sequence above, without the driver's progress lines: returns the
// start node of the working tree, or none for an empty tree.
TreeNode_* PruneTree(TreeNode_* start);

// Number of tips with a sequence reachable from node away from from.
int CountSeqTips(TreeNode_* node, TreeNode_* from);

// Stops the run with status 1, naming source and the branch, when a branch of
// the working tree (after pruning) has no length: the likelihoods need every
// one. A tip's branch is named by the tip, an inner branch by the tips of the
// smaller side.
void RequireBranchLengths(TreeNode_* start, const char* source);
