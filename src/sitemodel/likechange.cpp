/*
 * Compares, for each tree node and column, the likelihood that the state changed between the node
 * and its parent with the likelihood that it stayed the same, and colours nodes by the difference
 * of the two logs. CalcLikeChange must run first: it fills lnLChange and lnLNoChange from the
 * partial likelihood tables, and the other walks read them. Each walk follows left, right and up
 * except back to the neighbour it came from, so it can start inside the tree; a null from marks
 * the first call. Nodes without values are passed through and do not end a walk.
 */
#include "sitemodel/likechange.h"

#include <cmath>
#include <cstdio>

#include "base/alloc.h"
#include "base/noise.h"
#include "alignment/alignstate.h"
#include "sitemodel/sitemodel.h"
#include "tree/treenode.h"

namespace {

// The change and no-change sums of one node and column.
void change_at(TreeNode_* node, int c, double** freq, int count) {
  TreeNode_* U = node->up;
  double r[SITE_STATES] = {0.0, 0.0};
  double s[SITE_STATES] = {1.0, 1.0};
  for (int i = 0; i < count; ++i) {
    // r is the node's own side of the branch: the state's frequency times what lies below the
    // node.
    r[i] = freq[c][i] * node->likeLeft[c][i] * node->likeRight[c][i];
    s[i] = 1.0;
    // s is the parent's side. The parent's vector that points back at this node is left out, or
    // the node's own subtree would count twice. Without a parent s stays 1.
    if (U && U->left != node) s[i] *= U->likeLeft[c][i];
    if (U && U->right != node) s[i] *= U->likeRight[c][i];
    if (U && U->up != node) s[i] *= U->likeUp[c][i];
  }
  // With r = {0.3, 0.1}, s = {0.5, 0.4} and rows {0.9, 0.1} and {0.2, 0.8} in siteP, same is 0.135
  // + 0.032 = 0.167 and change is 0.012 + 0.010 = 0.022, so the logs differ by about -2.03.
  double change = 0.0;
  double same = 0.0;
  for (int i = 0; i < count; ++i)
    for (int j = 0; j < count; ++j) {
      double part = r[i] * node->siteP[c][i][j] * s[j];
      if (i == j)
        same += part;
      else
        change += part;
    }
  // A sum of zero gives minus infinity here, as change does when count is 1 and there are no
  // off-diagonal terms. The colour functions allow for infinite and undefined differences.
  node->lnLChange[c] = std::log(change);
  node->lnLNoChange[c] = std::log(same);
  if (loudness > 1 && node->lnLChange[c] > node->lnLNoChange[c])
    std::printf("site %d node %d lc:%f lnc:%f  ps1 %f ps1 %f ps2 %f  ps2 %f  ll %f ll %f\n", c,
                node->id, node->lnLChange[c], node->lnLNoChange[c], r[0], r[1], s[0], s[1],
                node->likeLeft[c][0], node->likeLeft[c][1]);
}

bool has_tables(const TreeNode_* node) {
  return node->siteP && node->likeLeft && node->likeRight && node->likeUp;
}

bool has_change_vectors(const TreeNode_* node) { return node->lnLChange && node->lnLNoChange; }

// The node holds change values for column site.
bool has_change(const TreeNode_* node, int site) {
  // A site out of range makes the walks skip their work at each node instead of reading past the
  // vectors.
  return has_change_vectors(node) && site >= 0 && site < NumSites;
}

}  // namespace

int CalcLikeChange(TreeNode_* node, TreeNode_* from, double** freq, int count) {
  if (!node) return SITE_OK;
  if (count < 1 || count > SITE_STATES) return SITE_BAD_STATES;
  // Only the starting node gets new vectors, one entry per column. Other nodes are filled only if
  // they already hold both, so those must be allocated before the call.
  if (!from) {
    freedvec(node->lnLChange);
    freedvec(node->lnLNoChange);
    node->lnLChange = dvec(NumSites);
    node->lnLNoChange = dvec(NumSites);
  }
  // change_at reads the parent's tables as well as the node's, so both sets must exist. A node
  // that is not ready is skipped, but the walk goes on beyond it.
  bool ready = has_tables(node) && (!node->up || has_tables(node->up)) && has_change_vectors(node);
  for (int c = 0; ready && c < NumSites; ++c) change_at(node, c, freq, count);
  if (loudness > 1) std::printf("\n");
  // The results of the recursive calls can be ignored: count is the same throughout and was
  // checked on the first call.
  if (node->left != from) CalcLikeChange(node->left, node, freq, count);
  if (node->right != from) CalcLikeChange(node->right, node, freq, count);
  if (node->up != from) CalcLikeChange(node->up, node, freq, count);
  return SITE_OK;
}

void LikeChangeColor(TreeNode_* node, int site) {
  if (!node) return;
  ColorLC(node, nullptr, site);
}

