/*
 * Evaluates one alignment column on the tree in two walks that share the nodes' side rows. GetLike
 * recurses from the start node to the tips, turns residues into vectors and carries them back over
 * the branch matrices, storing each side's vector on the way; CalcLike weights the final vector by
 * the frequencies and takes the log. OutsideLikes then walks outward, multiplying stored rows into
 * the part each neighbour still lacks, so it must follow a pruning pass made with the same
 * matrices. Writes to the tree touch just the given column's rows, which lets callers work on
 * different columns at once.
 */
#include "sitemodel/sitelike.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "base/limits.h"
#include "base/alphabet.h"
#include "base/noise.h"
#include "sitemodel/sitemodel.h"
#include "tree/treenode.h"

namespace {

// The matrix of the branch between node and its neighbour from: the branch
// belongs to whichever of the two has the other as up. Null for neighbours
// that are not linked that way.
const NodeRow_* branch_matrix(TreeNode_* node, TreeNode_* from, int column) {
  // When the two nodes are each other's up, as across the central branch, this test wins and the
  // matrix stored at the visited node is used, not the one at from.
  if (from == node->up) return node->siteP[column];
  if (node == from->up) return from->siteP[column];
  return nullptr;
}

// Observation vector of a tip, also stored as its likeLeft and likeRight rows.
void tip_like(TreeNode_* node, const int* split, int c, int n, double* v) {
  char ch = node->seq[c];
  int r = frombase(ch);
  int state = r < NUMRES ? split[r] : 0;
  // States in split count from 1, so 0 means no state, and a state above n is unknown too: with n
  // = 1 a residue of state 2 gives 1. The cast is needed because ispunct is undefined for negative
  // char values.
  bool known = !std::ispunct(static_cast<unsigned char>(ch)) && state >= 1 && state <= n;
  double* left = node->likeLeft[c];
  double* right = node->likeRight[c];
  // A residue of state 2 gives 0, 1; an unknown one gives 1, 1 and so rules out no state. Both
  // rows get the same values because outside_side multiplies left by right when it goes up from a
  // node, and 0 * 0 and 1 * 1 leave the observation unchanged.
  for (int k = 0; k < n; ++k) v[k] = left[k] = right[k] = known ? 0.0 : 1.0;
  if (known) v[state - 1] = left[state - 1] = right[state - 1] = 1.0;
  if (loudness > 1)
    std::fprintf(stderr, "pl0: %f pf1 %f site %d seq %c fb %d ss %d\n", v[0], v[1], c, ch, r,
                 r < NUMRES ? split[r] - 1 : -1);
}

// One side of an internal node: the neighbour's vector goes straight into the
// side's row and multiplies v.
int inner_side(TreeNode_* node, TreeNode_* link, NodeRow_* table, const int* split, int c, int n,
               TreeNode_* from, double* v) {
  // The row toward from may still hold an earlier pass's values, so it must stay out of the
  // product; OutsideLikes refreshes it later.
  if (!link || link == from) return SITE_OK;
  double* row = table[c];
  const int status = GetLike(link, split, c, n, node, row);
  for (int k = 0; k < n; ++k) v[k] *= row[k];
  return status;
}

int inner_like(TreeNode_* node, const int* split, int c, int n, TreeNode_* from, double* v) {
  for (int k = 0; k < n; ++k) v[k] = 1.0;
  int status = inner_side(node, node->left, node->likeLeft, split, c, n, from, v);
  if (loudness > 1 && node->left && node->left != from)
    std::fprintf(stderr, "%d %ld %ld %ld %ld\n", n, node_number(v), node_number(node),
                 node_number(node->likeLeft[c]), node_number(node->left));
  if (status == SITE_OK) status = inner_side(node, node->right, node->likeRight, split, c, n, from, v);
  if (status == SITE_OK) status = inner_side(node, node->up, node->likeUp, split, c, n, from, v);
  if (status != SITE_OK) return status;
  if (loudness > 1)
    std::fprintf(stderr, "ll0: %f ll1 %f lr0: %f lr1 %f lu0: %f lu1 %f site %d seq %c fb %d ss %d\n",
                 node->likeLeft[c][0], node->likeLeft[c][1], node->likeRight[c][0],
                 node->likeRight[c][1], node->likeUp[c][0], node->likeUp[c][1], c, ' ', NUMRES,
                 -1);
  return SITE_OK;
}

// w[i] = sum over j of M[i][j] v[j], accumulated from 0 in order of j.
void carry(const NodeRow_* M, const double* v, int n, double* w) {
  // Row i is the state at the receiving end whichever way the branch is crossed. For example, rows
  // 0.9 0.1 and 0.2 0.8 with v = 0, 1 give w = 0.1, 0.8. w must not be v, since w[0] is written
  // before v[0] is read for the next row.
  for (int i = 0; i < n; ++i) {
    double sum = 0.0;
    for (int j = 0; j < n; ++j) sum += M[i][j] * v[j];
    w[i] = sum;
  }
}

// The node tables hold SITE_STATES entries per row; more states cannot be
// evaluated.
bool states_fit(int n) { return n >= 1 && n <= SITE_STATES; }

}  // namespace

