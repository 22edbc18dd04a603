#include "tree/treeutil.h"

#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include "tree/treenode.h"
#include "tree/treeout.h"

int NumCycles = 0;

int counttips(TreeNode_* node, TreeNode_* from) {
  ++NumCycles;
  if (NumCycles > MAX_COUNTTIPS_CALLS) {
    std::fflush(stdout);
    std::exit(3);
  }
  if (!node) return 0;
  int count = 0;
  if (!node->left && !node->right) {
    count = 1;
  } else {
    for (TreeNode_* link : {node->up, node->left, node->right})
      if (link && link != from) count += counttips(link, node);
  }
  node->numtips = count;
  return count;
}

void treeprint2(FILE* file, TreeNode_* node, TreeNode_* from) {
  if (!node) return;
  std::fprintf(stderr, "\nHead %d From %d Name %s\n", chop(node_number(node)),
               chop(node_number(from)), node->name);
  std::fprintf(stderr, "  left %d right %d up %d\n", chop(node_number(node->left)),
               chop(node_number(node->right)), chop(node_number(node->up)));
  std::fprintf(stderr, "  prev %d next %d\n", chop(node_number(node->prev)),
               chop(node_number(node->next)));
  std::fprintf(stderr, " %d distance %lf  ID %d  Numtips %d\n", chop(node_number(node)),
               node->distance, node->id, node->numtips);
  if (!node->left && !node->right) {
    nameprint(file, node->name);
    return;
  }
  for (TreeNode_* link : {node->left, node->right, node->up})
    if (link && link != from) treeprint2(file, link, node);
}

namespace {

TreeNode_* find_id(int id) {
  for (TreeNode_* node = NodeList; node; node = node->next)
    if (node->id == id) return node;
  return nullptr;
}

// True when target lies in the part of the tree reached from start away from
// from (start itself included). Each node is entered once, so links that do
// not form a tree cannot make the walk run forever.
bool reaches(const TreeNode_* target, TreeNode_* start, TreeNode_* from) {
  std::set<const TreeNode_*> seen = {from};
  std::vector<TreeNode_*> todo = {start};
  while (!todo.empty()) {
    TreeNode_* node = todo.back();
    todo.pop_back();
    if (!node || !seen.insert(node).second) continue;
    if (node == target) return true;
    todo.insert(todo.end(), {node->left, node->right, node->up});
  }
  return false;
}

// In parent, the first of right, left, up that refers to child now refers to
// replacement; false when none does.
bool relink(TreeNode_* parent, TreeNode_* child, TreeNode_* replacement) {
  for (TreeNode_** link : {&parent->right, &parent->left, &parent->up})
    if (*link == child) {
      *link = replacement;
      return true;
    }
  return false;
}

// Why the subtrees at a and b cannot be exchanged, or null when they can.
const char* refusal(TreeNode_* a, TreeNode_* b) {
  if (!a->up || !b->up) return "a node has no up link";
  if (a->up == b && b->up == a) return "the two nodes are the ends of one branch";
  if (reaches(b, a, a->up) || reaches(a, b, b->up))
    return "one subtree holds the other";
  return nullptr;
}

}  // namespace

void swapnodes(int id1, int id2) {
  std::fprintf(stderr, "swapping nodes %d and %d.\n", id1, id2);
  if (id1 > NumNodes - 1 || id1 < 0 || id2 > NumNodes - 1 || id2 < 0) {
    std::fflush(stdout);
    std::exit(1);
  }
  TreeNode_* a = find_id(id1);
  TreeNode_* b = find_id(id2);
  for (auto [node, id] : {std::pair{a, id1}, std::pair{b, id2}})
    if (!node) {
      std::fprintf(stderr, "swapnodes: no node has id %d; the tree is unchanged.\n", id);
      return;
    }
  if (a == b) return;
  if (const char* why = refusal(a, b)) {
    std::fprintf(stderr, "swapnodes: cannot exchange nodes %d and %d (%s); the tree is unchanged.\n",
                 id1, id2, why);
    return;
  }
  TreeNode_* ua = a->up;
  TreeNode_* ub = b->up;
  if (!relink(ua, a, b)) std::fputs("unlinked up node 1 in swapnodes.", stderr);
  if (!relink(ub, b, a)) std::fputs("unlinked up node 2 in swapnodes.", stderr);
  a->up = ub;
  b->up = ua;
}

int innode(TreeNode_* target, TreeNode_* node, TreeNode_* from) {
  (void)target;
  (void)from;
  return node ? 1 : 0;
}

int chop(long value) { return static_cast<int>(value % 1000); }

void nameprint2(FILE* file, const char* text) { nameprint(file, text); }
