// The kovscan-structure executable, run on the bundled example and on bad
// input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "structure/structure_support.h"
#include "support/testutil.h"

namespace {

using structtest::split_lines;
using testutil::RunResult;
using testutil::ScratchDir;

const char* const HEADER = "col_i\tcol_j\tres_i\taa_i\tres_j\taa_j\tca_dist\tmin_heavy_dist\tdelta_lnl";

// The PDB text with the residue name of every residue whose number is a
// multiple of every replaced by name.
std::string renamed_residues(const std::string& pdb, int every, const std::string& name) {
  std::string out;
  for (std::string line : split_lines(pdb)) {
    if (line.rfind("ATOM", 0) == 0) {
      int number = std::stoi(line.substr(22, 4));
      if (number % every == 0) line.replace(17, 3, name);
    }
    out += line + "\n";
  }
  return out;
}

// A folder with the example's alignment and structure and the golden
// corrs.out of its run.
void prepare(const ScratchDir& dir) {
  dir.copy_from(KOVSCAN_EXAMPLES);
  dir.write("corrs.out", testutil::read_file(KOVSCAN_GOLDEN_FILE("example/corrs.out")));
}

RunResult run(const ScratchDir& dir, const std::vector<std::string>& args) {
  return testutil::run_program(KOVSCAN_STRUCTURE_EXE, dir.path(), args);
}

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream in(line);
  std::string f;
  while (std::getline(in, f, '\t')) out.push_back(f);
  return out;
}

// The column pair and DeltaLnL of every line of corrs.out.
struct Pair {
  int i, j;
  double delta;
};
std::vector<Pair> corrs_pairs(const std::string& text) {
  std::vector<Pair> pairs;
  for (const std::string& line : split_lines(text)) {
    Pair p;
    p.i = std::atoi(line.c_str());
    p.j = std::atoi(line.c_str() + line.find(' ') + 1);
    p.delta = std::atof(line.c_str() + line.find("DeltaLnL ") + 9);
    pairs.push_back(p);
  }
  return pairs;
}

TEST(StructureCommand, ReportsTheTopPairsOfTheExample) {
  ScratchDir dir;
  prepare(dir);
  RunResult r = run(dir, {"--top", "10", "--out", "top", "vibrio_alpha.pdb", "alignment.pir", "corrs.out"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> out = split_lines(r.out);
  ASSERT_EQ(out.size(), 12u) << r.out;
  EXPECT_EQ(out[0], HEADER);

  // The ten pairs with the largest DeltaLnL, largest first.
  std::vector<Pair> pairs = corrs_pairs(testutil::read_file(dir / "corrs.out"));
  std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.delta > b.delta; });
  int within = 0, apart = 0;
  for (int k = 0; k < 10; k++) {
    std::vector<std::string> f = fields(out[static_cast<size_t>(k) + 1]);
    ASSERT_EQ(f.size(), 9u) << out[static_cast<size_t>(k) + 1];
    EXPECT_EQ(std::stoi(f[0]), pairs[static_cast<size_t>(k)].i);
    EXPECT_EQ(std::stoi(f[1]), pairs[static_cast<size_t>(k)].j);
    EXPECT_NEAR(std::stod(f[8]), pairs[static_cast<size_t>(k)].delta, 5e-7);
    // Vibrio_alpha has no gap: column c is residue c + 1 of the model.
    EXPECT_EQ(f[2], std::to_string(pairs[static_cast<size_t>(k)].i + 1));
    EXPECT_EQ(f[4], std::to_string(pairs[static_cast<size_t>(k)].j + 1));
    EXPECT_EQ(f[3].size(), 3u);
    double ca = std::stod(f[6]), heavy = std::stod(f[7]);
    EXPECT_GT(ca, 0.0);
    // The two alpha carbons are heavy atoms too, so the closest heavy atoms
    // are never farther apart; in this example's pairs the side chains bring
    // them at most 4.2 A closer.
    EXPECT_LE(heavy, ca);
    EXPECT_GE(heavy, ca - 4.9);
    EXPECT_EQ(f[6].substr(f[6].find('.')).size(), 4u);  // three decimals
    within += heavy <= 8.0;
    apart += std::abs(std::stoi(f[4]) - std::stoi(f[2])) >= 6;
  }
  EXPECT_EQ(out[11], "# top 10 pairs: " + std::to_string(within) + " within 8 A (closest heavy atoms), " +
                         std::to_string(apart) + " at least 6 residues apart in sequence");

  // The PDB copy marks exactly the residues of the reported pairs.
  std::vector<int> marked;
  for (int k = 1; k <= 10; k++)
    for (int c : {0, 1}) marked.push_back(std::stoi(fields(out[static_cast<size_t>(k)])[2 + 2 * c]));
  std::string pdb = testutil::read_file(dir / "top.pdb");
  int atoms = 0;
  for (const std::string& line : split_lines(pdb)) {
    ASSERT_EQ(line.size(), 80u) << line;
    if (line.rfind("ATOM", 0) != 0) continue;
    atoms++;
    int res = std::stoi(line.substr(22, 4));
    bool isMarked = std::find(marked.begin(), marked.end(), res) != marked.end();
    EXPECT_EQ(line.substr(54, 6), isMarked ? "  1.00" : "  0.00") << line;
  }
  EXPECT_EQ(atoms, 547);

  // The script loads that copy and defines the same residues.
  std::string ras = testutil::read_file(dir / "top.ras");
  EXPECT_EQ(ras.rfind("load pdb \"top.pdb\" \nscript setup.ras\ndefine group0 ", 0), 0u) << ras;
  std::sort(marked.begin(), marked.end());
  marked.erase(std::unique(marked.begin(), marked.end()), marked.end());
  std::string group;
  for (int res : marked) {
    if (!group.empty()) group += ',';
    group += std::to_string(res);
  }
  EXPECT_NE(ras.find("define group0 " + group + "\n"), std::string::npos) << ras;
  EXPECT_NE(ras.find("define theset groupA\nscript emphset.ras\n"), std::string::npos) << ras;
}

