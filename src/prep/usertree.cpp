/*
 * Parses a Newick tree into an array of nodes linked by index, then prunes, completes, samples and
 * writes such trees. NewickReader makes one pass over the text, and ParseNewick passes its result
 * through KeepTips to dissolve groups of one member. SpreadTips returns marks by node index, the
 * form KeepTips takes. KeepTips renumbers the nodes, so indices, marks and name lists made for one
 * tree do not fit the tree it returns. An empty lengthText means a branch without a length, and
 * FillMissingLengths is the step that fills or refuses those.
 */
#include "prep/usertree.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>

#include "base/failure.h"
#include "base/files.h"
#include "base/limits.h"
#include "prep/textfile.h"

namespace {

// Keeps references to the text and the path, so both must outlive the reader. read() moves the
// tree out at the end, so a reader serves for one call.
class NewickReader {
 public:
  NewickReader(const std::string& text, const std::string& path) : text_(text), path_(path) {}

  PrepTree_ read() {
    skip();
    // With '(' as the first token the root group is open before anything else is read, so current
    // is a valid index wherever a tip, ',' or ')' uses it.
    if (peek() != '(') fail("the tree does not start with '('");
    // The innermost open group, or -1 outside the tree. "(A,(B,C));" makes node 0 for the outer
    // group, 1 for A, 2 for the inner group, 3 for B and 4 for C; each ')' steps back to the
    // parent.
    int current = -1;
    bool expectMember = true;  // after "(" or ","
    while (true) {
      skip();
      const int c = peek();
      if (c == '(') {
        if (!expectMember) fail("'(' where ',' or ')' was expected");
        // expectMember stays true after '(', which is how "()" and "(,A)" are refused.
        current = add_node(current);
        pos_++;
        continue;
      }
      if (c == ',' || c == ')') {
        if (expectMember) fail(c == ',' ? "a tip without a name before ','" : "a tip without a name before ')'");
        pos_++;
        if (c == ',') {
          expectMember = true;
          continue;
        }
        label();  // a group's name or support value, left out
        length(tree_.nodes[static_cast<size_t>(current)]);
        // expectMember is already false here, so the closed group counts as a finished member of
        // its parent and must be followed by ',' or ')'. Closing the root gives -1 and ends the
        // loop.
        current = tree_.nodes[static_cast<size_t>(current)].parent;
        if (current < 0) break;
        continue;
      }
      if (c == EOF || c == ';' || c == ':' || c == '[' || c == ']') {
        if (c == EOF) fail("the file ends inside the tree");
        fail(std::string("'") + static_cast<char>(c) + "' where a tip or '(' was expected");
      }
      if (!expectMember) fail("a tip where ',' or ')' was expected");
      const int tip = add_node(current);
      // Kept so that a repeated name is reported where it begins, not where reading stopped.
      const size_t start = pos_;
      std::string name = label();
      // A quoted label can be empty, as '' is.
      if (name.empty()) fail("a tip without a name");
      if (!names_.insert(name).second) fail_at(start, "the tip name '" + name + "' is given twice");
      tree_.nodes[static_cast<size_t>(tip)].name = name;
      length(tree_.nodes[static_cast<size_t>(tip)]);
      expectMember = false;
    }
    // The tree ends with ";"; anything after it (a second tree of a
    // bootstrap file, say) would be dropped without a word.
    skip();
    // The ';' is optional: text that ends right after the root group is accepted.
    if (peek() == ';') pos_++;
    skip();
    if (peek() != EOF)
      fail("text after the end of the tree (a second tree?); kovscan-prep reads one tree a file");
    return std::move(tree_);
  }

 private:
  // The cast keeps a byte such as 0xFF from turning negative and being taken for EOF.
  int peek() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : EOF; }

