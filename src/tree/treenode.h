// The tree node record, the global node list and the branch accessors.
#pragma once

#include <cstdio>

// Branch length meaning "no length"; any value above NO_LENGTH_LIMIT is a length.
constexpr double NO_LENGTH = -10000000.0;
constexpr double NO_LENGTH_LIMIT = -9999999.0;
constexpr int TREE_NAME_SIZE = 32;  // 31 characters and the terminator

// States of the single-column model whose tables a node holds: a column's
// branch matrix is NODE_STATES x NODE_STATES, its partial likelihood rows
// NODE_STATES long.
constexpr int NODE_STATES = 2;
using NodeMatrix_ = double[NODE_STATES][NODE_STATES];
using NodeRow_ = double[NODE_STATES];

struct TreeNode_;

// The list of every tree node of the run and the node counter (the source
// of node ids). Changed only by the tree reader and the pruning stages, on
// the driver's thread, before any worker starts.
extern TreeNode_* NodeList;
extern int NumNodes;

struct TreeNode_ {
  TreeNode_* left = nullptr;   // first child
  TreeNode_* right = nullptr;  // second child
  TreeNode_* up = nullptr;     // one step toward the start node
  TreeNode_* prev = nullptr;   // node list
  TreeNode_* next = nullptr;
  char name[TREE_NAME_SIZE] = {};  // non-empty exactly for tips
  double distance = NO_LENGTH;     // length of the branch to up
  int id = 0;
  int numtips = 0;
  char* seq = nullptr;  // the tip's row of seqs, when attached
  int color = 0;        // colour index of the branch to up
  // Likelihood tables, created by the site model when it first needs them:
  // per column the branch transition probabilities and the partial
  // likelihoods through each side, all in one block (tables) that the node
  // owns; at a tip likeRight is the same rows as likeLeft (both hold the
  // tip's observation). Then the branch change values per column.
  double* tables = nullptr;
  NodeMatrix_* siteP = nullptr;
  NodeRow_* likeLeft = nullptr;
  NodeRow_* likeRight = nullptr;
  NodeRow_* likeUp = nullptr;
  double* lnLChange = nullptr;
  double* lnLNoChange = nullptr;
};

// New node with the initial values above and id = NumNodes, which then rises
// by one. The node is not entered into the list.
TreeNode_* MakeTNode();

// Releases the node and every table it owns.
void freeTNode(TreeNode_* node);

// Appends node at the tail of the node list.
void AddNodeList(TreeNode_* node, int id);

// Unlinks node from the node list and lowers NumNodes; does not release it.
void RemNodeList(TreeNode_* node);

// RemNodeList followed by freeTNode.
void RemoveNode(TreeNode_* node);

// Length of the branch between adjacent nodes a and b, read from whichever
// side holds it; NO_LENGTH when neither does.
double getdist(TreeNode_* a, TreeNode_* b);

// Colour of the branch between adjacent nodes a and b; 0 when unset.
int getcolor(TreeNode_* a, TreeNode_* b);

// Number identifying a node record in traces (0 for none).
long node_number(const void* p);

// Releases every node of the node list and empties it.
void ClearNodeList();
