#include "tree/prune.h"

#include <cstdio>
#include <string>
#include <utility>

#include "base/files.h"
#include "tree/newick.h"

namespace {

bool is_tip(const TreeNode_* node) { return node->name[0] != '\0'; }

// Points the child link (left or right) of parent that refers to old at
// replacement.
void relink_child(TreeNode_* parent, TreeNode_* old, TreeNode_* replacement) {
  if (parent->left == old)
    parent->left = replacement;
  else if (parent->right == old)
    parent->right = replacement;
}

// Joins from and x, the two neighbours of node, past node; node is removed
// by the caller. The caller stores x in the link through which it reached
// node, so from and x then refer to each other.
void join_neighbours(TreeNode_* node, TreeNode_* from, TreeNode_* x) {
  double joined = getdist(x, node) + getdist(node, from);
  if (x->up == node && (node->up == nullptr || node->up == x)) {
    // from and x both hang from node: they become the central branch.
    x->distance = joined;
    from->distance = joined;
    x->up = from;
  } else if (x->up == node) {
    // The usual case: node hangs below from, x below node.
    x->distance = joined;
    x->up = from;
    // When node and from were the central branch, from holds its length too.
    if (from->up == node) from->distance = joined;
  } else {
    // node hangs below x and from below node.
    from->distance = joined;
    relink_child(x, node, from);
  }
}

}  // namespace

TreeNode_* ChooseStart(TreeNode_* start) {
  if (start && is_tip(start) && !start->seq && start->up) return start->up;
  return start;
}

void TreeWSeqs(TreeNode_* node, TreeNode_* from) {
  if (!node) return;
  if (node->left && node->left != from) TreeWSeqs(node->left, node);
  if (node->right && node->right != from) TreeWSeqs(node->right, node);
  if (node->up && node->up != from) TreeWSeqs(node->up, node);
  if (!is_tip(node) || node->seq || !from) return;
  std::fprintf(stderr, "deleting node %d (%ld) in TreeWSeqs\n", node->id, node_number(node));
  if (from->left == node)
    from->left = nullptr;
  else if (from->right == node)
    from->right = nullptr;
  else
    from->up = nullptr;
  RemoveNode(node);
}

TreeNode_* TreeTrim(TreeNode_* node, TreeNode_* from, TreeNode_* keep) {
  if (!node) return nullptr;
  if (node->left && node->left != from) node->left = TreeTrim(node->left, node, keep);
  if (node->right && node->right != from) node->right = TreeTrim(node->right, node, keep);
  if (node->up && node->up != from) node->up = TreeTrim(node->up, node, keep);

  TreeNode_ *a, *b, *c;
  int k = GetNumNulls(node, &a, &b, &c);
  if (node == keep || !from) return node;
  if (k == 1) {
    if (a == from && b == from) {
      std::fprintf(stderr, "Something wrong");
      return node;
    }
    TreeNode_* x = (a != from) ? a : b;
    join_neighbours(node, from, x);
    RemoveNode(node);
    return x;
  }
  if (k == 2 && !is_tip(node)) {
    if (from->up == node) from->distance = NO_LENGTH;
    RemoveNode(node);
    return nullptr;
  }
  return node;
}

