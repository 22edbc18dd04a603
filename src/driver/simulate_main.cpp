// kovscan-simulate: writes a PIR alignment of two-state columns simulated
// along a tree, for power analysis and calibration of kovscan's tests.
//
//   kovscan-simulate --tree FILE --out FILE [--models FILE | --columns N
//                    [--rate R] [--freq F]] [--pair "i j pi_aa pi_ab pi_ba
//                    pi_bb r0 r1 r2 r3"]... [--seed N]
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/cmdline.h"
#include "base/failure.h"
#include "base/files.h"
#include "base/limits.h"
#include "stats/fastlike.h"
#include "stats/simalign.h"
#include "tree/newick.h"
#include "tree/prune.h"
#include "tree/treenode.h"

namespace {

constexpr const char* kProgram = "kovscan-simulate";

// parse() compares these names as plain strings, so a renamed option must be renamed there too.
constexpr CliOption_ kOptions[] = {
    {"tree", 0, "FILE", "the tree; every tip gets one sequence"},
    {"out", 0, "FILE", "the alignment to write (written whole, then renamed)"},
    {"models", 0, "FILE",
     "one column per line: 'rate freq', or a SiteL.crypt line\n"
     "                       'column rate freq lnl A B' (A and B render states 1 and 2)"},
    {"columns", 0, "N", "N columns of one model instead (default 50)"},
    {"rate", 0, "R", "that model's rate (default 1.0)"},
    {"freq", 0, "F", "its frequency of state 1 (default 0.5)"},
    {"pair", 0, "\"i j pi_aa pi_ab pi_ba pi_bb r0 r1 r2 r3\"",
     "plants a dependent pair: columns i and j (from 0) simulated\n"
     "                       together under the pair model; may be repeated"},
    {"seed", 0, "N", "seed of the generator (default 1)"},
};

const CliProgram_ kProgramLine = {
    kProgram, "--tree FILE --out FILE [options]",
    "Simulates two-state columns along the tree (Newick, with branch lengths) and writes\n"
    "them as a PIR alignment, each state rendered by one residue of a property group.\n",
    kOptions};

// The message goes in as an argument, not as the format, so a percent sign in a file name is
// printed as it stands.
[[noreturn]] void fail(const std::string& message) { CliFailure(kProgram, "%s", message.c_str()); }

// The defaults here are repeated as text in kOptions; change both together.
struct Args_ {
  std::string tree, out, models;
  int columns = 50;
  double rate = 1.0, freq = 0.5;
  unsigned long long seed = 1;
  std::vector<std::string> pairs;
};

// A seed in decimal digits only (hexadecimal, exponents and signs are
// refused: the same text must always mean the same seed).
unsigned long long decimal_seed(const std::string& value) {
  // An empty value fails here. The cast matters because isdigit is undefined for a negative char.
  bool digits = !value.empty();
  for (char c : value) digits = digits && std::isdigit(static_cast<unsigned char>(c));
  // strtoull reports overflow only through errno, which it leaves alone on success, so it is
  // cleared first. With a 64-bit type, 18446744073709551615 is accepted and 18446744073709551616
  // is refused.
  errno = 0;
  const unsigned long long seed = digits ? std::strtoull(value.c_str(), nullptr, 10) : 0;
  if (!digits || errno == ERANGE)
    CliUsageError(kProgramLine, "--seed needs a whole number of at least 0 in decimal digits, not '%s'",
                  value.c_str());
  return seed;
}

// Whether out names the existing file input (by another path, too).
bool same_file(const std::string& out, const std::string& input) {
  std::error_code error;
  // The error_code overload reports failure without throwing: an output that does not exist yet
  // gives false, the usual case. An empty input stands for --models not given. With --tree a.nwk,
  // --out ./a.nwk gives true.
  return !input.empty() && std::filesystem::equivalent(out, input, error);
}

Args_ parse(int argc, char** argv) {
  const CliArgs_ cli = ParseCli(kProgramLine, argc, argv);
  if (!cli.operands.empty()) CliUsageError(kProgramLine, "unexpected operand '%s'", cli.operands[0].c_str());
  Args_ a;
  for (const CliGiven_& given : cli.given) {
    const std::string name = given.option->name;
    const std::string& value = given.value;
    if (name == "tree") a.tree = value;
    if (name == "out") a.out = value;
    if (name == "models") a.models = value;
    if (name == "pair") a.pairs.push_back(value);
    if (name == "rate") a.rate = CliReal(kProgramLine, "rate", value.c_str());
    if (name == "freq") a.freq = CliReal(kProgramLine, "freq", value.c_str());
    if (name == "columns") {
      a.columns = CliWholeNumber(kProgramLine, "columns", value.c_str(), 1);
      if (a.columns > 1000) CliUsageError(kProgramLine, "--columns needs a whole number from 1 to 1000");
    }
    if (name == "seed") a.seed = decimal_seed(value);
  }
  if (a.tree.empty()) CliUsageError(kProgramLine, "--tree is required");
  if (a.out.empty()) CliUsageError(kProgramLine, "--out is required");
  // Checked before any file is read, since committing the alignment under such a name would
  // replace the input.
  for (const std::string* input : {&a.tree, &a.models})
    if (same_file(a.out, *input))
      CliUsageError(kProgramLine, "--out names the input %s; give the alignment another name", input->c_str());
  // Written as negated comparisons so that a NaN, which compares false with everything, is refused
  // too. The check also runs when --models makes both values unused.
  if (!(a.rate > 0.0) || !(a.freq > 0.0 && a.freq < 1.0))
    CliUsageError(kProgramLine, "--rate must be above 0 and --freq between 0 and 1");
  return a;
}

// Returns one model per column. A --models file takes precedence: --columns, --rate and --freq are
// then ignored. Without it, the same model is repeated, so --columns 3 --rate 2 gives three
// columns of rate 2 and frequency 0.5.
std::vector<SimColumn_> column_models(const Args_& a) {
  std::vector<SimColumn_> columns;
  if (a.models.empty()) {
    SimColumn_ c;
    c.rate = a.rate;
    c.freq = a.freq;
    columns.assign(static_cast<size_t>(a.columns), c);
    return columns;
  }
  std::string why;
  FILE* in = open_regular(a.models.c_str(), why);
  if (!in) fail(a.models + ": cannot open the file: " + why);
  // One line per column: kovscan reads at most MAXSITES columns.
  std::string text, line;
  // Counts from 1 so that messages name the line as an editor shows it; the loop ends only at End
  // or through a failure.
  for (int number = 1;; number++) {
    const LineRead read = read_line_bounded(in, line, 1024);
    if (read == LineRead::End) break;
    if (read != LineRead::Line) {
      std::fclose(in);
      fail(a.models + ": line " + std::to_string(number) +
           (read == LineRead::Binary ? ": a NUL byte; this is a binary file" : ": the line is too long"));
    }
    // Only a line with text is refused past the limit, so blank lines at the end of a full file
    // pass this check. Stopping here also bounds how much text is gathered.
    if (number > MAXSITES && line.find_first_not_of(" \t") != std::string::npos) {
      std::fclose(in);
      fail(a.models + ": line " + std::to_string(number) + ": more than " + std::to_string(MAXSITES) +
           " column models; kovscan reads at most " + std::to_string(MAXSITES) + " columns");
    }
    text += line + "\n";
  }
  std::fclose(in);
  std::string error;
  if (!ParseColumnModels(text, columns, error)) fail(a.models + ": " + error);
  return columns;
}

}  // namespace