TEST(StructureCommand, EveryPairWithoutTopAndTheNamedSequence) {
  ScratchDir dir;
  prepare(dir);
  RunResult all = run(dir, {"vibrio_alpha.pdb", "alignment.pir", "corrs.out"});
  ASSERT_EQ(all.status, 0) << all.err;
  size_t pairs = split_lines(testutil::read_file(dir / "corrs.out")).size();
  EXPECT_EQ(split_lines(all.out).size(), pairs + 2);
  EXPECT_NE(all.out.find("# top " + std::to_string(pairs) + " pairs: "), std::string::npos);
  EXPECT_TRUE(testutil::file_exists(dir / "contacts.pdb"));
  EXPECT_TRUE(testutil::file_exists(dir / "contacts.ras"));
  EXPECT_NE(all.err.find("chain A of vibrio_alpha.pdb matched to sequence Vibrio_alpha"), std::string::npos);

  RunResult named =
      run(dir, {"--seq", "Vibrio_alpha", "--chain", "A", "--top", "3", "vibrio_alpha.pdb", "alignment.pir", "corrs.out"});
  ASSERT_EQ(named.status, 0) << named.err;
  std::vector<std::string> allLines = split_lines(all.out), namedLines = split_lines(named.out);
  ASSERT_EQ(namedLines.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(namedLines.begin(), namedLines.begin() + 4),
            std::vector<std::string>(allLines.begin(), allLines.begin() + 4));
}

