/*
 * Computes the log likelihood of two sequence columns taken jointly on a tree, by carrying vectors
 * of four joint states from the tips to a start node and weighting the result with the model's pi.
 * CalcPWLike does this by recursion through GetPWLike, with traces; CalcPWLikeW walks a list
 * prepared by MakePairWork and reuses its buffer. The list stores branch lengths and tip states,
 * so MakePairWork must run first, and again after a change to the tree, the splits or the columns.
 * Both routes renew the model's eigen system before they build branch matrices.
 */
#include "pairmodel/pairlike.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "base/alloc.h"
#include "base/limits.h"
#include "base/alphabet.h"
#include "base/noise.h"
#include "pairmodel/pairprob.h"
#include "tree/treenode.h"

namespace {

// Observation vectors of a tip, by joint state (the last row: missing).
constexpr double kTipVector[PAIR_MISSING + 1][PAIR_STATES] = {
    {1.0, 0.0, 0.0, 0.0}, {0.0, 1.0, 0.0, 0.0}, {0.0, 0.0, 1.0, 0.0}, {0.0, 0.0, 0.0, 1.0}, {1.0, 1.0, 1.0, 1.0}};

// A split value for the traces; residues outside the alphabet have none.
int split_value(const int* split, int r) { return (r >= 0 && r < NUMRES) ? split[r] : 0; }

void trace_tip(TreeNode_* node, const int* split1, const int* split2, int c1, int c2) {
  const char ch1 = node->seq[c1];
  const char ch2 = node->seq[c2];
  const int r1 = frombase(ch1);
  const int r2 = frombase(ch2);
  // Level 2 prints the two splits; level 3 adds the characters and their codes in front.
  if (loudness >= 3)
    std::fprintf(stderr, "Sequence %c %c : %d %d : %d %d\n", ch1, ch2, r1, r2, split_value(split1, r1),
                 split_value(split2, r2));
  if (loudness >= 2) {
    for (int r = 0; r < NUMRES; r++) std::fprintf(stderr, "%d ", split1[r]);
    std::fprintf(stderr, "\n");
    for (int r = 0; r < NUMRES; r++) std::fprintf(stderr, "%d ", split2[r]);
    std::fprintf(stderr, "\n");
  }
}

// The branch trace of GetPWLike: u is the carried vector, v the node's own.
void trace_branch(TreeNode_* node, int c1, int c2, const double* u, const double* v, double** P) {
  std::fprintf(stderr, "Returnlike:%d %d: %d :", c1, c2, node->id);
  for (int i = 0; i < PAIR_STATES; i++) {
    std::fprintf(stderr, " :%lf (%lf): ", u[i], v[i]);
    for (int j = 0; j < PAIR_STATES; j++) std::fprintf(stderr, " %lf  ", P[i][j]);
  }
  std::fprintf(stderr, "\n");
  printlhdata(node, c1);
  printlhdata(node, c2);
}

void trace_evaluation(int c1, int c2, const double* v, double L, const Model_* model) {
  std::fprintf(stderr, "%d %d: %lf %lf %lf %lf; %lf (%lf); %lf %lf %lf %lf; %lf %lf %lf %lf\n", c1, c2, v[0], v[1],
               v[2], v[3], L, std::log(L), model->pi[0], model->pi[1], model->pi[2], model->pi[3],
               model->rate[0], model->rate[1], model->rate[2], model->rate[3]);
}

int add_plan_node(PairWork_& work, TreeNode_* node, TreeNode_* from, int parent, int& slots) {
  // Built as a local and appended at the end: the recursive calls below grow work.order, which
  // could move an element already stored there.
  PairPlanNode_ entry;
  entry.slot = slots++;
  entry.parent = parent;
  entry.t = from ? getdist(node, from) : 0.0;
  if (node->seq) {
    entry.state = PairTipState(node->seq, work.split1, work.split2, work.c1, work.c2);
  } else {
    entry.state = -1;
    // Neighbours are taken in all three directions except the one the walk came from, so an
    // interior start node need not be the top of the tree.
    TreeNode_* sides[3] = {node->left, node->right, node->up};
    for (TreeNode_* side : sides)
      if (side && side != from) add_plan_node(work, side, node, entry.slot, slots);
  }
  // Appending after the sides puts a node behind everything that feeds it. A start node with two
  // tips gets slot 0 and the tips 1 and 2, but the order is 1, 2, 0.
  work.order.push_back(entry);
  return entry.slot;
}

}  // namespace

