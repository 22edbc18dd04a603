// The scan benchmark's input generator: reproducible folders in the layout
// kovscan reads, columns that a run keeps and fits, and its command line.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/testutil.h"

namespace {

namespace fs = std::filesystem;
using testutil::read_file;
using testutil::ScratchDir;

// The complete contents of an output folder. Of these, splitdef does not depend on the seed.
const char* FILES[] = {"tree.txt", "alignment.pir", "splitdef", "control_file"};

// --seqs 4 --cols 6 --seed 7.
const char* PINNED_TREE = R"((S001:0.0641,(S004:0.0403,(S002:0.0680,S003:0.0712):0.0418):0.0394);
)";
// Each column holds two residues, twice each: the first reads K, C, C, K from S001 to S004 and the
// second S, S, I, I.
const char* PINNED_ALIGNMENT = R"(>P1;S001
S001, simulated sequence
KSLVHA*
>P1;S002
S002, simulated sequence
CSTNMN*
>P1;S003
S003, simulated sequence
CITNMN*
>P1;S004
S004, simulated sequence
KILVHA*
)";

// A status of -1 remains when the shell could not be started or did not exit normally, so it
// matches no status a test expects.
struct GenResult {
  int status = -1;
  std::string out, err;
};

// Runs the generator with args (each quoted), from the folder work.
GenResult Generate(const ScratchDir& work, const std::vector<std::string>& args) {
  // Changing to work first makes a relative output folder land inside it. The single quotes keep
  // spaces in arguments together, so no argument or path may itself contain a single quote.
  std::string command = "cd '" + work.path().string() + "' && '" KOVSCAN_MAKE_SCAN_INPUT "'";
  for (const auto& arg : args) command += " '" + arg + "'";
  command += " >.gen-out 2>.gen-err";
  int raw = std::system(command.c_str());
  GenResult result;
  if (raw != -1 && WIFEXITED(raw)) result.status = WEXITSTATUS(raw);
  result.out = read_file(work / ".gen-out");
  result.err = read_file(work / ".gen-err");
  // The captured output is removed once read, so that work holds nothing but what the test and the
  // generator put there.
  fs::remove(work / ".gen-out");
  fs::remove(work / ".gen-err");
  return result;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct Record {
  std::string name, title, residues;  // residues without the closing '*'
  bool starred = false;
};

// Splits PIR text into records and sets longestLine to the length of the longest line, headers and
// titles included. Residues may run over several lines and are joined.
std::vector<Record> ReadPir(const std::string& text, size_t& longestLine) {
  std::vector<Record> records;
  longestLine = 0;
  std::vector<std::string> lines = Lines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    longestLine = std::max(longestLine, lines[i].size());
    if (lines[i].rfind(">P1;", 0) == 0) {
      records.push_back({lines[i].substr(4), i + 1 < lines.size() ? lines[i + 1] : "", "", false});
      // The title is stepped over here, otherwise its letters would be counted as residues. Its
      // length must then be measured separately.
      ++i;
      if (i < lines.size()) longestLine = std::max(longestLine, lines[i].size());
      continue;
    }
    if (records.empty()) continue;
    std::string& residues = records.back().residues;
    // Letters after the '*' are still added to the residues, so stray text behind the end of a
    // sequence shows up as a wrong length.
    for (char c : lines[i]) {
      if (c == '*')
        records.back().starred = true;
      else
        residues += c;
    }
  }
  return records;
}

// Tip names of a Newick string: the words before ':' that follow '(' or ','.
std::vector<std::string> TipNames(const std::string& newick) {
  std::vector<std::string> names;
  for (size_t i = 0; i < newick.size(); ++i) {
    if (newick[i] != '(' && newick[i] != ',') continue;
    // In "(A:1,(B:2,C:3):4)" the second '(' directly follows a ',', so the name found there is
    // empty and is skipped. The length 4 follows ')' and is never looked at, which leaves A, B and
    // C.
    size_t end = newick.find_first_of(":,()", i + 1);
    if (end != std::string::npos && end > i + 1) names.push_back(newick.substr(i + 1, end - i - 1));
  }
  return names;
}

// Property value of each residue letter from a splitdef text.
std::map<char, double> Scale(const std::string& splitdef) {
  std::istringstream in(splitdef);
  // The text gives 20 letters and then 20 values in the same order. Reading a char with >> skips
  // spaces and line ends, so the layout does not matter.
  std::vector<char> letters(20);
  for (char& c : letters) in >> c;
  std::map<char, double> scale;
  for (char c : letters) in >> scale[c];
  return scale;
}

