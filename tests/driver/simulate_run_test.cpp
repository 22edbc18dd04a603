// kovscan-simulate as users run it: help and version, refused arguments,
// repeatable output, and alignments that kovscan reads and scans.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/testutil.h"

namespace {

using testutil::read_file;
using testutil::RunResult;
using testutil::ScratchDir;

// The program runs in the scratch folder, so the relative names in args are found there and the
// tests look for its results under dir.
RunResult simulate(const ScratchDir& dir, const std::vector<std::string>& args) {
  return testutil::run_program(KOVSCAN_SIMULATE_EXE, dir.path(), args);
}

// Both options are given alone, without --tree or --out, and must still end with status 0.
TEST(SimulateProgram, HelpAndVersion) {
  ScratchDir dir;
  RunResult help = simulate(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* option : {"--tree", "--out", "--models", "--columns", "--rate", "--freq", "--pair", "--seed"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  RunResult version = simulate(dir, {"--version"});
  EXPECT_EQ(version.status, 0);
  // Searching backwards from position 0 can only match at the very start, so this is a prefix
  // test: text printed before the program name fails it.
  EXPECT_EQ(version.out.rfind("kovscan-simulate ", 0), 0u);
}

// Each case pairs an argument list with a fragment of the expected message and an exit status. The
// small input files written first each carry one defect that a case below relies on.
TEST(SimulateProgram, RefusesBadArgumentsWithoutWriting) {
  ScratchDir dir;
  dir.copy_from(KOVSCAN_EXAMPLES);
  dir.write("models.txt", "1.0 0.5\n2.0\n");
  dir.write("flat.txt", "(a,b,c);\n");
  dir.write("two.txt", "(a:0.1,b:0.2);\n");
  // Each pass wraps the text so far in one more bracket and adds a tip. After t = 2 it reads
  // (((t0:0.1,t1:0.1):0.1,t2:0.1):0.1, with one opening bracket too many. Dropping the first
  // character and the last four, the root's own :0.1, leaves the balanced
  // ((t0:0.1,t1:0.1):0.1,t2:0.1). The full loop gives tips t0 to t300, which is 301 and one above
  // the limit of 300.
  std::string wide = "(t0:0.1";
  for (int t = 1; t < 301; t++) wide = "(" + wide + ",t" + std::to_string(t) + ":0.1):0.1";
  dir.write("wide.txt", wide.substr(1, wide.size() - 5) + ";\n");
  std::string many;
  for (int c = 0; c < 1001; c++) many += "1.0 0.5\n";
  dir.write("many.txt", many);
  struct Case {
    std::vector<std::string> args;
    const char* message;
    // Rows that leave this out expect 1, which here covers unsuitable input files and rejected
    // --pair values.
    int status = 1;  // 2 for a usage error
  } cases[] = {
      {{"--out", "x.pir"}, "--tree is required", 2},
      {{"--tree", "tree.txt"}, "--out is required", 2},
      {{"--tree", "none.txt", "--out", "x.pir"}, "none.txt: cannot open the file"},
      {{"--tree", "tree.txt", "--out", "x.pir", "--models", "models.txt"}, "models.txt: line 2"},
      {{"--tree", "tree.txt", "--out", "x.pir", "--columns", "0"}, "--columns needs a whole number", 2},
      {{"--tree", "tree.txt", "--out", "x.pir", "--freq", "1.5"}, "--freq between 0 and 1", 2},
      {{"--tree", "tree.txt", "--out", "x.pir", "--pair", "0 60 0.25 0.25 0.25 0.25 1 1 1 1"}, "two different columns"},
      {{"--tree", "tree.txt", "--out", "x.pir", "--pair", "0 1 0.5 0.5 0.25 0.25 1 1 1 1"}, "sum to 1"},
      {{"--tree", "tree.txt", "--out", "x.pir", "--pair", "0 1 0.25 0.25 0.25 0.25 1 1 1 1", "--pair",
        "1 2 0.25 0.25 0.25 0.25 1 1 1 1"},
       "one planted pair only"},
      {{"--tree", "flat.txt", "--out", "x.pir"}, "every branch needs a length"},
      {{"--tree", "tree.txt", "--out", "x.pir", "--colour"}, "unknown option '--colour'", 2},
      {{"--tree", "tree.txt", "--out", "x.pir", "extra"}, "unexpected operand 'extra'", 2},
      // Beyond what kovscan reads, endless input, ambiguous seeds.
      {{"--tree", "tree.txt", "--out", "x.pir", "--seed", "0x10"}, "--seed needs a whole number of at least 0 in "
       "decimal digits, not '0x10'", 2},
      {{"--tree", "tree.txt", "--out", "x.pir", "--seed", "1e3"}, "not '1e3'", 2},
      {{"--tree", "tree.txt", "--out", "x.pir", "--seed", "-1"}, "not '-1'", 2},
      {{"--tree", "tree.txt", "--out", "x.pir", "--models", "/dev/zero"},
       "/dev/zero: cannot open the file: a device, not a regular file"},
      {{"--tree", "tree.txt", "--out", "x.pir", "--models", "many.txt"},
       "many.txt: line 1001: more than 1000 column models; kovscan reads at most 1000 columns"},
      {{"--tree", "two.txt", "--out", "x.pir"}, "two.txt: the tree has 2 tips; kovscan reads alignments of 3 to 300"},
      {{"--tree", "wide.txt", "--out", "x.pir"}, "wide.txt: the tree has 301 tips"},
  };
  // The cases share one folder and the same output name, so a file written by one case would also
  // fail the absence check of those after it.
  for (const Case& c : cases) {
    RunResult run = simulate(dir, c.args);
    EXPECT_EQ(run.status, c.status) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(testutil::file_exists(dir / "x.pir")) << c.message;
  }
  // The alignment never replaces an input, by any name.
  const std::string tree = testutil::read_file(dir / "tree.txt");
  // The first list spells the input differently, as ./tree.txt, so comparing the two names as
  // plain text would not be enough to refuse it. The second names the models file as output
  // instead of the tree.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--tree", "tree.txt", "--out", "./tree.txt"},
                                               {"--tree", "tree.txt", "--models", "many.txt", "--out", "many.txt"}}) {
    RunResult run = simulate(dir, args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("--out names the input"), std::string::npos) << run.err;
  }
  // The bytes were read before the two runs, so a refusal that came only after the output had been
  // opened and emptied would show here.
  EXPECT_EQ(testutil::read_file(dir / "tree.txt"), tree);
}

// Column models from a SiteL.crypt-style file render each column with its
// own residues; the same seed writes the same file, another seed another;
// kovscan reads the result and scans it.
TEST(SimulateProgram, AlignmentsRepeatWithTheSeedAndRunThroughKovscan) {
  // The first two runs share seed 5 and differ only in the output name, while the third uses seed
  // 6. The seed 5 file is then checked column by column, and the seed 6 file is what kovscan
  // scans.
  ScratchDir dir;
  dir.copy_from(KOVSCAN_EXAMPLES);
  std::string models;
  // Twelve lines for columns 0 to 11 with residues K and I, then one for column 12 with D and F,
  // so the alignment has 13 columns.
  for (int c = 0; c < 12; c++) models += std::to_string(c) + " 2.0 0.5 -5.0 K I\n";
  models += "12 1.5 0.4 -5.0 D F\n";
  dir.write("models.txt", models);
  // The pair value starts with two different columns, 2 and 5, followed by four frequencies that
  // must sum to 1: 0.45 + 0.05 + 0.05 + 0.45. Both columns use K and I, so planting the pair does
  // not change which residues the check below allows.
  const std::vector<std::string> base = {"--tree", "tree.txt", "--models", "models.txt", "--pair",
                                         "2 5 0.45 0.05 0.05 0.45 6 6 6 6"};
  // Works on a copy of base, so the output name and seed of one run never carry over into the
  // next.
  auto with = [&](const std::string& out, const std::string& seed) {
    std::vector<std::string> a = base;
    a.insert(a.end(), {"--out", out, "--seed", seed});
    return a;
  };
  ASSERT_EQ(simulate(dir, with("a.pir", "5")).status, 0);
  ASSERT_EQ(simulate(dir, with("b.pir", "5")).status, 0);
  // This name matters: the kovscan run at the end is given no file name on its command line and
  // picks up the alignment from the folder.
  ASSERT_EQ(simulate(dir, with("alignment.pir", "6")).status, 0);
  const std::string a = read_file(dir / "a.pir");
  EXPECT_EQ(a, read_file(dir / "b.pir"));
  EXPECT_NE(a, read_file(dir / "alignment.pir"));
  EXPECT_NE(a.find(">P1;Vibrio_alpha\n"), std::string::npos);
  // Column 12 holds only D and F, the other columns only K and I.
  for (size_t at = a.find(">P1;"); at != std::string::npos; at = a.find(">P1;", at + 1)) {
    // The inner search finds the end of the >P1; line and the outer one the end of the title line
    // after it, so row is the start of the third line, where the residues begin.
    const size_t row = a.find('\n', a.find('\n', at) + 1) + 1;
    const std::string residues = a.substr(row, 13);
    for (int c = 0; c < 12; c++) EXPECT_TRUE(residues[c] == 'K' || residues[c] == 'I') << residues;
    EXPECT_TRUE(residues[12] == 'D' || residues[12] == 'F') << residues;
  }
  // This must come after the third simulate call, which writes the alignment to be scanned.
  RunResult run = testutil::run_kovscan(dir.path(), {"--no-table", "--threads", "1"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(read_file(dir / "corrs.out").empty());
}

}  // namespace
