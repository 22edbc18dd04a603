// Likelihood of two alignment columns together under a pair model, by the
// pruning recursion over joint states on the unrooted tree.
//
// Two forms compute the same value bit for bit. GetPWLike/CalcPWLike are
// the plain recursion: every call allocates its vectors and transition
// matrices and writes the per-node traces. CalcPWLikeW evaluates a PairWork_
// prepared once per pair (the tree walk flattened into an order, the branch
// lengths and the tips' joint states) and allocates nothing; the
// maximisation uses it for every trial.
#pragma once

#include <string>
#include <vector>

#include "pairmodel/pairmodel.h"

struct TreeNode_;

// Joint state of a tip that counts as missing data for the pair.
constexpr int PAIR_MISSING = 4;

// Joint state (0 to 3) of a tip whose sequence row is seq, for columns c1
// and c2 with split rows split1 and split2: 2 * (split1[r1] == 2) +
// (split2[r2] == 2) for the residue indices r1, r2 of its two characters.
// PAIR_MISSING when either character is punctuation (a gap and the like) or
// a character outside the residue alphabet (X, lower case), which has no
// state in the split rows.
int PairTipState(const char* seq, const int* split1, const int* split2, int c1, int c2);

// Partial likelihood of the part of the tree reached from node away from
// from (null at the top call, node being the start node): a new dvec(4)
// owned by the caller, or null for a null node. Entry i is the probability
// of the tips beyond, given joint state i at from's end of the branch (at
// the node itself for the top call). Needs the model's eigen system to be
// current. Writes the traces of loudness 2 and 3 (tips, and with firstpass
// set the start node's vector and every branch's matrix and tables).
double* GetPWLike(TreeNode_* node, const int* split1, const int* split2, int c1, int c2, Model_* model,
                  TreeNode_* from, int firstpass = 0);

// Log likelihood of columns c1 and c2 on the tree at root: decomposes the
// model's rate matrix (overwriting its eigen system), runs GetPWLike from
// root and weights the start node's vector by the joint frequencies. No
// scaling against underflow: a likelihood of 0 gives minus infinity. At
// loudness 1 or more one line per evaluation on standard error; firstpass
// turns on GetPWLike's per-node traces. A rate matrix that cannot be
// decomposed gives NaN, with *status set to PAIR_EIGEN_FAILED when status is
// given.
double CalcPWLike(TreeNode_* root, const int* split1, const int* split2, int c1, int c2, Model_* model,
                  int firstpass = 0, int* status = nullptr);

// One node of a flattened pair evaluation, in an order where every node
// comes after all the nodes beyond it and the start node comes last.
struct PairPlanNode_ {
  int slot;    // this node's partial vector
  int parent;  // slot of the neighbour toward the start node; -1 at the start node
  int state;   // -1 for an internal node, else the tip's joint state or PAIR_MISSING
  double t;    // length of the branch to the parent (getdist)
};

// Caller-owned scratch of one pair: made by MakePairWork, valid while the
// tree and the two split rows stay as they were.
struct PairWork_ {
  TreeNode_* root = nullptr;
  const int* split1 = nullptr;
  const int* split2 = nullptr;
  int c1 = 0;
  int c2 = 0;
  std::vector<PairPlanNode_> order;
  std::vector<double> partial;  // PAIR_STATES doubles per slot
  int firstpass = 0;            // per-node traces of the next evaluation (loudness 2 and up)
  int status = 0;               // PAIR_EIGEN_FAILED once an evaluation could not be made
  long long evaluations = 0;    // evaluations made with this work, for the run's statistics
  std::string* log = nullptr;   // where the fit's messages go; null: standard error
};

// Prepares work for columns c1 and c2 on the tree at root: walks the tree
// once as GetPWLike does, recording the order, the branch lengths and the
// tips' joint states.
void MakePairWork(PairWork_& work, TreeNode_* root, const int* split1, const int* split2, int c1, int c2);

// CalcPWLike for the pair of work, with the same arithmetic in the same
// order, so the value is the same bit for bit; allocates nothing. A tip in a
// known joint state uses one column of its branch's transition matrix (the
// other terms of its sum multiply exact zeros). At loudness 2 or more, whose
// traces need the plain recursion, it calls CalcPWLike instead, with the
// work's firstpass. Counts the evaluation; a rate matrix that cannot be
// decomposed sets work.status and gives NaN.
double CalcPWLikeW(PairWork_& work, Model_* model);

// Writes node's single-column tables of column c to standard error: id,
// colour, branch change values, distance and name; the three side rows and
// their logarithms; the branch matrix. A node whose tables were never made
// (results read back from a file) gets one line saying so.
void printlhdata(TreeNode_* node, int c);
