#include "tree/newick.h"

#include <initializer_list>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "base/files.h"
#include "base/limits.h"
#include "tree/treenode.h"

namespace {

constexpr double MIN_LENGTH = 1e-05;
constexpr int LONGEST_LENGTH_TEXT = 64;

// Where the reader is in the tree file, for error messages. Set by GetTree.
struct Position_ {
  int line = 1;
  int column = 0;
};

struct TreeInput_ {
  const char* source = "tree file";
  Position_ next;    // where the character read next starts counting from
  Position_ last;    // position of the character read last
  int lastChar = -1;  // the character read last, -1 for the end of the file
};

TreeInput_ input;

// Negative branch lengths (tree builders such as neighbour joining write
// small ones) are read as 0; one notice after the tree names how many and
// the most negative.
struct NegativeLengths_ {
  int count = 0;
  double least = 0.0;
  std::string text;  // the most negative as written, and its place
  std::string what;
  Position_ at;
};

NegativeLengths_ negatives;

void note_negative(double length, const std::string& text, const std::string& what, Position_ at) {
  negatives.count++;
  if (length >= negatives.least) return;
  negatives.least = length;
  negatives.text = text;
  negatives.what = what;
  negatives.at = at;
}

void report_negatives() {
  if (negatives.count == 0) return;
  std::fprintf(stderr,
               "%s: %s: %d negative branch length%s read as 0; the most negative, \"%s\" %s, at line %d, "
               "column %d\n",
               ProgramName(), input.source, negatives.count, negatives.count == 1 ? "" : "s", negatives.text.c_str(),
               negatives.what.c_str(), negatives.at.line, negatives.at.column);
}

// Reads one raw character and keeps track of its line and column. A NUL byte
// means the file is not text: refuse it at once rather than read on.
int next_raw(FILE* stream) {
  int c = std::fgetc(stream);
  input.lastChar = c == EOF ? -1 : c;
  if (c == EOF) return c;
  input.last = input.next;
  input.last.column += 1;
  input.next = input.last;
  if (c == '\n') {
    input.next.line += 1;
    input.next.column = 0;
  }
  if (c == '\0')
    input_error(input.source, "line %d, column %d: a NUL byte; this is a binary file, not a tree",
                input.last.line, input.last.column);
  return c;
}

bool is_skipped(int c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\'';
}

// Skips a bracketed comment whose "[" has just been read.
void skip_comment(FILE* stream) {
  Position_ opened = input.last;
  int c;
  do {
    c = next_raw(stream);
  } while (c != ']' && c != EOF);
  if (c == EOF)
    input_error(input.source, "line %d, column %d: the comment opened here is never closed with \"]\"",
                opened.line, opened.column);
}

// Describes a character for messages.
std::string shown(int c) {
  if (c < 0) return "the end of the file";
  if (c < 32 || c > 126) return "the character with code " + std::to_string(c);
  return std::string("\"") + static_cast<char>(c) + "\"";
}

[[noreturn]] void misplaced(int code, int found, Position_ at) {
  std::fflush(stdout);
  std::fprintf(stderr, "\nerror in tree reading. Misplaced signal %d.\n", code);
  std::fprintf(stderr, "%s: %s: line %d, column %d: found %s\n", ProgramName(), input.source, at.line, at.column,
               shown(found).c_str());
  stop_with_status(10);
}

// Reads the branch length after a ":" into the distance of node, and the
// next character into c. Messages name the node by its tip name, or as the
// group just closed.
void read_length(FILE* stream, TreeNode_* node, int& c) {
  std::string text;
  c = getnc(stream);
  Position_ at = input.last;
  while (c != -1 && namesignal(c) && text.size() <= LONGEST_LENGTH_TEXT) {
    text.push_back(static_cast<char>(c));
    c = getnc(stream);
  }
  std::string what = node->name[0] ? std::string("of tip '") + node->name + "'"
                                   : std::string("of the group closed before it");
  if (text.empty())
    input_error(input.source, "line %d, column %d: a \":\" is not followed by a branch length (%s)",
                input.last.line, input.last.column, what.c_str());
  double length;
  if (!parse_real(text.c_str(), &length) || text.size() > LONGEST_LENGTH_TEXT)
    input_error(input.source, "line %d, column %d: the branch length \"%.20s\" %s is not a number", at.line,
                at.column, text.c_str(), what.c_str());
  if (!std::isfinite(length) || length > MAX_BRANCH_LENGTH)
    input_error(input.source, "line %d, column %d: the branch length \"%s\" %s is not a finite number up to %g",
                at.line, at.column, text.c_str(), what.c_str(), MAX_BRANCH_LENGTH);
  if (length < 0.0) {
    note_negative(length, text, what, at);
    length = 0.0;
  }
  node->distance = length < MIN_LENGTH ? MIN_LENGTH : length;
}

// Skips the label or support value written after a group's ")"; internal
// nodes keep an empty name.
void skip_label(FILE* stream, int& c) {
  while (c != -1 && namesignal(c)) c = getnc(stream);
}

void refuse_duplicate_tips() {
  std::set<std::string> names;
  for (TreeNode_* node = NodeList; node; node = node->next) {
    if (node->name[0] == '\0') continue;
    if (!names.insert(node->name).second)
      input_error(input.source, "the tip name '%s' occurs twice in the tree", node->name);
  }
}

// After the top group: its label, its length and ";" may follow (all three
// are ignored), then nothing but blanks and comments. A second tree or any
// other text would be ignored silently otherwise. c is the character after
// the top group's ")".
void refuse_text_after_tree(FILE* stream, int c) {
  skip_label(stream, c);
  if (c == ':') {
    c = getnc(stream);
    skip_label(stream, c);
  }
  if (c == ';') c = getnc(stream);
  if (c != -1)
    input_error(input.source, "line %d, column %d: %s after the end of the tree; a tree file holds one tree",
                input.last.line, input.last.column, shown(c).c_str());
}

}  // namespace

