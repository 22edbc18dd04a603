/*
 * Nodes are linked twice: as a tree through left, right and up, and as one global list through
 * prev and next, which ClearNodeList uses to release them. MakeTNode and AddNodeList are separate
 * steps, while RemoveNode unlinks and frees in one. Branch data sits in the record whose up
 * crosses the branch, so the accessors try both ends.
 */
#include "tree/treenode.h"

#include <cstdint>
#include <new>

#include "base/alloc.h"
#include "base/files.h"

TreeNode_* NodeList = nullptr;
int NumNodes = 0;

namespace {

// The last node of the list, so that appending takes constant time; valid
// whenever NodeList is not empty.
TreeNode_* NodeListTail = nullptr;

}  // namespace

TreeNode_* MakeTNode() {
  TreeNode_* node = new (std::nothrow) TreeNode_;
  if (!node) {
    std::printf("Allocation error in MatkeTNode()\n");
    stop_run();
  }
  node->id = NumNodes++;
  return node;
}

void freeTNode(TreeNode_* node) {
  if (!node) return;
  std::free(node->tables);
  freedvec(node->lnLChange);
  freedvec(node->lnLNoChange);
  delete node;
}

void AddNodeList(TreeNode_* node, int id) {
  node->id = id;
  node->next = nullptr;
  if (!NodeList) {
    node->prev = nullptr;
    NodeList = NodeListTail = node;
    return;
  }
  NodeListTail->next = node;
  node->prev = NodeListTail;
  NodeListTail = node;
}

void RemNodeList(TreeNode_* node) {
  if (node->prev) node->prev->next = node->next;
  if (node->next) node->next->prev = node->prev;
  // Head and tail must move before the node's own links are cleared below; removing the only node
  // sets both to null.
  if (NodeList == node) NodeList = node->next;
  if (NodeListTail == node) NodeListTail = node->prev;
  node->prev = node->next = nullptr;
  --NumNodes;
}

// Tree links of the neighbours are not touched, so a caller that keeps the tree must redirect them
// first.
void RemoveNode(TreeNode_* node) {
  RemNodeList(node);
  freeTNode(node);
}

long node_number(const void* p) { return static_cast<long>(reinterpret_cast<std::intptr_t>(p)); }

double getdist(TreeNode_* a, TreeNode_* b) {
  if (!a || !b) {
    std::fprintf(stderr, "Error: no distance when a node is null (%ld--%ld)", node_number(a),
                 node_number(b));
    return NO_LENGTH;
  }
  // When both ends point at each other, a's length wins and b's is used only if a has none.
  if (a->up == b && a->distance > NO_LENGTH_LIMIT) return a->distance;
  if (b->up == a && b->distance > NO_LENGTH_LIMIT) return b->distance;
  return NO_LENGTH;
}

int getcolor(TreeNode_* a, TreeNode_* b) {
  if (!a || !b) {
    std::fprintf(stderr, "Error: no color when a node is null (%ld--%ld)", node_number(a),
                 node_number(b));
    return 0;
  }
  if (a->up == b) return a->color;
  if (b->up == a) return b->color;
  return 0;
}

void ClearNodeList() {
  while (NodeList) RemoveNode(NodeList);
}
