/*
 * Writes a tree as nested parenthesised groups with bracketed colour and width annotations, and
 * also sums its branch lengths and lists its nodes. Each walk is told which neighbour it came from
 * and skips that link, so up, left and right are treated alike. A null from marks the top of the
 * walk; in treeprint it also decides who writes the closing colour table and ";".
 */
#include "tree/treeout.h"

#include <initializer_list>

#include "base/noise.h"

namespace {

// The hues of one colour group on the 0 to 65535 scale; the falling values
// are those of the historical table (26213, not 26214, at step 3).
constexpr int RISING[5] = {0, 13107, 26214, 39321, 52428};
constexpr int FALLING[5] = {65535, 52428, 39321, 26213, 13106};
constexpr int FULL = 65535;

struct Rgb {
  int red, green, blue;
};

// Entry 1 + 5 * group + step of the colour table.
Rgb colour_entry(int group, int step) {
  // One channel stays full, one stays zero and the third moves with step, which must be 0 to 4.
  // Group 1, step 2 is entry 1 + 5 + 2 = 8: 65535,0,26214.
  switch (group) {
    case 0: return {FULL, FALLING[step], 0};
    case 1: return {FULL, 0, RISING[step]};
    case 2: return {FALLING[step], 0, FULL};
    case 3: return {0, RISING[step], FULL};
    case 4: return {0, FULL, FALLING[step]};
    default: return {RISING[step], FULL, 0};
  }
}

bool has_children(const TreeNode_* node) { return node->left || node->right; }

void print_label(FILE* file, const TreeNode_* node, int pos) {
  // At a column position, a tip without a sequence prints nothing. The column is not checked
  // against the row's length.
  if (pos < 0)
    nameprint(file, node->name);
  else if (node->seq)
    std::fprintf(file, "%c", node->seq[pos]);
}

}  // namespace

void nameprint(FILE* file, const char* text) {
  for (; *text; ++text) std::fprintf(file, "%c", *text);
}

void TreeToolBranch(FILE* file, int colour, int nodeValue, int width) {
  std::fprintf(file, "[&&treetool:Node:nbc=%d:]", nodeValue);
  std::fprintf(file, "[&&treetool:Branch:bft=%d:bfc=%d:bbt=%d:bbc=%d:]", width, colour, width, colour);
}

void TreeToolEnd(FILE* file) {
  std::fprintf(file, "\n[&&treetool:Tree:tty=%s]", "Boxed");
  std::fprintf(file, "\n[&&treetool:Color:0,0,0:");
  // Group has to be the outer loop so that entries follow the black entry 0 in index order, 1 to
  // 30.
  for (int group = 0; group < 6; ++group)
    for (int step = 0; step < 5; ++step) {
      Rgb rgb = colour_entry(group, step);
      std::fprintf(file, "%d,%d,%d:", rgb.red, rgb.green, rgb.blue);
    }
  std::fprintf(file, "]\n");
}

void printdist(FILE* file, TreeNode_* node, TreeNode_* from) {
  if (!node || !from) return;
  double length = getdist(node, from);
  int colour = getcolor(node, from);
  // getcolor gives 0 for an unset colour; that and anything above 24 is written as 1.
  if (colour < 1 || colour > 24) colour = 1;
  TreeToolBranch(file, colour, 0, 10);
  // A branch without a length keeps its annotation but gets no number; 0.12345 is written as
  // ":0.123" and a line end.
  if (length > NO_LENGTH_LIMIT) std::fprintf(file, ":%4.3f\n", length);
}

void treeprint(FILE* file, TreeNode_* node, TreeNode_* from, int pos) {
  std::fprintf(stderr, "1 ");
  if (!node) return;
  std::fprintf(stderr, "2 ");
  if (!from && loudness > 1) std::fprintf(stderr, "Printing Tree.\n");

  if (!has_children(node)) {
    // The partner has children, so the restarted call cannot come back to this case.
    if (!from && node->up && has_children(node->up)) {
      // A tip as start node: write the tree as seen from its partner.
      treeprint(file, node->up, nullptr, pos);
      return;
    }
    if (!from && node->up) {
      // Two tips facing each other: write them as one group.
      std::fprintf(file, "(");
      print_label(file, node, pos);
      std::fprintf(file, ",");
      print_label(file, node->up, pos);
      // The single branch between the two tips is written once, after the second label.
      printdist(file, node->up, node);
      std::fprintf(file, ")");
      TreeToolEnd(file);
      std::fprintf(file, ";\n");
      return;
    }
    print_label(file, node, pos);
    return;
  }

  std::fprintf(file, "(");
  bool first = true;
  // Below the top, up is normally from and is skipped. At a start node with up P, left A and right
  // B the order is (P,A,B), each followed by its own branch.
  for (TreeNode_* link : {node->up, node->left, node->right}) {
    if (!link || link == from) continue;
    if (!first) std::fprintf(file, ",");
    first = false;
    treeprint(file, link, node, pos);
    printdist(file, link, node);
  }
  std::fprintf(file, ")");
  if (!from) {
    TreeToolEnd(file);
    std::fprintf(file, ";\n");
  }
}

// Each branch is added once, on entering its far end. A missing length adds NO_LENGTH, so the sum
// is a real length only when every branch has one.
double Tree_Length(TreeNode_* node, TreeNode_* from) {
  if (!node) return 0.0;
  double length = from ? getdist(node, from) : 0.0;
  for (TreeNode_* link : {node->left, node->right, node->up})
    if (link && link != from) length += Tree_Length(link, node);
  return length;
}

void Tree_View(FILE* file, TreeNode_* node, TreeNode_* from) {
  if (!node) return;
  // Distance is the node's own field, not getdist, so a length held only by the other end does not
  // show here.
  std::fprintf(file, "Node %d (%ld).  Left %ld Right %ld Up %ld Distance %lf Seq %ld Name %s\n", node->id,
               node_number(node), node_number(node->left), node_number(node->right), node_number(node->up),
               node->distance, node_number(node->seq), node->name);
  for (TreeNode_* link : {node->left, node->right, node->up})
    if (link && link != from) Tree_View(file, link, node);
}