// Settles the columns and the planted pairs first, then reads and prunes the tree, matches its
// tips to their names, simulates, and writes the output last. A failure in an earlier step thus
// ends the program before the output is staged.
int main(int argc, char** argv) {
  SetProgramName(kProgram);
  const Args_ args = parse(argc, argv);
  const std::vector<SimColumn_> columns = column_models(args);
  std::vector<SimPair_> pairs;
  // Marks the columns already planted, across all --pair options: after a pair of columns 0 and 3,
  // a pair of 3 and 5 is refused because of column 3.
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

  std::string why;
  FILE* treeFile = open_regular(args.tree.c_str(), why);
  if (!treeFile) fail(args.tree + ": cannot open the file: " + why);
  TreeNode_* root = GetTree(treeFile, args.tree.c_str());
  std::fclose(treeFile);
  // Every tip keeps its place: give each a row before the tree is unrooted.
  std::vector<std::string> names;
  // Placeholder rows, whose letters are not the simulated data. Each tip's row has its own
  // address, and that address identifies the tip once the tree is rebuilt as a FastTree_. They
  // must outlive the name lookup below.
  std::vector<std::vector<char>> marks;
  for (TreeNode_* n = NodeList; n; n = n->next)
    if (n->name[0] != '\0') marks.emplace_back(columns.size() + 1, 'A');
  // kovscan reads 3 to MAXSEQS sequences.
  if (marks.size() < 3 || marks.size() > static_cast<size_t>(MAXSEQS))
    fail(args.tree + ": the tree has " + std::to_string(marks.size()) + " tips; kovscan reads alignments of 3 to " +
         std::to_string(MAXSEQS) + " sequences");
  // Walks NodeList in the same order and with the same test as the count above, so the k-th named
  // node gets the k-th row and the index stays in range.
  size_t tip = 0;
  for (TreeNode_* n = NodeList; n; n = n->next)
    if (n->name[0] != '\0') n->seq = marks[tip++].data();
  root = PruneTree(root);
  if (!root) fail(args.tree + ": the tree has no tips");
  FastTree_ tree;
  MakeFastTree(tree, root);
  // The earlier count was of named nodes before pruning; this one is of the tips that reached the
  // fast tree.
  if (tree.tipSeqs.size() < 2) fail(args.tree + ": the tree's shape leaves fewer than two tips to simulate");
  // Finds each tip's node by comparing pointers, not text, as the placeholder rows all read alike.
  // This puts names in the order of tree.tipSeqs, whatever the order of NodeList.
  for (const char* seq : tree.tipSeqs)
    for (TreeNode_* n = NodeList; n; n = n->next)
      if (n->seq == seq) names.push_back(n->name);
  // A node without a parent has no branch above it and is exempt. The negated comparison refuses a
  // NaN length as well.
  for (const FastNode_& e : tree.nodes)
    if (e.parent >= 0 && !(e.t > NO_LENGTH_LIMIT)) fail(args.tree + ": every branch needs a length");

  std::vector<std::string> rows;
  SimulateAlignment(tree, columns, pairs, args.seed, rows);
  // A Failure thrown while staging or committing becomes the exit status here. The commit comes
  // last, after the whole text has been handed to the staged file.
  try {
    StagedFile staged;
    std::fputs(FormatPir(names, rows).c_str(), OpenStaged(staged, args.out));
    CommitStaged(staged);
  } catch (const Failure& failure) {
    return PrintFailure(kProgram, failure);
  }
  return 0;
}
