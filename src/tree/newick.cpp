#include "tree/newick.h"

#include <initializer_list>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "base/files.h"
#include "tree/treenode.h"

namespace {

// Name of the tree file being read, for error messages.
const char* tree_source = "tree file";

constexpr double MIN_LENGTH = 1e-05;

// Reads a length into the distance of node and the next character into c.
void read_length(FILE* stream, TreeNode_* node, int& c) {
  node->distance = getnd(stream);
  c = getnc(stream);
}

void refuse_duplicate_tips() {
  std::set<std::string> names;
  for (TreeNode_* node = NodeList; node; node = node->next) {
    if (node->name[0] == '\0') continue;
    if (!names.insert(node->name).second)
      input_error(tree_source, "the tip name '%s' occurs twice in the tree", node->name);
  }
}

}  // namespace

int getnc(FILE* stream) {
  int c;
  do {
    c = std::fgetc(stream);
  } while (c == ' ' || c == '\n' || c == '\'');
  return (c == EOF || c == 0xFF) ? -1 : c;
}

double getnd(FILE* stream) {
  double length;
  if (std::fscanf(stream, "%lf", &length) != 1)
    input_error(tree_source, "a \":\" is not followed by a branch length");
  return length < MIN_LENGTH ? MIN_LENGTH : length;
}

int namesignal(int c) {
  switch (c) {
    case '(':
    case ')':
    case ',':
    case ':':
    case ';':
    case '\n':
    case -1:
      return 0;
    default:
      return 1;
  }
}

void readtname(FILE* stream, char* name, int first, int& current) {
  int length = 0;
  name[length++] = static_cast<char>(first);
  while (namesignal(current)) {
    if (length >= TREE_NAME_SIZE - 1) {
      name[length] = '\0';
      input_error(tree_source, "the tip name beginning '%s' is longer than %d characters", name,
                  TREE_NAME_SIZE - 1);
    }
    name[length++] = static_cast<char>(current);
    current = getnc(stream);
  }
  name[length] = '\0';
}

void doerror(int code) {
  std::fflush(stdout);
  std::fprintf(stderr, "\nerror in tree reading. Misplaced signal %d.\n", code);
  std::exit(10);
}

TreeNode_* entertnode(FILE* stream, int& current, TreeNode_* up, int depth) {
  return ReadTree(stream, current, up, depth);
}

TreeNode_* ReadTree(FILE* stream, int& current, TreeNode_* up, int depth) {
  TreeNode_* node = MakeTNode();
  AddNodeList(node, node->id);
  int c = getnc(stream);

  if (!up) {
    // The outermost group: its first member hangs on up.
    node->up = entertnode(stream, c, node, depth + 1);
    if (c == ':') read_length(stream, node, c);
    if (c == ',')
      c = getnc(stream);
    else if (c != ')')
      doerror(1);
  } else {
    node->up = up;
  }

  if (namesignal(current)) {
    readtname(stream, node->name, current, c);
    if (c == ':') read_length(stream, node, c);
    current = c;
    return node;
  }

  if (current == '(' && c == ')') {
    current = c;
    return node;
  }
  if (current != '(') doerror(2);
  node->left = entertnode(stream, c, node, depth + 1);
  if (c == ',')
    c = getnc(stream);
  else if (c == ')')
    return node;
  else
    doerror(3);
  node->right = entertnode(stream, c, node, depth + 1);
  if (c != ')') doerror(4);
  c = getnc(stream);
  if (c == ':') read_length(stream, node, c);
  current = c;
  return node;
}

TreeNode_* GetTree(FILE* stream, const char* source) {
  tree_source = source;
  NumNodes = 0;
  int c;
  do {
    c = std::fgetc(stream);
  } while (c != '(' && c != EOF && c != 0xFF);
  if (c != '(') {
    std::fprintf(stderr, "No tree format in treefile!");
    std::fputc('\n', stderr);
    stop_run();
  }
  int current = '(';
  TreeNode_* top = ReadTree(stream, current, nullptr, 0);
  refuse_duplicate_tips();
  return Rootless(top, nullptr);
}

int GetNumNulls(TreeNode_* node, TreeNode_** a, TreeNode_** b, TreeNode_** c) {
  TreeNode_* set[3] = {nullptr, nullptr, nullptr};
  int found = 0;
  for (TreeNode_* link : {node->left, node->right, node->up})
    if (link) set[found++] = link;
  *a = set[0];
  *b = set[1];
  *c = set[2];
  return 3 - found;
}

void ChopNodes(TreeNode_* x, TreeNode_* y) {
  if (x->left == y) x->left = nullptr;
  if (x->right == y) x->right = nullptr;
  if (x->up == y) x->up = nullptr;
  if (y->left == x) y->left = nullptr;
  if (y->right == x) y->right = nullptr;
  if (y->up == x) y->up = nullptr;
}

namespace {

// Joins the two neighbours a and b of node past it; the joined branch gets
// the sum of the two lengths.
void join_past(TreeNode_* node, TreeNode_* a, TreeNode_* b) {
  if (a->left == node) a->left = b;
  if (a->right == node) a->right = b;
  double d = getdist(a, node) + getdist(b, node);
  if (a->up == node) {
    a->distance = d;
    a->up = b;
  }
  if (b->left == node) b->left = a;
  if (b->right == node) b->right = a;
  if (b->up == node) {
    b->distance = (a->up == b) ? NO_LENGTH : d;
    b->up = a;
  }
}

}  // namespace

int RemNodeTree(TreeNode_* node, TreeNode_* from) {
  if (from) {
    ChopNodes(node, from);
    for (TreeNode_* link : {node->left, node->right, node->up})
      if (link) RemNodeTree(link, node);
    RemoveNode(node);
    return 0;
  }
  TreeNode_ *a, *b, *c;
  int k = GetNumNulls(node, &a, &b, &c);
  if (k == 2)
    ChopNodes(node, a);
  else if (k == 1)
    join_past(node, a, b);
  RemoveNode(node);
  return 0;
}

TreeNode_* Rootless(TreeNode_* node, TreeNode_* from) {
  TreeNode_ *a, *b, *c;
  int k = GetNumNulls(node, &a, &b, &c);
  if (k == 0) {
    if (node->left != from) node->left = Rootless(node->left, node);
    if (node->right != from) node->right = Rootless(node->right, node);
    if (node->up != from) node->up = Rootless(node->up, node);
    return node;
  }
  if (node->name[0] != '\0') return node;
  RemNodeTree(node, nullptr);
  // Below the top the parent is still being walked: hand it the joined
  // neighbour, or nothing for an empty group (the pruning joins the parent's
  // branches later), instead of restarting from the parent.
  if (from) return k == 1 ? (a == from ? b : a) : nullptr;
  if (k == 2) return Rootless(a, nullptr);
  if (k == 1) return a;
  input_error(tree_source, "It is an empty tree");
}