TEST(MakeScanInput, SameSeedGivesSameBytesAndAnotherSeedOtherColumns) {
  ScratchDir work;
  const std::vector<std::string> size = {"--seqs", "20", "--cols", "70"};
  auto with = [&](std::vector<std::string> args, const std::string& dir) {
    args.insert(args.begin(), size.begin(), size.end());
    args.push_back(dir);
    GenResult run = Generate(work, args);
    EXPECT_EQ(run.status, 0) << run.err;
  };
  with({"--seed", "5"}, "a");
  with({"--seed", "5"}, "b");
  with({"--seed", "6"}, "c");
  for (const char* name : FILES) {
    // Without this check, two empty texts would pass as equal.
    EXPECT_FALSE(read_file(work / "a" / name).empty()) << name;
    EXPECT_EQ(read_file(work / "a" / name), read_file(work / "b" / name)) << name;
  }
  EXPECT_NE(read_file(work / "a" / "tree.txt"), read_file(work / "c" / "tree.txt"));
  EXPECT_NE(read_file(work / "a" / "alignment.pir"), read_file(work / "c" / "alignment.pir"));
  // The property scale is fixed, so another seed must leave it as it is.
  EXPECT_EQ(read_file(work / "a" / "splitdef"), read_file(work / "c" / "splitdef"));
}

