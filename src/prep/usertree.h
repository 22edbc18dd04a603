// Phylogenetic trees in Newick notation as users have them (quoted labels,
// inner labels and support values, comments, missing lengths), reduced to the
// form kovscan reads: named tips, branch lengths, groups of two below a top
// group of two or three.
#pragma once

#include <string>
#include <vector>

struct PrepNode_ {
  std::string name;         // a tip's label (unquoted); empty for groups
  std::string lengthText;   // the branch length as written, empty when missing
  double length = 0.0;      // its value
  int parent = -1;
  std::vector<int> children;
  bool tip() const { return children.empty(); }
};

struct PrepTree_ {
  std::vector<PrepNode_> nodes;  // node 0 is the root
  int root = 0;
};

// Reads the first tree of text (path names it in messages). Comments in
// square brackets are skipped; labels of groups (names and support values)
// are read and left out. Refuses syntax errors (naming line and column), a
// length that is not a finite number or exceeds MAX_BRANCH_LENGTH
// (base/limits.h), a tip without a name, and a tip name given twice.
PrepTree_ ParseNewick(const std::string& text, const std::string& path);

// The tips of tree, in the order of the text.
std::vector<int> TreeTips(const PrepTree_& tree);

// Gives every branch without a length the length text, or refuses the tree
// naming the first tip (or the tips below the group) of a branch without one.
void FillMissingLengths(PrepTree_& tree, const std::string& text, const std::string& path);

// The tree with only the tips whose keep entry (by node index) is true:
// groups left with one member are replaced by it, their lengths added.
PrepTree_ KeepTips(const PrepTree_& tree, const std::vector<char>& keep);

// count tips spread over the tree: starting from the tip first (or, when
// first is -1, from one end of the tree's longest path), each next tip is the
// one farthest (along the branches) from all chosen so far; ties go to the
// earlier tip of TreeTips. Returns a keep vector for KeepTips.
std::vector<char> SpreadTips(const PrepTree_& tree, int count, int first = -1);

// The tree in kovscan's notation, on one line ending with ";\n": groups of
// more than two members below the top (and more than three at the top) are
// resolved into groups of two joined by branches of length 0; tip k is
// written as names[k].
std::string WriteNewick(const PrepTree_& tree, const std::vector<std::string>& names);
