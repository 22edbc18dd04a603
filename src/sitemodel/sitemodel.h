// The two-state model of one alignment column on every branch of the tree.
//
// Each column recoded into two states (1 and 2 of its siteSplit row) evolves
// along every branch as a two-state Markov process with one rate and one pair
// of state frequencies. In every per-state vector or matrix index 0 stands for
// state 1 and index 1 for state 2. A node's siteP[c] holds the transition
// probabilities of the branch between the node and its up neighbour for
// column c; it is the only place where branch lengths enter the site
// likelihood.
#pragma once

#include "tree/treenode.h"


// Number of states of the single-column model; every per-state row of the
// node tables holds this many entries.
constexpr int SITE_STATES = NODE_STATES;

// Statuses of the single-column kernels. They print nothing and never end
// the process: the caller reports a failure with SiteStatusMessage and stops
// the run with the status as exit status.
constexpr int SITE_OK = 0;
constexpr int SITE_BAD_STATES = 1;  // a state count the node tables cannot hold
constexpr int SITE_BROKEN_LINK = 2;  // neighbours that are not linked by up
constexpr int SITE_NO_MODEL = 3;     // tables used before AddModelA made them

// The message of a failed status, ending in a newline.
const char* SiteStatusMessage(int status);

// Fills siteFreq[c] for every column c of the alignment (up to the '*' of row
// 0 of seqs): the summed residue frequencies siteFreqs[c] of the residues in
// state 1 and in state 2, normalised to sum 1 when both are present, plain
// sums otherwise (0 and 0 for a column whose split row is all 0).
void GetSFreqs(char** seqs, double** siteFreqs, double** siteFreq, int** siteSplit);

// One column's pair of GetSFreqs, from its residue frequencies and split row.
void StateFreqs(const double* residueFreqs, const int* split, double* pair);

// Transition probabilities of one branch of length distance for frequency
// pair f and rate: P[0][1] = (1 - e) f[1], P[1][0] = (1 - e) f[0] with
// e = exp(-rate * distance), diagonal entries 1 minus the row's other entry.
void branch_probs(NodeMatrix_& P, const double* f, double rate, double distance);

// Gives every node reachable from node (the start node; from is null at the
// top call) fresh likelihood tables for NumSites columns: siteP, likeLeft,
// likeRight, likeUp (rows of SITE_STATES entries, all 1.0 until a likelihood
// pass writes them), lnLChange and lnLNoChange (all 0.0). Earlier tables are
// released. Then sets siteP of every column from freqs[c] and rate.
// The node owns the tables; freeTNode releases them.
void AddModelA(TreeNode_* node, double** freqs, double rate, TreeNode_* from);

// Recomputes siteP[column] of every node reachable from node for frequency
// pair freq and rate; other columns are untouched. Allocates nothing.
// Returns SITE_NO_MODEL for a node without tables (AddModelA not run).
int SiteModelA(TreeNode_* node, int column, const double* freq, double rate, TreeNode_* from);