// The simulation is pinned byte for byte, so that benchmark figures taken at
// different times measure the same input. A deliberate change of the
// simulation raises the generator's version and rewrites these texts.
TEST(MakeScanInput, SmallInputIsPinned) {
  ScratchDir work;
  GenResult run = Generate(work, {"--seqs", "4", "--cols", "6", "--seed", "7", "out"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_file(work / "out" / "tree.txt"), PINNED_TREE);
  EXPECT_EQ(read_file(work / "out" / "alignment.pir"), PINNED_ALIGNMENT);
}

TEST(MakeScanInput, WritesKovscanLayoutWithinItsLimits) {
  // The sizes include both ends of the accepted ranges: 4 and 300 sequences, 1 and 1000 columns.
  const struct {
    int seqs, cols, mode;
  } cases[] = {{4, 1, 2}, {4, 9, 1}, {12, 40, 0}, {60, 121, 3}, {300, 1000, 4}};
  ScratchDir work;
  const std::string splitdef = read_file(fs::path(KOVSCAN_EXAMPLES) / "splitdef");
  const std::map<char, double> scale = Scale(splitdef);
  for (const auto& tc : cases) {
    SCOPED_TRACE(std::to_string(tc.seqs) + " x " + std::to_string(tc.cols));
    // The parent folder "nested" does not exist in the first case, so the generator has to create
    // both levels; later cases find it in place.
    const std::string dir = "nested/s" + std::to_string(tc.seqs) + "c" + std::to_string(tc.cols);
    GenResult run = Generate(work, {"--seqs", std::to_string(tc.seqs), "--cols", std::to_string(tc.cols),
                                    "--mode", std::to_string(tc.mode), dir});
    ASSERT_EQ(run.status, 0) << run.err;
    const fs::path out = work / dir;

    EXPECT_EQ(read_file(out / "splitdef"), splitdef);
    EXPECT_EQ(read_file(out / "control_file"),
              "tree.txt\nalignment.pir\n0 1.0 1.0 12345\n0 0 0 0 0\n" + std::to_string(tc.mode) + "\n");

    size_t longest = 0;
    std::vector<Record> records = ReadPir(read_file(out / "alignment.pir"), longest);
    ASSERT_EQ(records.size(), static_cast<size_t>(tc.seqs));
    EXPECT_LE(longest, 99u);
    std::set<std::string> names;
    for (const Record& r : records) {
      EXPECT_LE(r.name.size(), 30u);
      EXPECT_TRUE(r.starred) << r.name;
      EXPECT_EQ(r.residues.size(), static_cast<size_t>(tc.cols)) << r.name;
      names.insert(r.name);
    }
    EXPECT_EQ(names.size(), records.size()) << "sequence names repeat";

    std::string tree = read_file(out / "tree.txt");
    ASSERT_GE(tree.size(), 2u);
    EXPECT_EQ(tree.substr(tree.size() - 2), ";\n");
    std::vector<std::string> tips = TipNames(tree);
    // Equal sets alone would let a tip repeat. With the count below, each sequence has exactly one
    // tip.
    EXPECT_EQ(std::set<std::string>(tips.begin(), tips.end()), names);
    EXPECT_EQ(tips.size(), names.size()) << "a tip appears twice";
    // Bifurcating and rooted: one '(' per internal node, n - 1 of them.
    EXPECT_EQ(static_cast<int>(std::count(tree.begin(), tree.end(), '(')), tc.seqs - 1);

    // Every column holds two residues on opposite sides of the scale, each
    // in at least two sequences, so that a run keeps and fits it.
    int kept = 0;
    for (int c = 0; c < tc.cols; ++c) {
      std::map<char, int> count;
      for (const Record& r : records) ++count[r.residues[c]];
      // The count comes first because std::next(low) needs a second entry to point at. Likewise,
      // the scale.count tests guard the calls of at, which throws for an unknown letter. A
      // property value of 0 falls on the side of the positive ones.
      bool good = count.size() == 2;
      if (good) {
        auto low = count.begin(), high = std::next(low);
        good = scale.count(low->first) && scale.count(high->first) &&
               (scale.at(low->first) < 0) != (scale.at(high->first) < 0) && low->second >= 2 &&
               high->second >= 2;
      }
      kept += good;
    }
    EXPECT_EQ(kept, tc.cols);
  }
}

// The "Mask In Use" record's body on kovscan's standard output.
std::string MaskInUse(const std::string& out) {
  // A record is a header, a title and a body, so the body is two lines below the header. Adding 2
  // to i, instead of subtracting it from the unsigned size, keeps the loop bound right for output
  // of fewer than two lines.
  std::vector<std::string> lines = Lines(out);
  for (size_t i = 0; i + 2 < lines.size(); ++i)
    if (lines[i] == ">P1;Mask In Use") return lines[i + 2];
  // An empty result fails the caller's length check, so a missing record is reported there.
  return "";
}

TEST(MakeScanInput, KovscanKeepsAndPairsTheColumns) {
  ScratchDir work;
  GenResult gen = Generate(work, {"--seqs", "12", "--cols", "40", "run"});
  ASSERT_EQ(gen.status, 0) << gen.err;
  testutil::RunResult run = testutil::run_kovscan(work / "run", {"--no-table"});
  ASSERT_EQ(run.status, 0) << run.err;

  std::string mask = MaskInUse(run.out);
  ASSERT_EQ(mask.size(), 41u) << mask;  // 40 entries and the '*'
  int inUse = static_cast<int>(std::count(mask.begin(), mask.end(), '1'));
  // Up to 4 of the 40 columns may be dropped without failing the test.
  EXPECT_GE(inUse, 36) << mask;

  // Run mode 2 pairs every two fitted columns: those whose fitted frequency
  // is neither 0 nor 1.
  int fitted = 0;
  for (const std::string& line : Lines(run.out)) {
    if (line.rfind("site ", 0) != 0) continue;
    // The 6 is the length of " freq ", so the conversion starts at the number itself.
    double freq = std::atof(line.substr(line.find(" freq ") + 6).c_str());
    fitted += freq != 0.0 && freq != 1.0;
  }
  EXPECT_GE(fitted, 36);
  std::vector<std::string> corrs = Lines(read_file(work / "run" / "corrs.out"));
  // One line is expected for each unordered pair of fitted columns: 36 of them give 36 * 35 / 2 =
  // 630 lines, and all 40 give 780.
  EXPECT_EQ(corrs.size(), static_cast<size_t>(fitted * (fitted - 1) / 2));
}

TEST(MakeScanInput, CommandLine) {
  // Mistakes on the command line give status 2, and a folder that cannot be created gives 1. The
  // seed 18446744073709551616 is 2 to the power 64, one more than an unsigned 64-bit number can
  // hold.
  const struct {
    std::vector<std::string> args;
    int status;
    const char* says;  // expected in standard error, or standard output when status is 0
  } cases[] = {
      {{"--help"}, 0, "Usage: kovscan_make_scan_input"},
      {{"--version"}, 0, "kovscan_make_scan_input "},
      {{}, 2, "no output folder"},
      {{"--seqs", "3", "out"}, 2, "--seqs needs a whole number from 4 to 300"},
      {{"--seqs", "301", "out"}, 2, "--seqs needs"},
      {{"--cols", "0", "out"}, 2, "--cols needs a whole number from 1 to 1000"},
      {{"--cols", "1001", "out"}, 2, "--cols needs"},
      {{"--cols", "12x", "out"}, 2, "--cols needs"},
      {{"--seed", "-1", "out"}, 2, "--seed needs"},
      {{"--seed", "18446744073709551616", "out"}, 2, "--seed needs"},
      {{"--mode", "10", "out"}, 2, "--mode needs"},
      {{"--seqs"}, 2, "--seqs needs a value"},
      {{"--colz", "5", "out"}, 2, "unknown option '--colz'"},
      {{"out", "other"}, 2, "only one output folder"},
      {{"blocker/out"}, 1, "cannot create the folder"},
  };
  for (const auto& tc : cases) {
    ScratchDir work;
    // A regular file of this name makes it impossible to create "blocker/out", whatever the user's
    // permissions are.
    work.write("blocker", "a file where a folder is wanted");
    std::string shown;
    for (const auto& a : tc.args) shown += a + " ";
    SCOPED_TRACE(shown);
    GenResult run = Generate(work, tc.args);
    EXPECT_EQ(run.status, tc.status);
    // Help and version text is looked for in standard output, error messages in standard error, so
    // a message on the wrong stream fails.
    EXPECT_NE((tc.status == 0 ? run.out : run.err).find(tc.says), std::string::npos) << run.out << run.err;
    if (tc.status != 0) {
      // Arguments must be checked before anything is written, so even the folder itself may not
      // appear.
      EXPECT_FALSE(fs::exists(work / "out")) << "files written after an error";
    }
  }
  // The largest seed and the --name=value form are accepted.
  ScratchDir work;
  GenResult run = Generate(work, {"--seed=18446744073709551615", "--cols=3", "--seqs=4", "out"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::exists(work / "out" / "alignment.pir"));
}

}  // namespace
