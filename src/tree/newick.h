// Reading a tree in parenthesised (Newick) notation into linked nodes, and
// the clean-up of the top of the tree as read.
#pragma once

#include <cstdio>

#include "base/limits.h"
#include "tree/treenode.h"

// Deepest nesting of groups the reader accepts. The reader and every later
// tree walk recurse once per level, so the depth is bounded to keep them
// well inside the stack.
constexpr int MAX_TREE_DEPTH = 2000;

// Reads the tree of an open tree file and returns its start node after
// Rootless. source names the file in error messages. Blanks, tabs, line
// ends, apostrophes and bracketed comments are skipped; labels and support
// values after a group's ")" are read and ignored. A file without "(" prints
// "No tree format in treefile!" and stops the run with status 1; a misplaced
// signal stops it with status 10 (the message then names the file, line,
// column and the character found); a NUL byte, a tip name longer than
// MAXNAME characters, a ":" without a number, a branch length that is not a
// finite number up to MAX_BRANCH_LENGTH, nesting deeper than MAX_TREE_DEPTH,
// a comment never closed, a tip name given twice, a tree without any tip, an
// empty group "()" or anything but the top group's label, length and ";"
// after the tree (a second tree, say) stops it with status 1, naming the
// file (and the line and column where the reader is). A negative branch
// length is read as 0 (then stored, as every length below 1e-05, as 1e-05);
// one notice on standard error after the tree says how many there were and
// where the most negative is.
TreeNode_* GetTree(FILE* stream, const char* source = "tree file");

// Reads one member whose first character is in current (the whole tree when
// up is none) and leaves in current the first character after it.
TreeNode_* ReadTree(FILE* stream, int& current, TreeNode_* up, int depth);
TreeNode_* entertnode(FILE* stream, int& current, TreeNode_* up, int depth);

// Next character with white space, apostrophes and bracketed comments
// removed; end of file (and the byte 0xFF) as -1.
int getnc(FILE* stream);

// 0 when c is a signal ("(", ")", ",", ":", ";", end of file), 1 otherwise.
int namesignal(int c);

// Stores first, then current and the following name characters into name;
// leaves the terminating signal in current.
void readtname(FILE* stream, char* name, int first, int& current);

// The misplaced-signal failure: message on standard error, then the file,
// line and column of the last character read; exit status 10.
[[noreturn]] void doerror(int code);

// Number of none links among left, right, up; a, b, c receive the links that
// are set, in that order, and none in the remaining places.
int GetNumNulls(TreeNode_* node, TreeNode_** a, TreeNode_** b, TreeNode_** c);

// Clears every link of x that refers to y and every link of y that refers to x.
void ChopNodes(TreeNode_* x, TreeNode_* y);

// Removes node alone (from none), joining its two neighbours, or the whole
// subtree beyond from. Returns 0.
int RemNodeTree(TreeNode_* node, TreeNode_* from);

// Removes unnamed nodes with fewer than three neighbours from the top of the
// tree; returns the node that takes node's place.
TreeNode_* Rootless(TreeNode_* node, TreeNode_* from);
