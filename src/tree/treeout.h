// Writing the tree in TreeTool notation, and its length and node listing.
#pragma once

#include <cstdio>

#include "tree/treenode.h"

// Writes the subtree at node seen from from; with from none, the whole tree
// followed by the TreeTool trailer and ";\n". pos < 0 labels tips with their
// names, pos >= 0 with their residue at column pos.
void treeprint(FILE* file, TreeNode_* node, TreeNode_* from, int pos);

void nameprint(FILE* file, const char* text);

// Annotation and length of the branch between node and from.
void printdist(FILE* file, TreeNode_* node, TreeNode_* from);

void TreeToolBranch(FILE* file, int colour, int nodeValue, int width);

// Tree style and colour table.
void TreeToolEnd(FILE* file);

// Sum of the branch lengths of the subtree, plus the branch to from.
double Tree_Length(TreeNode_* node, TreeNode_* from);

// One diagnostic line per node, top-down.
void Tree_View(FILE* file, TreeNode_* node, TreeNode_* from);