  // Skips blanks, line ends and comments in square brackets.
  void skip() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '[') {
        // Comments do not nest: the first ']' ends one, whatever '[' it contains.
        const size_t end = text_.find(']', pos_);
        if (end == std::string::npos) fail("a comment '[' that is never closed");
        pos_ = end + 1;
      } else if (std::strchr(" \t\r\n", c)) {
        pos_++;
      } else {
        break;
      }
    }
  }

  // A label, quoted ('...' or "...", a doubled quote standing for one) or
  // not; empty when none stands here.
  std::string label() {
    skip();
    std::string name;
    const int c = peek();
    // A quote counts only as the first character: 'it''s' reads as it's, while a quote inside an
    // unquoted label is an ordinary character.
    if (c == '\'' || c == '"') {
      const size_t start = pos_++;
      while (true) {
        if (pos_ >= text_.size()) fail_at(start, "a quoted label that is never closed");
        if (text_[pos_] == c) {
          if (pos_ + 1 < text_.size() && text_[pos_ + 1] == c) {
            name.push_back(static_cast<char>(c));
            pos_ += 2;
            continue;
          }
          pos_++;
          return name;
        }
        name.push_back(text_[pos_++]);
      }
    }
    while (pos_ < text_.size() && !std::strchr("(),:;[] \t\r\n", text_[pos_])) name.push_back(text_[pos_++]);
    return name;
  }

  // An optional ":" and branch length for node.
  void length(PrepNode_& node) {
    skip();
    if (peek() != ':') return;
    pos_++;
    skip();
    const size_t start = pos_;
    while (pos_ < text_.size() && !std::strchr("(),:;[] \t\r\n", text_[pos_])) pos_++;
    const std::string word = text_.substr(start, pos_ - start);
    double value = 0.0;
    if (word.empty()) fail_at(start, "':' without a branch length");
    if (!parse_real(word.c_str(), &value) || !std::isfinite(value))
      fail_at(start, "the branch length '" + word + "' is not a number");
    if (value > MAX_BRANCH_LENGTH) fail_at(start, "the branch length " + word + " exceeds " + MAX_BRANCH_LENGTH_TEXT);
    // The user's own spelling is kept beside the value, so an untouched branch is written back
    // exactly as it was read.
    node.lengthText = word;
    node.length = value;
  }

  int add_node(int parent) {
    const int index = static_cast<int>(tree_.nodes.size());
    // Growing the array can move the nodes, so the parent is reached by index afterwards and not
    // through a reference held across this call.
    tree_.nodes.emplace_back();
    tree_.nodes.back().parent = parent;
    if (parent >= 0) tree_.nodes[static_cast<size_t>(parent)].children.push_back(index);
    return index;
  }

  [[noreturn]] void fail(const std::string& message) { fail_at(pos_, message); }

  [[noreturn]] void fail_at(size_t at, const std::string& message) {
    int line = 1, column = 1;
    for (size_t k = 0; k < at && k < text_.size(); k++) {
      column++;
      if (text_[k] == '\n') line++, column = 1;
    }
    Fail(path_, 0, "line %d, column %d: %s", line, column, message.c_str());
  }

  const std::string& text_;
  const std::string& path_;
  size_t pos_ = 0;
  PrepTree_ tree_;
  std::set<std::string> names_;
};

// The first tip below node, for naming a branch.
int first_tip(const PrepTree_& tree, int node) {
  while (!tree.nodes[static_cast<size_t>(node)].tip()) node = tree.nodes[static_cast<size_t>(node)].children[0];
  return node;
}

// Copies node and what is below it into out (under parent), leaving out
// tips not kept and groups without kept tips; a group left with one member
// is replaced by it. Returns the copy's index, or -1.
int copy_kept(const PrepTree_& tree, int node, const std::vector<char>& keep, PrepTree_& out, int parent) {
  const PrepNode_& from = tree.nodes[static_cast<size_t>(node)];
  if (from.tip()) {
    if (!keep[static_cast<size_t>(node)]) return -1;
    out.nodes.push_back(from);
    out.nodes.back().parent = parent;
    return static_cast<int>(out.nodes.size()) - 1;
  }
  // The group takes its slot before its members are copied, because they need its index as their
  // parent.
  const int index = static_cast<int>(out.nodes.size());
  out.nodes.push_back(from);
  out.nodes.back().parent = parent;
  // The copied child indices belong to the old tree; the new ones are gathered in members.
  out.nodes.back().children.clear();
  std::vector<int> members;
  for (int child : from.children) {
    const int copied = copy_kept(tree, child, keep, out, index);
    if (copied >= 0) members.push_back(copied);
  }
  // Taken only after the recursion, since the copies made there can move the array and leave an
  // earlier reference dangling.
  PrepNode_& copy = out.nodes[static_cast<size_t>(index)];
  if (members.size() > 1) {
    copy.children = members;
    return index;
  }
  if (members.empty()) return -1;  // the empty copy stays unreferenced; see KeepTips
  // One member: it takes the group's place and its branch.
  PrepNode_& member = out.nodes[static_cast<size_t>(members[0])];
  member.parent = parent;
  // The joined branch has a known length only if both parts have one. Dropping B from
  // ((A:0.5,B:1):0.25,C:1) leaves A with 0.75.
  if (member.lengthText.empty() || copy.lengthText.empty()) {
    member.lengthText.clear();
  } else {
    member.length += copy.length;
    member.lengthText = ShortestNumber(member.length);
  }
  return members[0];
}