int PairTipState(const char* seq, const int* split1, const int* split2, int c1, int c2) {
  // ispunct needs a value in the unsigned char range; a negative plain char would be undefined
  // behaviour.
  const unsigned char ch1 = static_cast<unsigned char>(seq[c1]);
  const unsigned char ch2 = static_cast<unsigned char>(seq[c2]);
  // A gap sign such as '-' in either column makes the whole pair missing, even when the other
  // column has a residue.
  if (std::ispunct(ch1) || std::ispunct(ch2)) return PAIR_MISSING;
  const int r1 = frombase(static_cast<char>(ch1));
  const int r2 = frombase(static_cast<char>(ch2));
  if (r1 >= NUMRES || r2 >= NUMRES) return PAIR_MISSING;
  // The first column counts 2 and the second 1: classes 2 and 1 give state 2, classes 2 and 2 give
  // state 3. The result selects a row of kTipVector.
  return 2 * (split1[r1] == 2) + (split2[r2] == 2);
}

// The caller frees the returned vector. Without from it is the node's own product of its sides;
// with from it has also been carried across the branch between the two.
double* GetPWLike(TreeNode_* node, const int* split1, const int* split2, int c1, int c2, Model_* model,
                  TreeNode_* from, int firstpass) {
  if (!node) return nullptr;
  double* v = dvec(PAIR_STATES);
  if (node->seq) {
    trace_tip(node, split1, split2, c1, c2);
    const int s = PairTipState(node->seq, split1, split2, c1, c2);
    for (int k = 0; k < PAIR_STATES; k++) v[k] = kTipVector[s][k];
    if (s != PAIR_MISSING && loudness >= 2) std::fprintf(stderr, "%d ", s);
  } else {
    for (int k = 0; k < PAIR_STATES; k++) v[k] = 1;
    TreeNode_* sides[3] = {node->left, node->right, node->up};
    for (TreeNode_* side : sides) {
      if (!side || side == from) continue;
      double* w = GetPWLike(side, split1, split2, c1, c2, model, node, firstpass);
      for (int k = 0; k < PAIR_STATES; k++) v[k] = v[k] * w[k];
      freedvec(w);
    }
  }
  if (!from) {
    // climb clears the work's firstpass after its first trial, so later trials of a fit leave out
    // these node traces.
    if (loudness >= 2 && firstpass) {
      for (int k = 0; k < PAIR_STATES; k++) std::fprintf(stderr, "Prelike:%d %lf ", node->id, v[k]);
      std::fprintf(stderr, "\n");
    }
    return v;
  }
  const double t = getdist(node, from);
  double** P = CalcPWProb(model, t);
  double* u = dvec(PAIR_STATES);
  for (int i = 0; i < PAIR_STATES; i++) {
    double sum = 0.0;
    for (int j = 0; j < PAIR_STATES; j++) sum += P[i][j] * v[j];
    u[i] = sum;
  }
  if (loudness >= 2 && firstpass) trace_branch(node, c1, c2, u, v, P);
  freedvec(v);
  freedmat(P, PAIR_STATES, PAIR_STATES);
  return u;
}

double CalcPWLike(TreeNode_* root, const int* split1, const int* split2, int c1, int c2, Model_* model,
                  int firstpass, int* status) {
  // A failure leaves through status and a NaN result. Success does not reset status; MakePairWork
  // clears it for a new fit.
  if (Calc_Eigen(model, GetPQMat(model, 0), 0) != 0) {
    if (status) *status = PAIR_EIGEN_FAILED;
    return std::nan("");
  }
  double* v = GetPWLike(root, split1, split2, c1, c2, model, nullptr, firstpass);
  // A null root gives minus infinity, which climb can never accept as a gain.
  if (!v) return std::log(0.0);
  double L = 0.0;
  for (int i = 0; i < PAIR_STATES; i++) L += v[i] * model->pi[i];
  if (loudness >= 1) trace_evaluation(c1, c2, v, L, model);
  freedvec(v);
  return std::log(L);
}

// Keeps the pointers to the tree and splits, so these must outlive the work. The caller's
// firstpass, log and evaluation count are left as they are.
void MakePairWork(PairWork_& work, TreeNode_* root, const int* split1, const int* split2, int c1, int c2) {
  work.root = root;
  work.split1 = split1;
  work.split2 = split2;
  work.c1 = c1;
  work.c2 = c2;
  work.status = 0;
  work.order.clear();
  int slots = 0;
  if (root) add_plan_node(work, root, nullptr, -1, slots);
  work.partial.assign(static_cast<size_t>(slots) * PAIR_STATES, 0.0);
}