int GetLike(TreeNode_* node, const int* split, int column, int n, TreeNode_* from, double* out) {
  if (!node) return SITE_OK;
  // Checked once at the top, as n is handed down unchanged; a larger n would run past v and the
  // node rows.
  if (!from && !states_fit(n)) return SITE_BAD_STATES;
  if (loudness > 1) std::fprintf(stderr, "GetLike visiting node %d; states %d\n", node->id, n);
  // The ones also keep v[1] defined for the trace lines when n is 1.
  double v[SITE_STATES] = {1.0, 1.0};
  // Having seq is what makes a node a tip. A walk started at a tip would end there, so the start
  // node has to be an internal one to cover the tree.
  if (node->seq) {
    tip_like(node, split, column, n, v);
  } else {
    const int status = inner_like(node, split, column, n, from, v);
    if (status != SITE_OK) return status;
  }
  if (!from) {
    if (loudness > 1)
      std::fprintf(stderr, "pl0: %f pl1 %f site %d dist %lf\n", v[0], v[1], node->id,
                   node->distance);
    for (int k = 0; k < n; ++k) out[k] = v[k];
    return SITE_OK;
  }
  const NodeRow_* P = branch_matrix(node, from, column);
  if (!P) return SITE_BROKEN_LINK;
  carry(P, v, n, out);
  if (loudness > 1)
    std::fprintf(stderr, "rl0: %f rl1 %f site %d dist %lf\n", out[0], n > 1 ? out[1] : 0.0,
                 node->id, node->distance);
  return SITE_OK;
}

// With v = 0.02, 0.01 and freq = 0.75, 0.25 the likelihood is 0.015 + 0.0025 = 0.0175, and the
// result about -4.046. *status is written on failure only, so the caller must set it to SITE_OK
// beforehand. For a null node v keeps its ones, giving 0 when the frequencies sum to 1.
double CalcLike(TreeNode_* node, const double* freq, const int* split, int column, int n, int* status) {
  double v[SITE_STATES] = {1.0, 1.0};
  const int failed = GetLike(node, split, column, n, nullptr, v);
  if (failed != SITE_OK) {
    if (status) *status = failed;
    return std::nan("");
  }
  double L = 0.0;
  for (int k = 0; k < n; ++k) L += v[k] * freq[k];
  return std::log(L);
}

namespace {

// Runs before the row toward from is refreshed, so that side shows its previous contents; outside
// is shown as it was before crossing the branch.
void trace_outside(TreeNode_* node, const double* outside, int c, int n) {
  std::fprintf(stderr, "PostTraverse visiting node %d\n", node->id);
  std::fprintf(stderr, "%d states, priors: %lf %lf\n", n, outside[0], n > 1 ? outside[1] : 0.0);
  std::fprintf(stderr, "L: %lf %lf  R: %lf %lf U: %lf %lf\n", node->likeLeft[c][0],
               node->likeLeft[c][1], node->likeRight[c][0], node->likeRight[c][1],
               node->likeUp[c][0], node->likeUp[c][1]);
}

// Hands node's neighbour link the product of node's two other side rows.
int outside_side(TreeNode_* node, TreeNode_* link, NodeRow_* a, NodeRow_* b, int c, int n,
                 TreeNode_* from, bool trace) {
  if (!link || link == from) return SITE_OK;
  double o[SITE_STATES] = {1.0, 1.0};
  // Going left with up = 0.5, 0.2 and right = 0.1, 0.4 hands down 0.05, 0.08. Link's own row is
  // left out, or its observations would count twice.
  for (int k = 0; k < n; ++k) o[k] = a[c][k] * b[c][k];
  return OutsideLikes(link, o, c, n, node, trace);
}

}  // namespace