// Sum of branch lengths from tip from to every node.
std::vector<double> distances_from(const PrepTree_& tree, int from) {
  // -1 marks a node not reached yet. Paths in a tree are unique, so the order of visits does not
  // change a distance.
  std::vector<double> d(tree.nodes.size(), -1.0);
  std::vector<int> stack = {from};
  d[static_cast<size_t>(from)] = 0.0;
  while (!stack.empty()) {
    const int n = stack.back();
    stack.pop_back();
    const PrepNode_& node = tree.nodes[static_cast<size_t>(n)];
    auto visit = [&](int next, double length) {
      if (next >= 0 && d[static_cast<size_t>(next)] < 0) {
        // Negative lengths count as 0, which keeps a reached node's distance from looking like the
        // -1 mark.
        d[static_cast<size_t>(next)] = d[static_cast<size_t>(n)] + std::max(length, 0.0);
        stack.push_back(next);
      }
    };
    // A node's length belongs to the branch above it: going up uses the node's own, going down the
    // child's.
    visit(node.parent, node.length);
    for (int child : node.children) visit(child, tree.nodes[static_cast<size_t>(child)].length);
  }
  return d;
}

// names is indexed by node, and its entries are written without quotes, so they must hold no
// Newick punctuation or blanks.
void write_node(const PrepTree_& tree, int n, const std::vector<std::string>& names, std::string& out) {
  const PrepNode_& node = tree.nodes[static_cast<size_t>(n)];
  if (node.tip()) {
    out += names[static_cast<size_t>(n)];
  } else {
    // kovscan reads groups of two, and three at the top: the first members
    // are joined pairwise by branches of length 0 until that many remain.
    const size_t allowed = n == tree.root ? 3 : 2;
    // With members a to d, a group below the root has extra 2 and becomes "(((a,b):0,c):0,d)"; the
    // root has extra 1 and becomes "((a,b):0,c,d)".
    const size_t extra = node.children.size() > allowed ? node.children.size() - allowed : 0;
    out += std::string(extra + 1, '(');
    for (size_t k = 0; k < node.children.size(); k++) {
      if (k > 0) out += ',';
      write_node(tree, node.children[k], names, out);
      if (k >= 1 && k <= extra) out += "):0";
    }
    out += ')';
  }
  if (n != tree.root && !node.lengthText.empty()) out += ":" + node.lengthText;
}

}  // namespace

PrepTree_ ParseNewick(const std::string& text, const std::string& path) {
  PrepTree_ read = NewickReader(text, path).read();
  // Groups of one member (as "((A,B,C));" has) are removed on the way.
  return KeepTips(read, std::vector<char>(read.nodes.size(), 1));
}

// Needs a tree with at least one node.
std::vector<int> TreeTips(const PrepTree_& tree) {
  std::vector<int> tips;
  std::vector<int> stack = {tree.root};
  while (!stack.empty()) {
    const int n = stack.back();
    stack.pop_back();
    const PrepNode_& node = tree.nodes[static_cast<size_t>(n)];
    if (node.tip()) tips.push_back(n);
    // Pushed in reverse so that the first child is popped first and the tips come out in the order
    // of the text.
    for (auto child = node.children.rbegin(); child != node.children.rend(); ++child) stack.push_back(*child);
  }
  return tips;
}