int getnc(FILE* stream) {
  int c;
  for (;;) {
    c = next_raw(stream);
    if (c == '[') {
      skip_comment(stream);
      continue;
    }
    if (!is_skipped(c)) break;
  }
  return (c == EOF || c == 0xFF) ? -1 : c;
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
    if (length >= MAXNAME) {
      name[length] = '\0';
      input_error(input.source,
                  "line %d, column %d: the tip name beginning '%s' is longer than %d characters, the longest "
                  "a sequence name can be",
                  input.last.line, input.last.column, name, MAXNAME);
    }
    name[length++] = static_cast<char>(current);
    current = getnc(stream);
  }
  name[length] = '\0';
}

void doerror(int code) { misplaced(code, input.lastChar, input.last); }

TreeNode_* entertnode(FILE* stream, int& current, TreeNode_* up, int depth) {
  return ReadTree(stream, current, up, depth);
}

TreeNode_* ReadTree(FILE* stream, int& current, TreeNode_* up, int depth) {
  const Position_ currentAt = input.last;
  if (depth > MAX_TREE_DEPTH)
    input_error(input.source, "line %d, column %d: the tree is nested deeper than %d levels", currentAt.line,
                currentAt.column, MAX_TREE_DEPTH);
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
      misplaced(1, c, input.last);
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
    // Below the top "()" is an empty group; at the top the group of one
    // member is closed.
    if (up)
      input_error(input.source, "line %d, column %d: an empty group \"()\"; every group needs a member",
                  currentAt.line, currentAt.column);
    current = getnc(stream);
    return node;
  }
  if (current != '(') misplaced(2, current, currentAt);
  node->left = entertnode(stream, c, node, depth + 1);
  if (c == ',') {
    c = getnc(stream);
  } else if (c == ')') {
    if (!up) current = getnc(stream);
    return node;
  } else {
    misplaced(3, c, input.last);
  }
  node->right = entertnode(stream, c, node, depth + 1);
  if (c != ')') misplaced(4, c, input.last);
  c = getnc(stream);
  skip_label(stream, c);
  if (c == ':') read_length(stream, node, c);
  current = c;
  return node;
}

TreeNode_* GetTree(FILE* stream, const char* source) {
  input = TreeInput_{};
  input.source = source;
  negatives = NegativeLengths_{};
  NumNodes = 0;
  // Everything before the first "(" is skipped, bracketed comments whole.
  int c;
  do c = getnc(stream);
  while (c != '(' && c != -1);
  if (c != '(') {
    std::fprintf(stderr, "No tree format in treefile!");
    std::fputc('\n', stderr);
    input_error(source, "no \"(\" opens a tree in the file");
  }
  int current = '(';
  TreeNode_* top = ReadTree(stream, current, nullptr, 0);
  refuse_text_after_tree(stream, current);
  refuse_duplicate_tips();
  report_negatives();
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
  // neighbour, or nothing for a node left without members (the pruning joins
  // the parent's branches later), instead of restarting from the parent.
  if (from) return k == 1 ? (a == from ? b : a) : nullptr;
  if (k == 2) return Rootless(a, nullptr);
  if (k == 1) return a;
  input_error(input.source, "It is an empty tree");
}