TEST(StructureCommand, HelpAndVersion) {
  ScratchDir dir;
  RunResult help = run(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: kovscan-structure [options] PDB ALIGNMENT CORRS\n", 0), 0u);
  for (const char* option : {"--chain C", "--seq NAME", "--top N", "--out PREFIX"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  RunResult version = run(dir, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("kovscan-structure ", 0), 0u);
}

TEST(StructureCommand, RefusesBadInputWithAClearMessage) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {{}, 2, "expected PDB ALIGNMENT CORRS, got 0 file names"},
      {{"vibrio_alpha.pdb", "alignment.pir"}, 2, "expected PDB ALIGNMENT CORRS, got 2 file names"},
      {{"--colour", "x", "vibrio_alpha.pdb", "alignment.pir", "corrs.out"}, 2, "unknown option '--colour'"},
      {{"vibrio_alpha.pdb", "alignment.pir", "corrs.out", "--top"}, 2, "option '--top' needs a value"},
      {{"--top", "0", "vibrio_alpha.pdb", "alignment.pir", "corrs.out"}, 2, "--top needs a whole number of at least 1, not '0'"},
      {{"--top", "5x", "vibrio_alpha.pdb", "alignment.pir", "corrs.out"}, 2, "--top needs a whole number of at least 1"},
      {{"--chain", "AB", "vibrio_alpha.pdb", "alignment.pir", "corrs.out"}, 2, "--chain takes one character"},
      {{"--out", "a\"b", "vibrio_alpha.pdb", "alignment.pir", "corrs.out"}, 2, "must not hold a double quote"},
      {{"missing.pdb", "alignment.pir", "corrs.out"}, 1, "missing.pdb: cannot open the file: No such file"},
      {{"vibrio_alpha.pdb", "missing.pir", "corrs.out"}, 1, "missing.pir: cannot open the file"},
      {{"vibrio_alpha.pdb", "alignment.pir", "missing.out"}, 1, "missing.out: cannot open the file"},
      {{"vibrio_alpha.pdb", "splitdef", "corrs.out"}, 1, "splitdef"},
      {{"vibrio_alpha.pdb", "alignment.pir", "bad.out"}, 1, "bad.out: line 2: the line has no DeltaLnL value"},
      {{"vibrio_alpha.pdb", "alignment.pir", "wide.out"}, 1, "wide.out: line 1: column 112 is beyond the alignment's 112 columns"},
      {{"alignment.pir", "alignment.pir", "corrs.out"}, 1, "alignment.pir: no amino-acid ATOM records"},
      {{"--chain", "B", "vibrio_alpha.pdb", "alignment.pir", "corrs.out"}, 1, "vibrio_alpha.pdb: no chain 'B'"},
      {{"other.pdb", "alignment.pir", "corrs.out"}, 1,
       "other.pdb: no sequence of the alignment alignment.pir matches any chain: the closest, sequence Vibrio_alpha "
       "on chain A has identity 80.4% and coverage 100.0%, where 90% and 50% are needed (--min-identity and "
       "--min-coverage lower them)"},
      {{"--chain", "A", "--min-identity", "84", "other.pdb", "alignment.pir", "corrs.out"}, 1,
       "other.pdb: no sequence of the alignment alignment.pir matches chain A: the closest, sequence Vibrio_alpha "
       "on chain A has identity 80.4% and coverage 100.0%, where 84% and 50% are needed"},
      {{"--seq", "Vibrio_beta", "--min-identity", "95", "vibrio_alpha.pdb", "alignment.pir", "corrs.out"}, 1,
       "vibrio_alpha.pdb: sequence 'Vibrio_beta' of alignment.pir does not match any chain: sequence Vibrio_beta on "
       "chain A has identity 94.6% and coverage 100.0%, where 95% and 50% are needed"},
      {{"--seq", "Nobody", "vibrio_alpha.pdb", "alignment.pir", "corrs.out"}, 1, "alignment.pir: no sequence named 'Nobody'"},
  };
  ScratchDir dir;
  prepare(dir);
  std::string corrs = testutil::read_file(dir / "corrs.out");
  dir.write("bad.out", corrs.substr(0, corrs.find('\n') + 1) + "3 4 fstp 0 0; secp 0 0;\n");
  dir.write("wide.out", "3 112 fstp 0 0; DeltaLnL 1.0;\n");
  // The example's model with every fifth residue renamed TRP: 80% of its
  // residues are Vibrio_alpha's, too few for a match.
  dir.write("other.pdb", renamed_residues(testutil::read_file(dir / "vibrio_alpha.pdb"), 5, "TRP"));
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    RunResult r = run(dir, c.args);
    EXPECT_EQ(r.status, c.status) << shown << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << shown << "\n" << r.err;
    EXPECT_EQ(r.out, "") << shown;
  }
  EXPECT_FALSE(testutil::file_exists(dir / "contacts.pdb"));
  EXPECT_FALSE(testutil::file_exists(dir / "contacts.ras"));
}

TEST(StructureCommand, OutputThatCannotBeCreatedStopsBeforeTheTable) {
  ScratchDir dir;
  prepare(dir);
  RunResult r = run(dir, {"--out", "missing/x", "vibrio_alpha.pdb", "alignment.pir", "corrs.out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "can't open 'missing/x.pdb', peabrain\n");
}

TEST(StructureCommand, PdbFromAPipeIsRefused) {
  ScratchDir dir;
  prepare(dir);
  std::string command = "cat vibrio_alpha.pdb | '" + std::string(KOVSCAN_STRUCTURE_EXE) +
                        "' /dev/stdin alignment.pir corrs.out";
  RunResult piped = structtest::run_command({"/bin/sh", "-c", command}, dir.path());
  EXPECT_EQ(piped.status, 1) << piped.err;
  EXPECT_NE(piped.err.find("/dev/stdin: cannot reposition the file"), std::string::npos) << piped.err;
  EXPECT_EQ(piped.out, "");
}

TEST(StructureCommand, ScriptRunsInRasMol) {
  if (!structtest::have_program("rasmol-classic"))
    GTEST_SKIP() << "rasmol-classic is not installed (Debian package rasmol)";
  ScratchDir dir;
  prepare(dir);
  RunResult r = run(dir, {"--top", "10", "vibrio_alpha.pdb", "alignment.pir", "corrs.out"});
  ASSERT_EQ(r.status, 0) << r.err;
  dir.write("setup.ras", "wireframe off\ncartoons\n");
  dir.write("emphset.ras", "select theset\nspacefill\n");
  std::string script = testutil::read_file(dir / "contacts.ras") + "select theset\nquit\n";
  RunResult ras = structtest::run_rasmol(dir.path(), script);
  ASSERT_EQ(ras.status, 0) << ras.out << ras.err;
  structtest::expect_clean_rasmol(ras.out, {"No atoms selected"});
  EXPECT_NE(ras.out.find("Number of Atoms ....... 547"), std::string::npos) << ras.out;
  EXPECT_NE(ras.out.find("RasMol> select theset\n"), std::string::npos) << ras.out;
  EXPECT_NE(ras.out.find(" atoms selected!"), std::string::npos) << ras.out;
}

}  // namespace