double CalcPWLikeW(PairWork_& work, Model_* model) {
  work.evaluations++;
  // The node traces exist only in the recursive route, so level 2 goes there, as does an empty
  // plan.
  if (loudness >= 2 || work.order.empty())
    return CalcPWLike(work.root, work.split1, work.split2, work.c1, work.c2, model, work.firstpass, &work.status);
  // Stack storage behind row pointers gives FillPQMat its matrix form without an allocation in
  // each trial.
  double qStore[PAIR_STATES][PAIR_STATES];
  double* Q[PAIR_STATES] = {qStore[0], qStore[1], qStore[2], qStore[3]};
  FillPQMat(model, 0, Q);
  if (EigenPQ(model, Q, 0) != 0) {
    work.status = PAIR_EIGEN_FAILED;
    return std::nan("");
  }
  double evec[16], ievec[16], P[16];
  pmat2amat(model->evec, evec, PAIR_STATES);
  pmat2amat(model->ievec, ievec, PAIR_STATES);

  double* partial = work.partial.data();
  // Interior slots collect products, so they must return to 1 before each evaluation or the last
  // trial's values would be multiplied in.
  for (const PairPlanNode_& e : work.order)
    if (e.state < 0)
      for (int k = 0; k < PAIR_STATES; k++) partial[e.slot * PAIR_STATES + k] = 1;
  const double* v = nullptr;
  for (const PairPlanNode_& e : work.order) {
    v = e.state < 0 ? partial + e.slot * PAIR_STATES : kTipVector[e.state];
    // Leaving here keeps v on the start node's vector, which the sum over pi below reads.
    if (e.parent < 0) break;  // the start node comes last
    double* w = partial + e.parent * PAIR_STATES;
    if (e.state >= 0 && e.state < PAIR_MISSING) {
      // A tip in a known joint state: the carried vector is one column of P,
      // since every other term of the sum multiplies an exact zero.
      PWProbColumn(model->eval, evec, ievec, e.t, e.state, P);
      for (int i = 0; i < PAIR_STATES; i++) w[i] = w[i] * P[i];
      continue;
    }
    // Interior nodes and missing tips need the full matrix, since their vectors can have more than
    // one nonzero element.
    PWProbFlat(model->eval, evec, ievec, e.t, P);
    for (int i = 0; i < PAIR_STATES; i++) {
      double sum = 0.0;
      for (int j = 0; j < PAIR_STATES; j++) sum += P[i * 4 + j] * v[j];
      w[i] = w[i] * sum;
    }
  }
  double L = 0.0;
  for (int i = 0; i < PAIR_STATES; i++) L += v[i] * model->pi[i];
  if (loudness >= 1) trace_evaluation(work.c1, work.c2, v, L, model);
  return std::log(L);
}

void printlhdata(TreeNode_* node, int c) {
  // The full report indexes all of these tables, so a single absent one reduces it to a short
  // line.
  if (!node->siteP || !node->likeLeft || !node->likeRight || !node->likeUp || !node->lnLChange ||
      !node->lnLNoChange) {
    std::fprintf(stderr, "%4d %4d no single-column tables %11f %s\n", node->id, node->color, node->distance,
                 node->name);
    return;
  }
  const double change = node->lnLChange[c];
  const double noChange = node->lnLNoChange[c];
  std::fprintf(stderr, "%4d %4d %11f %11f %11f %11f %s\n", node->id, node->color, change, noChange,
               change - noChange, node->distance, node->name);
  const double side[6] = {node->likeLeft[c][0], node->likeLeft[c][1], node->likeRight[c][0],
                          node->likeRight[c][1], node->likeUp[c][0],  node->likeUp[c][1]};
  std::fprintf(stderr, "\t%11f %11f %11f %11f %11f %11f \n", side[0], side[1], side[2], side[3], side[4], side[5]);
  // The logarithms are taken unguarded: a likelihood of 0 prints as minus infinity.
  std::fprintf(stderr, "\t%11f %11f %11f %11f %11f %11f \n", std::log(side[0]), std::log(side[1]),
               std::log(side[2]), std::log(side[3]), std::log(side[4]), std::log(side[5]));
  const NodeMatrix_& P = node->siteP[c];
  std::fprintf(stderr, "\t%11f %11f %11f %11f  \n", P[0][0], P[0][1], P[1][0], P[1][1]);
}
