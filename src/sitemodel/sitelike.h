// Likelihood of one alignment column on the tree by the pruning recursion,
// the outside pass that completes every node's partial likelihoods, and the
// per-column report of both.
//
// A node's likeLeft[c], likeRight[c] and likeUp[c] hold, for column c, the
// partial likelihood vectors through each of its sides: entry i is the
// probability of the observed states beyond that side, including the branch
// to the neighbour on that side, given state i + 1 at the node. GetLike fills
// the sides pointing away from the start node; OutsideLikes fills the side
// pointing toward it. At a tip both likeLeft and likeRight hold the tip's own
// observation vector.
#pragma once

#include <cstdio>

struct TreeNode_;

// Pruning pass over the part of the tree reached from node away from from
// (null at the top call, node then being the start node). Writes the
// partial likelihood of that part, n entries, into out: at the top call the
// combined vector of node's sides; below it that vector carried across the
// branch between from and node. On the way it writes row column of every
// side table pointing away from the start node. A tip never recurses; a
// punctuation character (missing data) and a letter without a state in split
// count as all ones. Needs AddModelA and SiteModelA for the column; n is 1 or
// SITE_STATES. Allocates nothing. Returns SITE_OK, SITE_BAD_STATES for
// another n, or SITE_BROKEN_LINK for a link that is neither node's up nor the
// up of from. A null node leaves out untouched.
int GetLike(TreeNode_* node, const int* split, int column, int n, TreeNode_* from, double* out);

// Natural logarithm of the likelihood of column: the start node's combined
// vector weighted by the frequency pair freq. No scaling against underflow
// (a likelihood of 0 gives minus infinity). Allocates nothing. A failure of
// GetLike gives NaN and its status in *status, when status is given.
double CalcLike(TreeNode_* node, const double* freq, const int* split, int column, int n,
                int* status = nullptr);

// Outside pass after GetLike for column: starting at node (the start node,
// from null), stores in every other node the partial likelihood of the rest
// of the tree through the side that leads toward from, given the node's own
// state, including the branch between them. outside is only printed at the
// top call; the vectors handed down are products of the start node's other
// side rows, without state frequencies. With trace set and loudness above 1
// each visit is listed on standard error. Allocates nothing. Returns a status
// as GetLike does.
int OutsideLikes(TreeNode_* node, const double* outside, int column, int n, TreeNode_* from,
                 bool trace);

// GetLike followed by OutsideLikes for column: afterwards every side row of
// every node holds the partial likelihood of the tree beyond it for the
// column's current matrices. Returns the log likelihood, as CalcLike; a
// failure's status goes to *status, when status is given.
double FillSiteTables(TreeNode_* root, const double* freq, const int* split, int column, int n,
                      int* status = nullptr);

// Per-column report on stream: the residue header (from null only, at every
// loudness), then at loudness above 1 every node's branch matrix, tip residue
// and stored side rows, walking from node away from from.
void PrintLikes(FILE* stream, TreeNode_* node, const double* residueFreq, const int* split, int n,
                int column, TreeNode_* from);
