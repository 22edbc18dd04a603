// kovscan-simulate: writes a PIR alignment of two-state columns simulated
// along a tree, for power analysis and calibration of kovscan's tests.
//
//   kovscan-simulate --tree FILE --out FILE [--models FILE | --columns N
//                    [--rate R] [--freq F]] [--pair "i j pi_aa pi_ab pi_ba
//                    pi_bb r0 r1 r2 r3"]... [--seed N]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/files.h"
#include "stats/fastlike.h"
#include "stats/simalign.h"
#include "tree/newick.h"
#include "tree/prune.h"
#include "tree/treenode.h"

namespace {

constexpr const char* kProgram = "kovscan-simulate";

const char* kUsage =
    "Usage: kovscan-simulate --tree FILE --out FILE [options]\n\n"
    "Simulates two-state columns along the tree (Newick, with branch lengths) and writes\n"
    "them as a PIR alignment, each state rendered by one residue of a property group.\n\n"
    "Options:\n"
    "  --tree FILE        the tree; every tip gets one sequence\n"
    "  --out FILE         the alignment to write (written whole, then renamed)\n"
    "  --models FILE      one column per line: 'rate freq', or a SiteL.crypt line\n"
    "                     'column rate freq lnl A B' (A and B render states 1 and 2)\n"
    "  --columns N        N columns of one model instead (default 50)\n"
    "  --rate R           that model's rate (default 1.0)\n"
    "  --freq F           its frequency of state 1 (default 0.5)\n"
    "  --pair \"i j pi_aa pi_ab pi_ba pi_bb r0 r1 r2 r3\"\n"
    "                     plants a dependent pair: columns i and j (from 0) simulated\n"
    "                     together under the pair model; may be repeated\n"
    "  --seed N           seed of the generator (default 1)\n"
    "  --help             print this text and exit\n"
    "  --version          print the version and exit\n";

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
  std::exit(1);
}

struct Args_ {
  std::string tree, out, models;
  int columns = 50;
  double rate = 1.0, freq = 0.5;
  unsigned long long seed = 1;
  std::vector<std::string> pairs;
};

double number(const char* option, const std::string& text) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0') fail(std::string(option) + " needs a number, not '" + text + "'");
  return v;
}

Args_ parse(int argc, char** argv) {
  Args_ a;
  for (int k = 1; k < argc; k++) {
    std::string word = argv[k], value;
    const size_t eq = word.find('=');
    bool inlineValue = false;
    if (word.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = word.substr(eq + 1);
      word.resize(eq);
      inlineValue = true;
    }
    if (word == "--help") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    }
    if (word == "--version") {
      std::printf("%s %s\n", kProgram, KOVSCAN_VERSION);
      std::exit(0);
    }
    static const char* valued[] = {"--tree", "--out", "--models", "--columns", "--rate", "--freq", "--pair", "--seed"};
    bool known = false;
    for (const char* v : valued) known = known || word == v;
    if (!known) fail("unknown argument '" + word + "' (try '" + kProgram + " --help')");
    if (!inlineValue) {
      if (k + 1 >= argc) fail("the option '" + word + "' needs a value");
      value = argv[++k];
    }
    if (word == "--tree") a.tree = value;
    if (word == "--out") a.out = value;
    if (word == "--models") a.models = value;
    if (word == "--pair") a.pairs.push_back(value);
    if (word == "--rate") a.rate = number("--rate", value);
    if (word == "--freq") a.freq = number("--freq", value);
    if (word == "--columns") {
      const double n = number("--columns", value);
      if (n < 1 || n > 1000 || n != static_cast<int>(n)) fail("--columns needs a whole number from 1 to 1000");
      a.columns = static_cast<int>(n);
    }
    if (word == "--seed") {
      const double n = number("--seed", value);
      if (n < 0 || n != static_cast<double>(static_cast<long long>(n))) fail("--seed needs a whole number of at least 0");
      a.seed = static_cast<unsigned long long>(n);
    }
  }
  if (a.tree.empty()) fail("--tree is required (try '" + std::string(kProgram) + " --help')");
  if (a.out.empty()) fail("--out is required");
  if (!(a.rate > 0.0) || !(a.freq > 0.0 && a.freq < 1.0))
    fail("--rate must be above 0 and --freq between 0 and 1");
  return a;
}

std::vector<SimColumn_> column_models(const Args_& a) {
  std::vector<SimColumn_> columns;
  if (a.models.empty()) {
    SimColumn_ c;
    c.rate = a.rate;
    c.freq = a.freq;
    columns.assign(static_cast<size_t>(a.columns), c);
    return columns;
  }
  std::ifstream in(a.models);
  if (!in) fail(a.models + ": cannot open the file: " + std::strerror(errno));
  std::stringstream text;
  text << in.rdbuf();
  std::string error;
  if (!ParseColumnModels(text.str(), columns, error)) fail(a.models + ": " + error);
  return columns;
}

}  // namespace

int main(int argc, char** argv) {
  const Args_ args = parse(argc, argv);
  const std::vector<SimColumn_> columns = column_models(args);
  std::vector<SimPair_> pairs;
  std::vector<bool> used(columns.size(), false);
  for (const std::string& text : args.pairs) {
    SimPair_ pair;
    std::string error;
    if (!ParsePlantedPair(text, static_cast<int>(columns.size()), pair, error)) fail("--pair '" + text + "': " + error);
    if (used[static_cast<size_t>(pair.i)] || used[static_cast<size_t>(pair.j)])
      fail("--pair '" + text + "': a column can be in one planted pair only");
    used[static_cast<size_t>(pair.i)] = used[static_cast<size_t>(pair.j)] = true;
    pairs.push_back(pair);
  }

  FILE* treeFile = std::fopen(args.tree.c_str(), "r");
  if (!treeFile) fail(args.tree + ": cannot open the file: " + std::strerror(errno));
  TreeNode_* root = GetTree(treeFile, args.tree.c_str());
  std::fclose(treeFile);
  // Every tip keeps its place: give each a row before the tree is unrooted.
  std::vector<std::string> names;
  std::vector<std::vector<char>> marks;
  for (TreeNode_* n = NodeList; n; n = n->next)
    if (n->name[0] != '\0') marks.emplace_back(columns.size() + 1, 'A');
  size_t tip = 0;
  for (TreeNode_* n = NodeList; n; n = n->next)
    if (n->name[0] != '\0') n->seq = marks[tip++].data();
  root = PruneTree(root);
  if (!root) fail(args.tree + ": the tree has no tips");
  FastTree_ tree;
  MakeFastTree(tree, root);
  if (tree.tipSeqs.size() < 2) fail(args.tree + ": the tree needs at least two tips");
  for (const char* seq : tree.tipSeqs)
    for (TreeNode_* n = NodeList; n; n = n->next)
      if (n->seq == seq) names.push_back(n->name);
  for (const FastNode_& e : tree.nodes)
    if (e.parent >= 0 && !(e.t > NO_LENGTH_LIMIT)) fail(args.tree + ": every branch needs a length");

  std::vector<std::string> rows;
  SimulateAlignment(tree, columns, pairs, args.seed, rows);
  StagedFile staged;
  FILE* out = open_staged(staged, args.out.c_str());
  std::fputs(FormatPir(names, rows).c_str(), out);
  commit_staged(staged);
  return 0;
}