namespace {

// Maps a log difference to a colour on a scale that is the same for all sites. Negative values,
// where no change is likelier, go to 0 to 4 and others start at 6: -3 gives b = 2 and colour 2,
// while 3 gives b = 2 and colour 12.
int fixed_scale_color(double d) {
  if (std::isnan(d)) return 0;  // no change value to colour by
  // The range test comes before the cast because converting an infinity or a value too large for
  // int is undefined.
  int b = (d < -10 || d > 10) ? 9 : static_cast<int>(std::fabs(d) / 10 * 9);
  int color = d < 0 ? 4 - b : 3 * b + 6;
  if (color < 0) color = 0;
  if (color > 24) color = 20;
  return color;
}

// Prints both states' partial likelihoods, their logs and the transition matrix. The tables are
// read unchecked, so the caller tests has_tables first.
void list_rows(TreeNode_* node, int site) {
  const double values[6] = {node->likeLeft[site][0],  node->likeLeft[site][1],
                            node->likeRight[site][0], node->likeRight[site][1],
                            node->likeUp[site][0],    node->likeUp[site][1]};
  std::fprintf(stderr, "\t%11f %11f %11f %11f %11f %11f \n", values[0], values[1], values[2],
               values[3], values[4], values[5]);
  std::fprintf(stderr, "\t%11f %11f %11f %11f %11f %11f \n", std::log(values[0]),
               std::log(values[1]), std::log(values[2]), std::log(values[3]), std::log(values[4]),
               std::log(values[5]));
  const NodeMatrix_& P = node->siteP[site];
  std::fprintf(stderr, "\t%11f %11f %11f %11f  \n", P[0][0], P[0][1], P[1][0], P[1][1]);
}

}  // namespace

void ColorLC(TreeNode_* node, TreeNode_* from, int site) {
  if (!node) return;
  if (!from)
    std::fprintf(stderr,
                 "\nSite: %d\n  ID  CLR      C           NC          C-NC       dist  AA Name \n",
                 site);
  // A node without change values prints no row and keeps the colour it had.
  if (has_change(node, site)) {
    double d = node->lnLChange[site] - node->lnLNoChange[site];
    node->color = fixed_scale_color(d);
    std::fprintf(stderr, "%4d %4d %11f %11f %11f %11f %3c %s\n", node->id, node->color,
                 node->lnLChange[site], node->lnLNoChange[site], d, node->distance,
                 node->seq ? node->seq[site] : ' ', node->name);
    if (has_tables(node)) list_rows(node, site);
  }
  if (node->left != from) ColorLC(node->left, node, site);
  if (node->right != from) ColorLC(node->right, node, site);
  if (node->up != from) ColorLC(node->up, node, site);
}

void ColorLC2(TreeNode_* node, TreeNode_* from, int site, double high, double low) {
  if (!node) return;
  if (has_change(node, site)) {
    double d = node->lnLChange[site] - node->lnLNoChange[site];
    // f shifts g up by 12/96 = 0.125 whatever the range. With low -4 and high 4, a d of -4 gives g
    // = 0.125 and colour 1, and 0 gives 6.125 and colour 6.
    double f = (high - low) / 24 / 4;
    double g = (d - low + f) * 12 / (high - low);
    // Positive differences move to the upper half of the scale: in the same range 1 gives 7.625 +
    // 12 and colour 19, and 4 gives 24.125, held at 24.
    if (d > 0) g += 12;
    // Clamped before the cut toward zero, which gives the same colours for
    // finite values and keeps an infinite or undefined g in range.
    node->color = !(g >= 1.0) ? 1 : g > 24.0 ? 24 : static_cast<int>(g);
    std::printf("%d %f %d %f %f %f %f\n", node->id, g, node->color, d, low, high, f);
  }
  if (node->left != from) ColorLC2(node->left, node, site, high, low);
  if (node->right != from) ColorLC2(node->right, node, site, high, low);
  if (node->up != from) ColorLC2(node->up, node, site, high, low);
}

// Widens the range the caller passes in and does not reset it, so max and min need starting
// values. An undefined difference fails both comparisons and changes neither.
void LikeChangeMaxMin(TreeNode_* node, TreeNode_* from, int site, double* max, double* min) {
  if (!node) return;
  if (has_change(node, site)) {
    double d = node->lnLChange[site] - node->lnLNoChange[site];
    if (d > *max) *max = d;
    if (d < *min) *min = d;
  }
  if (node->left != from) LikeChangeMaxMin(node->left, node, site, max, min);
  if (node->right != from) LikeChangeMaxMin(node->right, node, site, max, min);
  if (node->up != from) LikeChangeMaxMin(node->up, node, site, max, min);
}

int LikeChangeMeanVar(TreeNode_* node, TreeNode_* from, int site, double* sum,
                      double* sumOfSquares) {
  // Recursive calls pass a non-null from, so the sums are cleared once, at the start, and are zero
  // even for a null tree.
  if (!from) *sum = *sumOfSquares = 0.0;
  if (!node) return 0;
  // The count takes in each node reached, including those without change values, which add nothing
  // to the sums.
  int visited = 1;
  if (has_change(node, site)) {
    double d = node->lnLChange[site] - node->lnLNoChange[site];
    *sum += d;
    *sumOfSquares += d * d;
  }
  if (node->left != from) visited += LikeChangeMeanVar(node->left, node, site, sum, sumOfSquares);
  if (node->right != from) visited += LikeChangeMeanVar(node->right, node, site, sum, sumOfSquares);
  if (node->up != from) visited += LikeChangeMeanVar(node->up, node, site, sum, sumOfSquares);
  return visited;
}
