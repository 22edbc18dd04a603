// Further tree utilities: tip counts, a dump of the node links and the
// exchange of two subtrees addressed by node id.
#pragma once

#include <cstdio>

struct TreeNode_;

// Calls of counttips made in this process.
extern int NumCycles;

// Most calls of counttips one process may make; the next one stops it.
constexpr int MAX_COUNTTIPS_CALLS = 100;

// Number of tips in the part of the tree reached from node away from from
// (0 for a none node); stored in node's numtips and in that of every node
// below it. A node with neither left nor right counts as one tip. Every call
// raises NumCycles; the call that takes it above 100 stops the process with
// status 3 and no message.
int counttips(TreeNode_* node, TreeNode_* from);

// Lists every node of the part of the tree reached from node away from from
// on standard error (links and identity numbers cut to three digits by chop,
// distance, id, numtips); writes the name of every tip to file.
void treeprint2(FILE* file, TreeNode_* node, TreeNode_* from);

// Exchanges the subtree whose top node has id id1 with the one whose top
// node has id id2, each keeping its branch length. Writes "swapping nodes %d
// and %d.\n" on standard error first. An id outside 0 to NumNodes - 1 stops
// the process with status 1. An id in range that no node of the list
// carries, a node without an up link, or two subtrees of which one holds the
// other (or the two ends of one branch) leave the tree unchanged with a
// message on standard error. A parent that does not link back to its child
// is reported ("unlinked up node 1 in swapnodes." or "... 2 ...") and the
// other links are changed. Two children of one node are exchanged when id1
// is the left one; with id1 the right one the parent keeps its children.
void swapnodes(int id1, int id2);

// 0 when node is none, 1 otherwise; target and from are not used.
int innode(TreeNode_* target, TreeNode_* node, TreeNode_* from);

// value modulo 1000, with the sign of value.
int chop(long value);

// Writes the characters of text up to its terminating zero, as nameprint.
void nameprint2(FILE* file, const char* text);