int OutsideLikes(TreeNode_* node, const double* outside, int column, int n, TreeNode_* from,
                 bool trace) {
  if (!node) return SITE_OK;
  if (!from && !states_fit(n)) return SITE_BAD_STATES;
  if (trace && loudness > 1) trace_outside(node, outside, column, n);
  if (from) {
    NodeRow_* toward = node->left == from    ? node->likeLeft
                       : node->right == from ? node->likeRight
                                             : node->likeUp;
    const NodeRow_* P = branch_matrix(node, from, column);
    if (!P) return SITE_BROKEN_LINK;
    // Must come before the calls below: each product they form for a further neighbour includes
    // this row.
    carry(P, outside, n, toward[column]);
  }
  int status = outside_side(node, node->left, node->likeUp, node->likeRight, column, n, from, trace);
  if (status == SITE_OK)
    status = outside_side(node, node->right, node->likeLeft, node->likeUp, column, n, from, trace);
  if (status == SITE_OK)
    status = outside_side(node, node->up, node->likeLeft, node->likeRight, column, n, from, trace);
  return status;
}

double FillSiteTables(TreeNode_* root, const double* freq, const int* split, int column, int n, int* status) {
  int failed = SITE_OK;
  double lnL = CalcLike(root, freq, split, column, n, &failed);
  // Here freq has no effect: the start node carries nothing across a branch, and without trace it
  // is not printed. If this pass fails, lnL is still a number, so callers have to check the
  // status.
  if (failed == SITE_OK) failed = OutsideLikes(root, freq, column, n, nullptr, false);
  if (failed != SITE_OK && status) *status = failed;
  return lnL;
}

namespace {

void print_header(FILE* stream, const double* residueFreq, const int* split, int n, int c) {
  std::fprintf(stream, "%d residues split into %d states at site %d.\n", NUMRES, n, c);
  std::fputs("Residues:\n", stream);
  for (int r = 0; r < NUMRES; ++r) std::fprintf(stream, "%7c ", AA_List[r]);
  std::fputs("\nFrequencies:\n", stream);
  for (int r = 0; r < NUMRES; ++r) std::fprintf(stream, "%7.5lf ", residueFreq[r]);
  std::fputs("\nSplit categories:\n", stream);
  for (int r = 0; r < NUMRES; ++r) std::fprintf(stream, "%7d ", split[r]);
  std::fputs("\n", stream);
}

// heading is used as a format string and must take exactly two ints, the node's id and then the
// neighbour's.
void print_side(FILE* stream, TreeNode_* node, TreeNode_* link, const NodeRow_* table, const char* heading,
                int n, int c) {
  if (!link || loudness <= 1) return;
  std::fprintf(stream, heading, node->id, link->id);
  for (int k = 0; k < n; ++k) std::fprintf(stream, "%11.9f ", table[c][k]);
}

}  // namespace

// Only reads the stored rows, including the side toward from. StartLine calls it before the
// column's CalcLike, so the rows shown there are those stored earlier.
void PrintLikes(FILE* stream, TreeNode_* node, const double* residueFreq, const int* split, int n,
                int column, TreeNode_* from) {
  if (!from) print_header(stream, residueFreq, split, n, column);
  if (!node) return;
  if (loudness > 1) {
    const NodeMatrix_& P = node->siteP[column];
    std::fprintf(stream, "\nModel: 0: %11f %10f  1: %10f %10f Branch %f", P[0][0], P[0][1], P[1][0],
                 P[1][1], node->distance);
    if (node->seq)
      std::fprintf(stream, "\nsequence (%d) at site %d: %c\n", node->id, column, node->seq[column]);
  }
  print_side(stream, node, node->left, node->likeLeft, "\nNode %d likelihood from left (%d):\n", n,
             column);
  print_side(stream, node, node->right, node->likeRight, "\nNode %d likelihood from right (%d):\n",
             n, column);
  print_side(stream, node, node->up, node->likeUp, "\nNode %d likelhood from up (%d):\n", n, column);
  // Passing node as from keeps the header from being printed again; a null neighbour returns at
  // once.
  if (node->left != from) PrintLikes(stream, node->left, residueFreq, split, n, column, node);
  if (node->right != from) PrintLikes(stream, node->right, residueFreq, split, n, column, node);
  if (node->up != from) PrintLikes(stream, node->up, residueFreq, split, n, column, node);
  if (loudness > 1) std::fputs("\n", stream);
}