namespace {

// RemRoot for a start node with two neighbours a and b.
TreeNode_* join_at_start(TreeNode_* start, TreeNode_* a, TreeNode_* b) {
  double joined = getdist(a, start) + getdist(b, start);
  TreeNode_* result;
  if (a->up != start) {
    b->up = a;
    b->distance = joined;
    relink_child(a, start, b);
    result = a;
  } else if (b->up != start) {
    a->up = b;
    a->distance = joined;
    relink_child(b, start, a);
    result = b;
  } else {
    a->up = b;
    b->up = a;
    a->distance = b->distance = joined;
    result = a;
  }
  RemoveNode(start);
  return result;
}

// RemRoot for a start node whose only neighbour a is internal: start and a
// go, a's two other neighbours are joined.
TreeNode_* join_past_partner(TreeNode_* start, TreeNode_* a) {
  TreeNode_* result;
  if (a->up == start) {
    TreeNode_* l = a->left;
    TreeNode_* q = a->right;
    double joined = getdist(l, a) + getdist(q, a);
    l->up = q;
    q->up = l;
    l->distance = q->distance = joined;
    result = l;
  } else {
    TreeNode_* u = a->up;
    TreeNode_* child = (a->right == start) ? a->left : a->right;
    double joined = getdist(u, a) + getdist(child, a);
    if (u->up == a) {
      u->up = child;
      u->distance = child->distance = joined;
    } else {
      relink_child(u, a, child);
      child->distance = joined;
    }
    child->up = u;
    result = u;
  }
  RemoveNode(start);
  RemoveNode(a);
  return result;
}

// RemRoot before the move away from a tip.
TreeNode_* rearranged_start(TreeNode_* start) {
  if (is_tip(start)) return start;
  TreeNode_ *a, *b, *c;
  int k = GetNumNulls(start, &a, &b, &c);
  if (k == 1) return join_at_start(start, a, b);
  if (k == 2) {
    if (is_tip(a)) return a;
    TreeNode_ *x, *y, *z;
    if (GetNumNulls(a, &x, &y, &z) == 0) return join_past_partner(start, a);
    return start;
  }
  if (k == 3) {
    std::fprintf(stderr, "It is an empty tree\n");
    return nullptr;
  }
  return start;
}

}  // namespace

TreeNode_* RemRoot(TreeNode_* start) {
  if (!start) return nullptr;
  start = rearranged_start(start);
  // The likelihood walks go down from the start node and stop at tips, so a
  // tip as start node would hide the rest of the tree from them. Its partner
  // takes its place: the inner node a tree written with that tip first
  // starts from.
  if (!start || !is_tip(start)) return start;
  TreeNode_* partner = start->up;
  if (partner && partner->up == start && !is_tip(partner)) return partner;
  return start;
}

TreeNode_* PruneTree(TreeNode_* start) {
  start = ChooseStart(start);
  TreeWSeqs(start, nullptr);
  start = TreeTrim(start, nullptr, start);
  return RemRoot(start);
}

int CountSeqTips(TreeNode_* node, TreeNode_* from) {
  if (!node) return 0;
  int count = (is_tip(node) && node->seq) ? 1 : 0;
  if (node->left && node->left != from) count += CountSeqTips(node->left, node);
  if (node->right && node->right != from) count += CountSeqTips(node->right, node);
  if (node->up && node->up != from) count += CountSeqTips(node->up, node);
  return count;
}

namespace {

// Names of up to three tips reachable from node away from from, for messages.
void collect_tips(TreeNode_* node, TreeNode_* from, std::string& names, int& count) {
  if (!node || count >= 3) return;
  if (node->name[0] != '\0') {
    if (!names.empty()) names += ", ";
    names += node->name;
    ++count;
    return;
  }
  for (TreeNode_* link : {node->left, node->right, node->up})
    if (link && link != from) collect_tips(link, node, names, count);
}

// The first branch without a length beyond from; node and from are its ends.
bool find_missing_length(TreeNode_* node, TreeNode_* from, TreeNode_** end, TreeNode_** other) {
  if (from && getdist(node, from) <= NO_LENGTH_LIMIT) {
    *end = node;
    *other = from;
    return true;
  }
  for (TreeNode_* link : {node->left, node->right, node->up})
    if (link && link != from && find_missing_length(link, node, end, other)) return true;
  return false;
}

}  // namespace

void RequireBranchLengths(TreeNode_* start, const char* source) {
  TreeNode_ *end = nullptr, *other = nullptr;
  if (!start || !find_missing_length(start, nullptr, &end, &other)) return;
  if (end->name[0] != '\0')
    input_error(source, "the branch to tip '%s' has no length", end->name);
  if (other->name[0] != '\0')
    input_error(source, "the branch to tip '%s' has no length", other->name);
  // Name the branch by the tips of its smaller side.
  if (CountSeqTips(end, other) > CountSeqTips(other, end)) std::swap(end, other);
  std::string names;
  int count = 0;
  collect_tips(end, other, names, count);
  input_error(source, "the inner branch above the group of tips %s%s has no length", names.c_str(),
              count >= 3 ? ", ..." : "");
}