void FillMissingLengths(PrepTree_& tree, const std::string& text, const std::string& path) {
  double value = 0.0;
  // A text that does not parse as a number counts as none given.
  const bool given = !text.empty() && parse_real(text.c_str(), &value);
  for (size_t k = 0; k < tree.nodes.size(); k++) {
    PrepNode_& node = tree.nodes[k];
    // The root has no branch above it, so it needs no length.
    if (static_cast<int>(k) == tree.root || !node.lengthText.empty()) continue;
    if (!given) {
      // Groups carry no name, so the message points to one by its first tip.
      const PrepNode_& tip = tree.nodes[static_cast<size_t>(first_tip(tree, static_cast<int>(k)))];
      if (node.tip())
        Fail(path, 0, "the branch of tip '%s' has no length (give one with --missing-length X)",
                    tip.name.c_str());
      Fail(path, 0, "the branch above the group of tip '%s' has no length (give one with --missing-length X)",
                  tip.name.c_str());
    }
    node.lengthText = text;
    node.length = value;
  }
}

// keep needs an entry for each node of tree, but only those of tips are read. When no tip is kept
// the result has no nodes.
PrepTree_ KeepTips(const PrepTree_& tree, const std::vector<char>& keep) {
  PrepTree_ copied;
  const int root = copy_kept(tree, tree.root, keep, copied, -1);
  // Renumber from the new root, leaving out copies that nothing refers to.
  PrepTree_ out;
  if (root < 0) return out;
  out.nodes.push_back(copied.nodes[static_cast<size_t>(root)]);
  out.nodes[0].parent = -1;
  out.nodes[0].lengthText.clear();
  // The loop runs on over the nodes it appends, so parents precede their children and the root is
  // node 0. Until a node's turn comes, its children still hold indices into copied.
  for (size_t k = 0; k < out.nodes.size(); k++) {
    // A copy, because push_back below can move out.nodes while the list is being walked.
    const std::vector<int> children = out.nodes[k].children;
    for (size_t c = 0; c < children.size(); c++) {
      out.nodes[k].children[c] = static_cast<int>(out.nodes.size());
      out.nodes.push_back(copied.nodes[static_cast<size_t>(children[c])]);
      out.nodes.back().parent = static_cast<int>(k);
    }
  }
  return out;
}

// first is the node index of a tip that must be kept, or negative for none; the marks returned are
// by node index too.
std::vector<char> SpreadTips(const PrepTree_& tree, int count, int first) {
  const std::vector<int> tips = TreeTips(tree);
  std::vector<char> keep(tree.nodes.size(), 0);
  if (static_cast<size_t>(count) >= tips.size()) {
    for (int t : tips) keep[static_cast<size_t>(t)] = 1;
    return keep;
  }
  // The tip farthest from every tip chosen so far. Without a first tip, the
  // tip farthest from the tree's first tip (one end of its longest path).
  std::vector<double> nearest(tree.nodes.size(), std::numeric_limits<double>::infinity());
  int next = first;
  if (next < 0) {
    const std::vector<double> fromFirst = distances_from(tree, tips[0]);
    next = tips[0];
    // Only a strictly larger distance replaces the choice, so ties go to the earlier tip.
    for (int t : tips)
      if (fromFirst[static_cast<size_t>(t)] > fromFirst[static_cast<size_t>(next)]) next = t;
  }
  // Here count is below the number of tips, so an unchosen tip remains after each round and next
  // is valid at the start of each. With tips A:1, B:5, C:3, D:4 on one group, count 2 and no
  // first, B is farthest from A (6); then D, at 9 from B, beats C at 8 and A at 6.
  for (int chosen = 0; chosen < count; chosen++) {
    keep[static_cast<size_t>(next)] = 1;
    const std::vector<double> d = distances_from(tree, next);
    // nearest holds each tip's distance to its closest chosen tip, so one walk of the tree per
    // round is enough to update it.
    for (int t : tips) nearest[static_cast<size_t>(t)] = std::min(nearest[static_cast<size_t>(t)], d[static_cast<size_t>(t)]);
    next = -1;
    for (int t : tips)
      if (!keep[static_cast<size_t>(t)] && (next < 0 || nearest[static_cast<size_t>(t)] > nearest[static_cast<size_t>(next)]))
        next = t;
  }
  return keep;
}

// The tree must have a root node, and names needs an entry at each tip's index; entries for groups
// are not read.
std::string WriteNewick(const PrepTree_& tree, const std::vector<std::string>& names) {
  std::string out;
  write_node(tree, tree.root, names, out);
  return out + ";\n";
}
