#include "sitemodel/sitemodel.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "alignment/masks.h"
#include "base/alloc.h"
#include "base/limits.h"
#include "base/noise.h"
#include "alignment/alignstate.h"
#include "tree/treenode.h"

void StateFreqs(const double* residueFreqs, const int* split, double* pair) {
  double a = 0.0;
  double b = 0.0;
  for (int r = 0; r < NUMRES; ++r) {
    if (split[r] == 1) a += residueFreqs[r];
    if (split[r] == 2) b += residueFreqs[r];
  }
  if (a > 0 && b > 0) {
    a = a / (a + b);
    b = 1 - a;
  }
  pair[0] = a;
  pair[1] = b;
}

void GetSFreqs(char** seqs, double** siteFreqs, double** siteFreq, int** siteSplit) {
  const int columns = column_count(seqs);
  for (int c = 0; c < columns; ++c) {
    StateFreqs(siteFreqs[c], siteSplit[c], siteFreq[c]);
    if (loudness > 1)
      std::fprintf(stderr, "Site %d, PIA %lf PI B %lf sf[0]: %lf  sf[1]:%lf\n", c, siteFreq[c][0], siteFreq[c][1],
                   siteFreq[c][0], siteFreq[c][1]);
  }
}

void branch_probs(NodeMatrix_& P, const double* f, double rate, double distance) {
  double e = std::exp(-rate * distance);
  P[0][1] = (1 - e) * f[1];
  P[1][0] = (1 - e) * f[0];
  P[0][0] = 1 - P[0][1];
  P[1][1] = 1 - P[1][0];
}

namespace {

// A node without a length takes it from its partner across the central
// branch (the neighbour whose up points back at it), for good. Any other
// missing length is reported and used as it is.
void check_length(TreeNode_* node) {
  if (!(node->distance < 0)) return;
  if (node->up && node->up->up == node) {
    // Written only when it changes, so that columns fitted in parallel
    // never write the same node at once.
    if (node->distance != node->up->distance) node->distance = node->up->distance;
  } else {
    std::fputs("Error in up up match (distance).", stderr);
  }
}

void free_tables(TreeNode_* node) {
  std::free(node->tables);
  freedvec(node->lnLChange);
  freedvec(node->lnLNoChange);
  node->tables = nullptr;
  node->siteP = nullptr;
  node->likeLeft = node->likeRight = node->likeUp = nullptr;
  node->lnLChange = node->lnLNoChange = nullptr;
}

double* zero_vector(int columns) {
  double* v = dvec(columns);
  for (int c = 0; c <= columns; ++c) v[c] = 0.0;
  return v;
}

// Tables for columns 0 to NumSites - 1 (and one spare column, as every
// allocator gives), in one block: the branch matrices, then the like rows,
// which start as all ones (no data). A tip's right rows are its left rows.
void new_tables(TreeNode_* node) {
  free_tables(node);
  const size_t columns = static_cast<size_t>(NumSites) + 1;
  const size_t rowSets = node->seq ? 2 : 3;
  const size_t doubles = columns * (NODE_STATES * NODE_STATES + rowSets * NODE_STATES);
  double* block = static_cast<double*>(std::malloc(doubles * sizeof(double)));
  if (!block) {
    std::fputs("Allocation Failure in AddModelA()\n", stdout);
    std::fflush(stdout);
    std::exit(1);
  }
  for (size_t k = 0; k < doubles; ++k) block[k] = 1.0;
  node->tables = block;
  node->siteP = reinterpret_cast<NodeMatrix_*>(block);
  NodeRow_* rows = reinterpret_cast<NodeRow_*>(block + columns * NODE_STATES * NODE_STATES);
  node->likeLeft = rows;
  node->likeUp = rows + columns;
  node->likeRight = node->seq ? node->likeLeft : rows + 2 * columns;
  node->lnLChange = zero_vector(NumSites);
  node->lnLNoChange = zero_vector(NumSites);
}

}  // namespace

void AddModelA(TreeNode_* node, double** freqs, double rate, TreeNode_* from) {
  if (!node) return;
  new_tables(node);
  for (int c = 0; c < NumSites; ++c) {
    if (loudness > 1 && !from)
      std::fprintf(stderr, "sf[0]: %lf  sf[1]:%lf\n", freqs[c][0], freqs[c][1]);
    check_length(node);
    branch_probs(node->siteP[c], freqs[c], rate, node->distance);
  }
  if (node->left != from) AddModelA(node->left, freqs, rate, node);
  if (node->right != from) AddModelA(node->right, freqs, rate, node);
  if (node->up != from) AddModelA(node->up, freqs, rate, node);
}

const char* SiteStatusMessage(int status) {
  switch (status) {
    case SITE_BAD_STATES:
      return "kovscan: the site likelihood has 1 or 2 states only\n";
    case SITE_BROKEN_LINK:
      return "Error in tree connectivity, likelihood calcs.\n";
    case SITE_NO_MODEL:
      return "Error--Modifying Site Model which doesn't exist.\n";
    default:
      return "";
  }
}

int SiteModelA(TreeNode_* node, int column, const double* freq, double rate, TreeNode_* from) {
  if (!node) return SITE_OK;
  if (!node->siteP) return SITE_NO_MODEL;
  if (loudness > 2 && !from) {
    const NodeMatrix_& P = node->siteP[column];
    std::fprintf(stderr, "sf[0]: %lf  sf[1]:%lf\n", freq[0], freq[1]);
    std::fprintf(stderr, "%f %f %f %f\n", P[0][1], P[1][0], P[0][0], P[1][1]);
  }
  check_length(node);
  branch_probs(node->siteP[column], freq, rate, node->distance);
  TreeNode_* sides[3] = {node->left, node->right, node->up};
  for (TreeNode_* side : sides) {
    if (side == from) continue;
    const int status = SiteModelA(side, column, freq, rate, node);
    if (status != SITE_OK) return status;
  }
  return SITE_OK;
}
