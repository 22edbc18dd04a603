// Likelihood change on every branch and the branch colouring built on it.
//
// Each node X stands for the branch between X and X.up (at the start node the
// central branch, at its partner the same branch from the other end). For
// every column the column's likelihood splits into the part in which the two
// ends of that branch are in different states (change) and the part in which
// they are in the same state (no change); the node keeps the logarithms of
// both in lnLChange and lnLNoChange. The colourings turn the difference
// lnLChange - lnLNoChange of one column into the branch colour index color.
#pragma once

struct TreeNode_;

// Fills lnLChange[c] and lnLNoChange[c] for columns 0 to NumSites - 1 of every
// node reachable from node (the start node, from null), from the node's
// branch matrices and side rows and the frequency rows freq[c] of count
// states (1 or 2). The start node's two vectors are replaced by fresh ones;
// every other node uses those AddModelA gave it. The rows must describe the
// column's model on both sides of every branch (as SimpleModel2 leaves them);
// then for every node and fitted column log(exp(change) + exp(no change)) is
// the column's log likelihood. Nodes without tables are skipped. At loudness above 1 lists
// columns whose change part is the larger on standard output. Returns
// SITE_OK, or SITE_BAD_STATES for another count (nothing is computed).
int CalcLikeChange(TreeNode_* node, TreeNode_* from, double** freq, int count);

// Colours every branch reached from node for column site with ColorLC.
void LikeChangeColor(TreeNode_* node, int site);

// Fixed-scale colouring of column site: difference d gives step b = 9 beyond
// +-10, else |d| / 10 * 9 cut toward zero; color = 4 - b for d < 0, else
// 3 b + 6, then raised to 0 and capped at 20 (above 24). Lists every node on
// standard error.
void ColorLC(TreeNode_* node, TreeNode_* from, int site);

// Colouring of column site scaled to differences from low to high, colours 1
// to 24; lists every node on standard output.
void ColorLC2(TreeNode_* node, TreeNode_* from, int site, double high, double low);

// Widens *max and *min (not reset here) to the largest and smallest
// difference of column site over the nodes that have both vectors.
void LikeChangeMaxMin(TreeNode_* node, TreeNode_* from, int site, double* max, double* min);

// Sum and sum of squares of the differences of column site over the nodes
// that have both vectors (both reset when from is null); returns the number
// of nodes visited.
int LikeChangeMeanVar(TreeNode_* node, TreeNode_* from, int site, double* sum,
                      double* sumOfSquares);
