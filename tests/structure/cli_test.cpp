// The kovscan-structure executable, run on the bundled example and on bad
// input.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "runfiles/pairstsv.h"
#include "runfiles/prepfiles.h"
#include "runfiles/textfields.h"
#include "structure/structure_support.h"
#include "support/testutil.h"

namespace {

using structtest::CorrsLine;
using structtest::split_lines;
using testutil::RunResult;
using testutil::ScratchDir;
namespace fs = std::filesystem;

// The first line of the table when no column is added. The tests index rows by it: fields 0 and 1
// are the alignment columns, 2 and 4 the residue numbers, 6 and 7 the distances, 8 the DeltaLnL.
// Added columns come after these nine, so a lone --score column is field 9.
const char* const HEADER = "col_i\tcol_j\tres_i\taa_i\tres_j\taa_j\tca_dist\tmin_heavy_dist\tdelta_lnl";

// The PDB text with the residue name of every residue whose number is a
// multiple of every replaced by name.
std::string renamed_residues(const std::string& pdb, int every, const std::string& name) {
  // Lines that are not ATOM records pass through unchanged, so the copy keeps its line count and
  // order.
  std::string out;
  for (std::string line : split_lines(pdb)) {
    // rfind with start position 0 can match only at the start of the line, which makes it a prefix
    // test. The same idiom is used throughout these tests.
    if (line.rfind("ATOM", 0) == 0) {
      // PDB records have fixed columns: offset 22, four wide, is the residue number and offset 17,
      // three wide, the residue name. std::stoi skips the blanks that pad the number on the left.
      int number = std::stoi(line.substr(22, 4));
      // name has to be three characters long, or the columns after it would shift. With every = 5
      // and residues 1 to 112, the multiples 5, 10, ... 110 are 22 residues, which leaves 90 of
      // 112 unchanged: the 80.4% that the refusal messages quote.
      if (number % every == 0) line.replace(17, 3, name);
    }
    out += line + "\n";
  }
  return out;
}

// A folder with the example's alignment and structure and the golden
// corrs.out of its run.
void prepare(const ScratchDir& dir) {
  // The copy comes first, so that corrs.out holds the golden text whatever the examples folder
  // brings along.
  dir.copy_from(KOVSCAN_EXAMPLES);
  dir.write("corrs.out", testutil::read_file(KOVSCAN_GOLDEN_FILE("example/corrs.out")));
}

// The program is given the scratch folder to work in, which is why the tests pass bare file names
// and then look for the results under dir.
RunResult run(const ScratchDir& dir, const std::vector<std::string>& args) {
  return testutil::run_program(KOVSCAN_STRUCTURE_EXE, dir.path(), args);
}

// Splits at tabs. Two tabs in a row give an empty field, but an empty field at the very end is
// dropped and an empty line gives no fields, so callers check the size where a short row is
// possible before they index.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream in(line);
  std::string f;
  while (std::getline(in, f, '\t')) out.push_back(f);
  return out;
}

// The column pair and DeltaLnL of every line of corrs.out.
struct Pair {
  // Alignment columns as corrs.out writes them, counted from 0.
  int i, j;
  double delta;
};
// Reads corrs.out with a few string searches of its own instead of the program's reader, so the
// expected ranking does not come from the code being tested.
std::vector<Pair> corrs_pairs(const std::string& text) {
  std::vector<Pair> pairs;
  for (const std::string& line : split_lines(text)) {
    Pair p;
    p.i = std::atoi(line.c_str());
    // std::atoi stops at the first character that is not a digit, so the first number is read from
    // the start of the line and the second from just after the first blank.
    p.j = std::atoi(line.c_str() + line.find(' ') + 1);
    // The 9 steps over the eight letters of the label and the blank after it, so that std::atof
    // starts on the number.
    p.delta = std::atof(line.c_str() + line.find("DeltaLnL ") + 9);
    pairs.push_back(p);
  }
  return pairs;
}

// Works out the expected ranking, the summary counts and the marked residues from corrs.out and
// the printed rows, then holds the table, the PDB copy and the RasMol script against them.
TEST(StructureCommand, ReportsTheTopPairsOfTheExample) {
  ScratchDir dir;
  prepare(dir);
  RunResult r = run(dir, {"--top", "10", "--out", "top", "vibrio_alpha.pdb", "alignment.pir", "corrs.out"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> out = split_lines(r.out);
  // The header, ten rows and the summary line. This is an ASSERT because the code below indexes up
  // to out[11].
  ASSERT_EQ(out.size(), 12u) << r.out;
  EXPECT_EQ(out[0], HEADER);

  // The ten pairs with the largest DeltaLnL, largest first.
  std::vector<Pair> pairs = corrs_pairs(testutil::read_file(dir / "corrs.out"));
  // A stable sort leaves pairs of equal DeltaLnL in the order of corrs.out. With std::sort, a tie
  // could put the pairs in another order and make the row by row comparison fail.
  std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.delta > b.delta; });
  // Both counts are rebuilt from the printed rows and later compared with the summary line, so the
  // table and its summary have to agree.
  int within = 0, apart = 0;
  for (int k = 0; k < 10; k++) {
    std::vector<std::string> f = fields(out[static_cast<size_t>(k) + 1]);
    ASSERT_EQ(f.size(), 9u) << out[static_cast<size_t>(k) + 1];
    EXPECT_EQ(std::stoi(f[0]), pairs[static_cast<size_t>(k)].i);
    EXPECT_EQ(std::stoi(f[1]), pairs[static_cast<size_t>(k)].j);
    // The table prints DeltaLnL with six decimals, so rounding can move it by half a unit of the
    // sixth place, which is 5e-7.
    EXPECT_NEAR(std::stod(f[8]), pairs[static_cast<size_t>(k)].delta, 5e-7);
    // Vibrio_alpha has no gap: column c is residue c + 1 of the model.
    EXPECT_EQ(f[2], std::to_string(pairs[static_cast<size_t>(k)].i + 1));
    // The same rule as for the first residue: with no gap in the sequence, column 0 is residue 1,
    // so the residue number is the column plus one.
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
    // The comparison adds 1 when true and 0 when false. The limit is inclusive: a closest distance
    // printed as 8.000 counts as within.
    within += heavy <= 8.0;
    // Separation is measured between the residue numbers and is inclusive too: residues 10 and 16
    // count as apart, 10 and 15 do not.
    apart += std::abs(std::stoi(f[4]) - std::stoi(f[2])) >= 6;
  }
  EXPECT_EQ(out[11], "# top 10 pairs: " + std::to_string(within) + " within 8 A (closest heavy atoms), " +
                         std::to_string(apart) + " at least 6 residues apart in sequence");

  // The PDB copy marks exactly the residues of the reported pairs.
  std::vector<int> marked;
  // k starts at 1 to skip the header, and 2 + 2 * c picks fields 2 and 4, the two residue numbers.
  // A residue that occurs in several pairs is pushed several times; that does not matter for the
  // lookup below, and the repeats are removed before the script is checked.
  for (int k = 1; k <= 10; k++)
    for (int c : {0, 1}) marked.push_back(std::stoi(fields(out[static_cast<size_t>(k)])[2 + 2 * c]));
  std::string pdb = testutil::read_file(dir / "top.pdb");
  int atoms = 0;
  for (const std::string& line : split_lines(pdb)) {
    // Checked before the ATOM filter, so the other records of the copy must be 80 characters wide
    // as well.
    ASSERT_EQ(line.size(), 80u) << line;
    if (line.rfind("ATOM", 0) != 0) continue;
    atoms++;
    int res = std::stoi(line.substr(22, 4));
    bool isMarked = std::find(marked.begin(), marked.end(), res) != marked.end();
    // Offset 54, six wide, is the occupancy field of a PDB atom record. The copy uses it as the
    // mark: 1.00 for atoms of a reported residue, 0.00 for the rest.
    EXPECT_EQ(line.substr(54, 6), isMarked ? "  1.00" : "  0.00") << line;
  }
  // Without this count the loop above would also pass on a copy that had lost its atoms.
  EXPECT_EQ(atoms, 547);

  // The script loads that copy and defines the same residues.
  std::string ras = testutil::read_file(dir / "top.ras");
  // The script has to begin with exactly these lines, including the blank after the quoted file
  // name, since the comparison is anchored at position 0.
  EXPECT_EQ(ras.rfind("load pdb \"top.pdb\" \nscript setup.ras\ndefine group0 ", 0), 0u) << ras;
  // std::unique removes only neighbouring repeats, so the numbers have to be sorted first: 5, 19,
  // 5 becomes 5, 5, 19 and then 5, 19. The script lists the residues in this ascending order too.
  std::sort(marked.begin(), marked.end());
  marked.erase(std::unique(marked.begin(), marked.end()), marked.end());
  std::string group;
  for (int res : marked) {
    if (!group.empty()) group += ',';
    group += std::to_string(res);
  }
  // The newline is part of the search text, so the list must end there. Without it, a list that
  // ends in 5 would also match one that goes on with 58.
  EXPECT_NE(ras.find("define group0 " + group + "\n"), std::string::npos) << ras;
  EXPECT_NE(ras.find("define theset groupA\nscript emphset.ras\n"), std::string::npos) << ras;
}

// Leaving out --top reports the whole of corrs.out, and naming the sequence and chain must give
// the same rows as letting the program find them. The output names also fall back to the prefix
// contacts, since --out is not given.
TEST(StructureCommand, EveryPairWithoutTopAndTheNamedSequence) {
  ScratchDir dir;
  prepare(dir);
  RunResult all = run(dir, {"vibrio_alpha.pdb", "alignment.pir", "corrs.out"});
  ASSERT_EQ(all.status, 0) << all.err;
  size_t pairs = split_lines(testutil::read_file(dir / "corrs.out")).size();
  // One row per pair, plus the header and the summary line.
  EXPECT_EQ(split_lines(all.out).size(), pairs + 2);
  EXPECT_NE(all.out.find("# top " + std::to_string(pairs) + " pairs: "), std::string::npos);
  EXPECT_TRUE(testutil::file_exists(dir / "contacts.pdb"));
  EXPECT_TRUE(testutil::file_exists(dir / "contacts.ras"));
  EXPECT_NE(all.err.find("chain A of vibrio_alpha.pdb matched to sequence Vibrio_alpha"), std::string::npos);

  RunResult named =
      run(dir, {"--seq", "Vibrio_alpha", "--chain", "A", "--top", "3", "vibrio_alpha.pdb", "alignment.pir", "corrs.out"});
  ASSERT_EQ(named.status, 0) << named.err;
  std::vector<std::string> allLines = split_lines(all.out), namedLines = split_lines(named.out);
  // The header, three rows and the summary line.
  ASSERT_EQ(namedLines.size(), 5u);
  // The comparison stops after the header and the three rows, because the fifth line is the
  // summary of this run in one table and a fourth pair or a different summary in the other.
  EXPECT_EQ(std::vector<std::string>(namedLines.begin(), namedLines.begin() + 4),
            std::vector<std::string>(allLines.begin(), allLines.begin() + 4));
}

// One residue that differs from the alignment must not stop the match: the chain is aligned to the
// sequence, the difference is reported on standard error, and the residue still takes part in the
// table.
TEST(StructureCommand, AChainWithAPointChangeIsAlignedToItsSequence) {
  ScratchDir dir;
  prepare(dir);
  // Residue 10 (GLY) of the model renamed TRP.
  std::string model;
  for (std::string line : split_lines(testutil::read_file(dir / "vibrio_alpha.pdb"))) {
    // The test for ATOM stands first, so std::stoi is not run on records that have no residue
    // number at that offset and would make it throw.
    if (line.rfind("ATOM", 0) == 0 && std::stoi(line.substr(22, 4)) == 10) line.replace(17, 3, "TRP");
    model += line + "\n";
  }
  dir.write("changed.pdb", model);
  // Columns 9 and 10 are residues 10 and 11 of the model, so the single pair contains the renamed
  // residue.
  dir.write("pair.out", CorrsLine(9, 10, 1.0));
  RunResult r = run(dir, {"changed.pdb", "alignment.pir", "pair.out"});
  ASSERT_EQ(r.status, 0) << r.err;
  // One change in 112 residues leaves 111 identical: 111 / 112 is 0.9911, printed as 99.1%.
  // Coverage stays at 100% because the changed residue is still aligned.
  EXPECT_NE(r.err.find("kovscan-structure: chain A of changed.pdb aligned to sequence Vibrio_alpha: identity 99.1% "
                       "(111 of 112 aligned residues), coverage 100.0% (of the chain's 112 residues); 0 of the "
                       "sequence's 112 residues have no residue in the chain\n"),
            std::string::npos)
      << r.err;
  // The changed residue is mapped, under the structure's name.
  std::vector<std::string> f = fields(split_lines(r.out)[1]);
  // Only the first six fields are compared: the columns and the residues they map to. The
  // distances and the DeltaLnL are not the point here.
  EXPECT_EQ(std::vector<std::string>(f.begin(), f.begin() + 6),
            (std::vector<std::string>{"9", "10", "10", "TRP", "11", "VAL"}));
}

// The PDB text with every methionine given as selenomethionine: HETATM
// records of residue MSE, whose SD atom is SE.
std::string selenomethionine(const std::string& pdb) {
  // The result keeps the line count and the fixed columns of the original, since each replacement
  // is as wide as the text it replaces.
  std::string out;
  for (std::string line : split_lines(pdb)) {
    if (line.rfind("ATOM", 0) == 0 && line.substr(17, 3) == "MET") {
      // HETATM fills all six columns of the record name, where ATOM is followed by two blanks.
      line.replace(0, 6, "HETATM");
      line.replace(17, 3, "MSE");
      // The atom name is four characters wide and PDB files align the element symbol to the right
      // in its first two. The one-letter S therefore has a blank before it, while the two-letter
      // SE starts in the first column.
      if (line.substr(12, 4) == " SD ") line.replace(12, 4, "SE  ");
    }
    out += line + "\n";
  }
  return out;
}

// The same structure in two other forms must give the same standard output, byte for byte.
// Standard error is left out of the comparison because its messages name the input file.
TEST(StructureCommand, SelenomethionineAndAGzipFileGiveThePlainFilesTable) {
  ScratchDir dir;
  prepare(dir);
  const std::string pdb = testutil::read_file(dir / "vibrio_alpha.pdb");
  // A guard for the test itself: in a model without methionine, mse.pdb would be a plain copy and
  // the comparison would prove nothing.
  ASSERT_NE(pdb.find(" MET A"), std::string::npos);
  dir.write("mse.pdb", selenomethionine(pdb));
  dir.write("vibrio_alpha.pdb.gz", testutil::gzip_of(pdb));
  const RunResult plain = run(dir, {"vibrio_alpha.pdb", "alignment.pir", "corrs.out"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  for (const char* file : {"mse.pdb", "vibrio_alpha.pdb.gz"}) {
    SCOPED_TRACE(file);
    const RunResult r = run(dir, {file, "alignment.pir", "corrs.out"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, plain.out);
  }
}

// Both options succeed without any input files and write to standard output. The version is
// checked by its prefix alone, so a new version number does not break the test.
TEST(StructureCommand, HelpAndVersion) {
  ScratchDir dir;
  RunResult help = run(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: kovscan-structure [options] PDB ALIGNMENT CORRS\n", 0), 0u);
  for (const char* option : {"--chain C", "--seq NAME", "--min-identity P", "--min-coverage P", "--score COLUMN",
                             "--pairs FILE", "--top N", "--out PREFIX"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  RunResult version = run(dir, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("kovscan-structure ", 0), 0u);
}

// Status 2 stands for a command line that is wrong in itself, status 1 for files or names in them
// that fail the run. The percentages sit around known values: Vibrio_beta has 94.6% identity, so
// it takes a raised limit of 95 to refuse it, and other.pdb at 80.4% still fails with the limit
// lowered to 84.
TEST(StructureCommand, RefusesBadInputWithAClearMessage) {
  const struct {
    std::vector<std::string> args;
    int status;
    // A part of the expected standard error, not the whole of it, so a case can quote just the
    // words that matter.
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
      // The operands are checked in order: PDB, ALIGNMENT, CORRS.
      {{"missing.pdb", "missing.pir", "missing.out"}, 1, "missing.pdb: cannot open the file"},
      {{"vibrio_alpha.pdb", "missing.pir", "missing.out"}, 1, "missing.pir: cannot open the file"},
      {{"--min-identity", "101", "vibrio_alpha.pdb", "alignment.pir", "corrs.out"}, 2,
       "--min-identity takes a percentage from 0 to 100, not '101'"},
      {{"--min-coverage", "x", "vibrio_alpha.pdb", "alignment.pir", "corrs.out"}, 2, "--min-coverage"},
      {{"--pairs", "p.tsv", "vibrio_alpha.pdb", "alignment.pir", "corrs.out"}, 2, "--pairs is read only with --score"},
      {{"--score", "col_j", "vibrio_alpha.pdb", "alignment.pir", "corrs.out"}, 2, "--score: col_j is not a score"},
      // A ranking that pairs.tsv no longer has.
      {{"--score", "combined", "vibrio_alpha.pdb", "alignment.pir", "corrs.out"}, 2,
       "--score: combined was retired: plm_apc ranks contacts better; use --score plm_apc"},
      {{"vibrio_alpha.pdb", "missing.pir", "corrs.out"}, 1, "missing.pir: cannot open the file"},
      {{"vibrio_alpha.pdb", "alignment.pir", "missing.out"}, 1, "missing.out: cannot open the file"},
      {{"vibrio_alpha.pdb", "splitdef", "corrs.out"}, 1,
       "kovscan-structure: splitdef: line 1 does not start a record with '>': not a PIR alignment kovscan reads"},
      {{"vibrio_alpha.pdb", "alignment.pir", "bad.out"}, 1, "bad.out: line 2: the field Distance is not as kovscan writes it"},
      // The user's own alignment instead of the run's PIR file.
      {{"vibrio_alpha.pdb", "in.fasta", "corrs.out"}, 1,
       "kovscan-structure: in.fasta: a FASTA file, not the PIR alignment of a run: give the alignment the run's "
       "control_file names"},
      {{"vibrio_alpha.pdb", "in.aln", "corrs.out"}, 1, "kovscan-structure: in.aln: a Clustal alignment, not the PIR"},
      {{"vibrio_alpha.pdb", "in.pir.gz", "corrs.out"}, 1, "kovscan-structure: in.pir.gz: gzip-compressed data, not"},
      {{"vibrio_alpha.pdb", "alignment.pir", "wide.out"}, 1, "wide.out: line 1: column 112 is beyond the alignment's 112 columns"},
      {{"alignment.pir", "alignment.pir", "corrs.out"}, 1, "alignment.pir: no amino-acid ATOM records"},
      {{"cut.pdb.gz", "alignment.pir", "corrs.out"}, 1,
       "kovscan-structure: cut.pdb.gz: the gzip file is cut short (zlib: unexpected end of file)"},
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
  // One folder serves the whole table of cases. The files named missing are left out on purpose,
  // and the ones made below each break one rule.
  ScratchDir dir;
  prepare(dir);
  std::string corrs = testutil::read_file(dir / "corrs.out");
  dir.write("bad.out", corrs.substr(0, corrs.find('\n') + 1) + "3 4 fstp 0 0; secp 0 0;\n");
  // Columns count from 0, so the last of the 112 is 111 and column 112 is the first one beyond the
  // alignment.
  dir.write("wide.out", CorrsLine(3, 112, 1.0));
  dir.write("in.fasta", ">Vibrio_alpha\nMSKGEELF\n");
  dir.write("in.aln", "CLUSTAL W (1.83) multiple sequence alignment\n\nVibrio_alpha MSKGEELF\n");
  // The length 4 is needed because the last of these bytes is zero: a std::string made from the
  // bare literal would stop before it. The first two bytes are the gzip signature, which is enough
  // for the file to be recognised as compressed.
  dir.write("in.pir.gz", std::string("\x1f\x8b\x08\x00", 4) + "compressed");
  const std::string pdbGzip = testutil::gzip_of(testutil::read_file(dir / "vibrio_alpha.pdb"));
  // Half of a valid gzip file has a good header and then ends in mid-stream, so the failure comes
  // while unpacking and not when the format is recognised.
  dir.write("cut.pdb.gz", pdbGzip.substr(0, pdbGzip.size() / 2));
  // The example's model with every fifth residue renamed TRP: 80% of its
  // residues are Vibrio_alpha's, too few for a match.
  dir.write("other.pdb", renamed_residues(testutil::read_file(dir / "vibrio_alpha.pdb"), 5, "TRP"));
  for (const auto& c : cases) {
    // The arguments joined by blanks, added to the failure messages to show which case went wrong.
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    RunResult r = run(dir, c.args);
    // These are EXPECTs, so one failing case does not keep the later ones from running.
    EXPECT_EQ(r.status, c.status) << shown << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << shown << "\n" << r.err;
    EXPECT_EQ(r.out, "") << shown;
  }
  // contacts is the default output prefix. As the folder is shared, this single check after the
  // loop covers the cases together: none of those refusals may leave an output file under that
  // name.
  EXPECT_FALSE(testutil::file_exists(dir / "contacts.pdb"));
  EXPECT_FALSE(testutil::file_exists(dir / "contacts.ras"));
}

// Five pairs of corrs.out and their lines of pairs.tsv (in another order, as
// the table is read by pair).
const std::string FIVE_PAIRS = CorrsLine(3, 10, 1.0) + CorrsLine(4, 38, 5.0) + CorrsLine(10, 45, 3.0) +
                               CorrsLine(20, 30, 2.0) + CorrsLine(44, 58, 4.0);

// A NaN in a row is written as the field NA: the pair 10 45 below is built with NA as its q-value
// and is expected back as "10 45 NA".
const double NA = std::nan("");

// The lines must already end in a newline, as those of pairs_line and with_field do; nothing is
// put between them here.
std::string pairs_table(const std::vector<std::string>& lines) {
  std::string text = PairsHeaderLine();
  for (const std::string& line : lines) text += line;
  return text;
}

// The line of pairs.tsv of the pair i, j with the given delta_lnl, q_bh and
// mi_apc.
std::string pairs_line(int i, int j, double delta, double q, double mi) {
  // The tests vary the pair, the DeltaLnL, the q-value and the mi_apc. The other fields get fixed
  // values that are the same in each row, so they cannot explain a difference in the ranking.
  PairsRow_ r;
  r.i = i;
  r.j = j;
  r.deltaClimb = 1;
  r.delta = delta;
  r.lnlIndependent = -10;
  r.lnlDependent = -9;
  r.lrt = 2;
  r.pChisq = 0.5;
  r.qBh = q;
  r.pBoot = NA;
  r.deltaApc = NA;
  r.miApc = mi;
  for (int k = 0; k < 4; k++) {
    r.freqs[k] = 0.25;
    r.rates[k] = 1;
  }
  return PairsLine(r);
}

// line (of pairs.tsv) with the field of column replaced by text.
std::string with_field(const std::string& line, const std::string& column, const std::string& text) {
  // The newline is cut off before splitting, as it would otherwise stay in the last field, and is
  // put back at the end.
  std::vector<std::string> fields = SplitFields(line.substr(0, line.size() - 1));
  const std::vector<std::string>& names = PairsColumnNames();
  // The position of the name in the list of columns is the index of its field. column must be one
  // of those names: for an unknown one std::find returns the end, and the index would lie past the
  // last field.
  fields[static_cast<size_t>(std::find(names.begin(), names.end(), column) - names.begin())] = text;
  std::string joined;
  // The tab is left out while joined is still empty, which marks the first field. This relies on
  // the first field having text, and it does, being a column number.
  for (const std::string& f : fields) joined += (joined.empty() ? "" : "\t") + f;
  return joined + "\n";
}

// Values that "%.17g" writes short, so that the expected fields read plainly.
const std::vector<std::string> FIVE_LINES = {
    pairs_line(44, 58, 4.5, 0.0625, 0.125), pairs_line(20, 30, 2.5, 0.2, NA), pairs_line(10, 45, 3.5, NA, 0.75),
    pairs_line(4, 38, 5.5, 0.2, -0.25),     pairs_line(3, 10, 1.5, 0.5, 0.125),
};

// The direction depends on the column: q_bh ranks smaller values first, mi_apc and delta_lnl
// larger ones. Ties show which file sets the order: 4 38 and 20 30 share the q-value 0.2, and 4 38
// leads because corrs.out has it first, although the table lists 20 30 first.
TEST(StructureCommand, RanksByAColumnOfPairsTable) {
  const struct {
    std::vector<std::string> options;
    std::string header;                    // of the last column
    std::vector<std::string> pairsAndScore;  // col_i col_j and last field of each row, in order
  } cases[] = {
      // Smaller first for q-values; equal values in corrs.out's order; NA last.
      {{"--score", "q_bh"},
       "q_bh",
       {"44 58 0.0625", "4 38 0.20000000000000001", "20 30 0.20000000000000001", "3 10 0.5", "10 45 NA"}},
      {{"--score", "mi_apc", "--top", "3"}, "mi_apc", {"10 45 0.75", "3 10 0.125", "44 58 0.125"}},
      // pairs.tsv's delta_lnl under a name of its own beside corrs.out's.
      {{"--score", "delta_lnl", "--top", "2"}, "pairs_delta_lnl", {"4 38 5.5", "44 58 4.5"}},
      {{"--score", "q_bh", "--pairs", "elsewhere/table.tsv", "--top", "1"}, "q_bh", {"44 58 0.0625"}},
  };
  ScratchDir dir;
  dir.copy_from(KOVSCAN_EXAMPLES);
  // The small corrs.out replaces the golden one that prepare would write, so the whole ranking can
  // be spelled out in the cases.
  dir.write("corrs.out", FIVE_PAIRS);
  dir.write("pairs.tsv", pairs_table(FIVE_LINES));
  std::filesystem::create_directory(dir / "elsewhere");
  dir.write("elsewhere/table.tsv", pairs_table(FIVE_LINES));
  for (const auto& c : cases) {
    std::vector<std::string> args = c.options;
    // The options come first and the three operands are appended, so a case needs to list only
    // what it varies.
    args.insert(args.end(), {"vibrio_alpha.pdb", "alignment.pir", "corrs.out"});
    RunResult r = run(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> out = split_lines(r.out);
    // The expected rows plus the header and the summary line; with --top the case lists just the
    // rows that remain.
    ASSERT_EQ(out.size(), c.pairsAndScore.size() + 2) << r.out;
    EXPECT_EQ(out[0], std::string(HEADER) + "\t" + c.header);
    for (size_t k = 0; k < c.pairsAndScore.size(); k++) {
      std::vector<std::string> f = fields(out[k + 1]);
      // The nine fields of HEADER and the score. The NA of an unscored pair is printed as text, so
      // its row has ten fields as well.
      ASSERT_EQ(f.size(), 10u) << out[k + 1];
      EXPECT_EQ(f[0] + " " + f[1] + " " + f[9], c.pairsAndScore[k]) << c.header;
    }
  }
  // Without --score no column is added.
  RunResult plain = run(dir, {"vibrio_alpha.pdb", "alignment.pir", "corrs.out"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(split_lines(plain.out)[0], HEADER);
  // With no --score the order is by DeltaLnL, and 4 38 leads in both files, with 5.0 in corrs.out
  // and 5.5 in pairs.tsv.
  EXPECT_EQ(fields(split_lines(plain.out)[1])[0], "4");
}

// delta_lnl is pairs.tsv's refined value when the run's folder holds the
// table, and the pairs are ranked by it; a pair whose refined value is NA
// (a --no-refine table) keeps corrs.out's.
TEST(StructureCommand, ShowsAndRanksByTheRefinedDeltaLnL) {
  // In the refined case 10 45 goes from 3.0 to 6.125 and so to the first row, while 5.0000004 for
  // 4 38 is shown as 5.000000 because the column has six decimals. In the last case the NA values
  // leave both the order and the numbers of corrs.out in place.
  const struct {
    const char* what;
    std::vector<std::string> table;  // pairs.tsv; none when empty
    std::vector<std::string> pairsAndDelta;  // col_i col_j delta_lnl of each row, in order
  } cases[] = {
      {"no pairs.tsv: the climb's", {}, {"4 38 5.000000", "44 58 4.000000", "10 45 3.000000", "20 30 2.000000",
                                         "3 10 1.000000"}},
      // The refined values reorder the pairs: 10 45 rises from third to first.
      {"refined",
       {pairs_line(44, 58, 4.25, 0.5, 0), pairs_line(20, 30, 2.5, 0.5, 0), pairs_line(10, 45, 6.125, 0.5, 0),
        pairs_line(4, 38, 5.0000004, 0.5, 0), pairs_line(3, 10, 1.5, 0.5, 0)},
       {"10 45 6.125000", "4 38 5.000000", "44 58 4.250000", "20 30 2.500000", "3 10 1.500000"}},
      {"not refined",
       {pairs_line(44, 58, NA, 0.5, 0), pairs_line(20, 30, NA, 0.5, 0), pairs_line(10, 45, NA, 0.5, 0),
        pairs_line(4, 38, NA, 0.5, 0), pairs_line(3, 10, NA, 0.5, 0)},
       {"4 38 5.000000", "44 58 4.000000", "10 45 3.000000", "20 30 2.000000", "3 10 1.000000"}},
  };
  for (const auto& c : cases) {
    // A new folder for each case, since a pairs.tsv left by one would change the result of a case
    // that expects none.
    ScratchDir dir;
    dir.copy_from(KOVSCAN_EXAMPLES);
    dir.write("corrs.out", FIVE_PAIRS);
    if (!c.table.empty()) dir.write("pairs.tsv", pairs_table(c.table));
    RunResult r = run(dir, {"vibrio_alpha.pdb", "alignment.pir", "corrs.out"});
    ASSERT_EQ(r.status, 0) << c.what << "\n" << r.err;
    const std::vector<std::string> out = split_lines(r.out);
    ASSERT_EQ(out.size(), c.pairsAndDelta.size() + 2) << r.out;
    // The refined value takes the place of the one in delta_lnl; without --score the table gets no
    // extra column, even when pairs.tsv is read.
    EXPECT_EQ(out[0], HEADER) << c.what;
    for (size_t k = 0; k < c.pairsAndDelta.size(); k++) {
      const std::vector<std::string> f = fields(out[k + 1]);
      EXPECT_EQ(f[0] + " " + f[1] + " " + f[8], c.pairsAndDelta[k]) << c.what;
    }
  }
  // A table that cannot give every pair its value is refused, naming it.
  ScratchDir dir;
  dir.copy_from(KOVSCAN_EXAMPLES);
  dir.write("corrs.out", FIVE_PAIRS);
  // The table holds just 44 58. The message names 3 10, the first pair of corrs.out that has no
  // line, and this happens without --score, since the table is read for the refined values too.
  dir.write("pairs.tsv", pairs_table({FIVE_LINES[0]}));
  RunResult r = run(dir, {"vibrio_alpha.pdb", "alignment.pir", "corrs.out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("pairs.tsv: no line for the pair 3 10 of corrs.out"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

// columns.tsv of the example with user column 2c + 1 for run column c.
std::string columns_table(int columns) {
  // With 112 columns the run columns are 0 to 111. Doubling and adding one gives numbers that
  // differ from both the column and the residue number for columns above 0, so a mix-up of the
  // three would show.
  std::string text = ColumnsHeaderLine();
  for (int c = 0; c < columns; c++) text += ColumnsLine({c, 2 * c + 1, "NA"});
  return text;
}

// With both tables in the folder, the user's column numbers come after the nine standard fields
// and the score stays last.
TEST(StructureCommand, ColumnsTableAddsTheUsersColumns) {
  ScratchDir dir;
  dir.copy_from(KOVSCAN_EXAMPLES);
  dir.write("corrs.out", FIVE_PAIRS);
  dir.write("pairs.tsv", pairs_table(FIVE_LINES));
  dir.write("columns.tsv", columns_table(112));
  RunResult r = run(dir, {"--score", "q_bh", "--top", "2", "vibrio_alpha.pdb", "alignment.pir", "corrs.out"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> out = split_lines(r.out);
  ASSERT_EQ(out.size(), 4u) << r.out;
  EXPECT_EQ(out[0], std::string(HEADER) + "\tuser_col_i\tuser_col_j\tq_bh");
  // User columns: 2 * 44 + 1 = 89 and 2 * 58 + 1 = 117. The DeltaLnL is 4.5 from pairs.tsv, not
  // the 4.0 of corrs.out.
  EXPECT_EQ(fields(out[1]), (std::vector<std::string>{"44", "58", "45", "LYS", "59", "THR", "21.890", "18.814",
                                                      "4.500000", "89", "117", "0.0625"}));
  // The second row is 4 38, which wins the tie at q-value 0.2 by its place in corrs.out: 2 * 4 + 1
  // = 9 and 2 * 38 + 1 = 77.
  EXPECT_EQ(fields(out[2])[9] + " " + fields(out[2])[10], "9 77");
}

TEST(StructureCommand, RefusesBadRunTablesNamingTheFile) {
  const struct {
    const char* what;
    std::string pairsTable;    // written when not empty
    std::string columnsTable;  // written when not empty
    std::vector<std::string> options;
    std::string message;
  } cases[] = {
      {"no pairs.tsv", "", "", {"--score", "q_bh"}, "pairs.tsv: cannot open the file"},
      {"no such column", pairs_table(FIVE_LINES), "", {"--score", "nothing"}, "pairs.tsv: no column named 'nothing'"},
      {"a pair without a line", pairs_table({FIVE_LINES[1], FIVE_LINES[2], FIVE_LINES[3], FIVE_LINES[4]}), "",
       {"--score", "q_bh"}, "pairs.tsv: no line for the pair 44 58 of corrs.out"},
      {"a value that is not a number",
       pairs_table({FIVE_LINES[0], with_field(FIVE_LINES[1], "q_bh", "abc"), FIVE_LINES[2], FIVE_LINES[3], FIVE_LINES[4]}),
       "",
       {"--score", "q_bh"}, "pairs.tsv: line 3: q_bh 'abc' is neither a number nor NA"},
      {"a column short", "", columns_table(111), {}, "columns.tsv: 111 columns where the alignment has 112"},
      {"another header", "", "col\tuser\tref\n0\t1\tNA\n", {},
       "columns.tsv: line 1: the header is not column, user_column, ref_residue"},
      {"columns out of order", "", ColumnsHeaderLine() + ColumnsLine({0, 1, "NA"}) + ColumnsLine({2, 3, "NA"}), {},
       "columns.tsv: line 3: column 2 where 1 was expected"},
      {"a user column of 0", "", ColumnsHeaderLine() + ColumnsLine({0, 0, "NA"}), {},
       "columns.tsv: line 2: user_column '0' is not a whole number from 1"},
  };
  // Each case has its own folder, so the tables of one cannot be picked up by the next.
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.copy_from(KOVSCAN_EXAMPLES);
    dir.write("corrs.out", FIVE_PAIRS);
    // An empty text means that the file is not created at all, which is how the case without a
    // pairs.tsv is made.
    if (!c.pairsTable.empty()) dir.write("pairs.tsv", c.pairsTable);
    if (!c.columnsTable.empty()) dir.write("columns.tsv", c.columnsTable);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"vibrio_alpha.pdb", "alignment.pir", "corrs.out"});
    RunResult r = run(dir, args);
    EXPECT_EQ(r.status, 1) << c.what << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << "\n" << r.err;
    EXPECT_EQ(r.out, "") << c.what;
    // The tables are checked before output begins: a refused run leaves neither rows on standard
    // output nor a PDB copy.
    EXPECT_FALSE(testutil::file_exists(dir / "contacts.pdb")) << c.what;
  }
}

// The folder missing does not exist, so the first output file cannot be opened. The run must find
// this out before it prints a row, or a reader of standard output would take the table for a
// complete result.
TEST(StructureCommand, OutputThatCannotBeCreatedStopsBeforeTheTable) {
  ScratchDir dir;
  prepare(dir);
  RunResult r = run(dir, {"--out", "missing/x", "vibrio_alpha.pdb", "alignment.pir", "corrs.out"});
  EXPECT_EQ(r.status, 1);
  // Standard output is the table's: the failure goes to standard error only.
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("kovscan-structure: missing/x.pdb: No such file or directory"), std::string::npos) << r.err;
}

TEST(StructureCommand, PdbFromAPipeIsRefused) {
  ScratchDir dir;
  prepare(dir);
  // A pipeline needs a shell, hence /bin/sh. The single quotes keep a program path with blanks in
  // one piece, and the status of a pipeline is that of its last command, here the program being
  // tested.
  std::string command = "cat vibrio_alpha.pdb | '" + std::string(KOVSCAN_STRUCTURE_EXE) +
                        "' /dev/stdin alignment.pir corrs.out";
  RunResult piped = structtest::run_command({"/bin/sh", "-c", command}, dir.path());
  EXPECT_EQ(piped.status, 1) << piped.err;
  EXPECT_NE(piped.err.find("/dev/stdin: cannot open the file: a FIFO (named pipe), not a regular file"), std::string::npos)
      << piped.err;
  EXPECT_EQ(piped.out, "");
}

// The example's structure with every residue number moved by shift, and
// with the coordinates of its n-th ATOM record (from 0) replaced by text.
std::string edited_atoms(const std::string& pdb, int shift, int atom = -1, const char* coordinate = "") {
  std::string out;
  // Counts the ATOM records met so far, so that one of them can be picked by its position.
  int seen = 0;
  for (std::string line : split_lines(pdb)) {
    if (line.rfind("ATOM", 0) == 0) {
      char number[8];
      // The width of 4 fills the residue number field for values from -999 to 9999: residue 1
      // moved by -40 becomes " -39". A longer number would push the later columns to the right.
      std::snprintf(number, sizeof number, "%4d", std::stoi(line.substr(22, 4)) + shift);
      line.replace(22, 4, number);
      // The increment runs on each ATOM record, whether it matches or not. The default of -1
      // matches none, so a call without the last two arguments just renumbers. Offset 30, eight
      // wide, is the x coordinate, so the replacement text has to be eight characters long; y and
      // z stay as they are.
      if (seen++ == atom) line.replace(30, 8, coordinate);
    }
    out += line + "\n";
  }
  return out;
}

// Inputs that cannot be read to an end, or that no run of the alignment
// could have written, are refused with the file (and line) and status 1.
TEST(StructureCommand, RefusesEndlessAndUntrustedInput) {
  ScratchDir dir;
  prepare(dir);
  // Nothing writes to this FIFO, so a program that simply opened it for reading would wait without
  // end. It has to be recognised by its type first.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  dir.write("nan.out", CorrsLine(3, 10, std::nan("")));
  dir.write("inf.out", CorrsLine(3, 10, 1.0) + CorrsLine(4, 38, INFINITY));
  dir.write("reversed.out", CorrsLine(10, 3, 1.0));
  // The second line is 70000 blanks with no newline after them.
  dir.write("long.out", CorrsLine(3, 10, 1.0) + std::string(70000, ' '));
  const std::string pdb = testutil::read_file(dir / "vibrio_alpha.pdb");
  // Record 5 counted from 0 is the sixth ATOM record. The text is padded to eight characters to
  // fill the coordinate field.
  dir.write("nan.pdb", edited_atoms(pdb, 0, 5, "     nan"));
  dir.write("inf.pdb", edited_atoms(pdb, 0, 0, "    -inf"));
  // The newlines before the record with serial number 6 give the number of lines above it, and one
  // more is its own line number. Computing it keeps the test independent of how many header lines
  // the model has.
  const int nanLine = static_cast<int>(std::count(pdb.begin(), pdb.begin() + static_cast<long>(pdb.find("ATOM      6")), '\n')) + 1;
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"/dev/zero", "alignment.pir", "corrs.out"}, "/dev/zero: cannot open the file: a device, not a regular file"},
      {{"fifo", "alignment.pir", "corrs.out"}, "fifo: cannot open the file: a FIFO (named pipe), not a regular file"},
      {{"vibrio_alpha.pdb", "fifo", "corrs.out"}, "fifo: cannot open the file: a FIFO (named pipe), not a regular file"},
      {{"vibrio_alpha.pdb", "alignment.pir", "/dev/zero"}, "/dev/zero: cannot open the file: a device"},
      {{"vibrio_alpha.pdb", "alignment.pir", "fifo"}, "fifo: cannot open the file: a FIFO"},
      {{"vibrio_alpha.pdb", "alignment.pir", "nan.out"}, "nan.out: line 1: DeltaLnL is not a finite number"},
      {{"vibrio_alpha.pdb", "alignment.pir", "inf.out"}, "inf.out: line 2: DeltaLnL is not a finite number"},
      {{"vibrio_alpha.pdb", "alignment.pir", "reversed.out"}, "reversed.out: line 1: the first column is not before"},
      {{"vibrio_alpha.pdb", "alignment.pir", "long.out"}, "long.out: line 2: the line is too long"},
      {{"nan.pdb", "alignment.pir", "corrs.out"},
       "nan.pdb: line " + std::to_string(nanLine) + ": an ATOM record's coordinates are not finite numbers"},
      {{"inf.pdb", "alignment.pir", "corrs.out"}, "an ATOM record's coordinates are not finite numbers"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Each run goes through the timeout command with a limit of 60 seconds. If the program hangs,
    // timeout ends it and returns a status of its own, 124, so the check for status 1 fails
    // instead of the whole test standing still.
    std::vector<std::string> args = {"60", KOVSCAN_STRUCTURE_EXE};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = testutil::run_program("timeout", dir.path(), args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(testutil::file_exists(dir / "contacts.pdb"));
}

// The run's fingerprint names its alignment: the corrs.out of a run is read
// with that alignment only.
TEST(StructureCommand, ACorrsOutIsReadWithItsRunsAlignmentOnly) {
  ScratchDir dir;
  testutil::prepare_example(dir, 1);
  // A real run is needed here: corrs.out must come with the fingerprint file that names its
  // alignment.
  ASSERT_EQ(testutil::run_kovscan(dir.path(), {"--no-table"}).status, 0);
  // The unchanged alignment is tried first, to show that the refusal below comes from the changed
  // letter and not from the run itself.
  RunResult same = run(dir, {"--top", "3", "vibrio_alpha.pdb", "alignment.pir", "corrs.out"});
  EXPECT_EQ(same.status, 0) << same.err;
  std::string other = testutil::read_file(dir / "alignment.pir");
  // One letter is changed, the sixth, from E to D. The length stays the same, so the pairs of
  // corrs.out still fit the columns and the difference can be told by the fingerprint.
  other.replace(other.find("MSKGEELF"), 8, "MSKGEDLF");
  dir.write("other.pir", other);
  RunResult r = run(dir, {"--top", "3", "vibrio_alpha.pdb", "other.pir", "corrs.out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("corrs.fingerprint: line 4: corrs.out was computed from another alignment than other.pir"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out, "");
}

// The pairs.tsv read (for --score, or for the refined DeltaLnL) is the one
// the run of corrs.out wrote, and the run has finished.
TEST(StructureCommand, PairsTableAndCorrsOutOfOneFinishedRunOnly) {
  ScratchDir dir;
  testutil::prepare_example(dir, 1);
  // This run writes pairs.tsv and run.finished besides corrs.out, the files that the steps below
  // change one at a time.
  ASSERT_EQ(testutil::run_kovscan(dir.path(), {"--bootstrap", "0"}).status, 0);
  const std::vector<std::string> args = {"--score", "q_bh", "--top", "3", "vibrio_alpha.pdb", "alignment.pir",
                                         "corrs.out"};
  // The untouched files must be accepted first, as the baseline for the two refusals.
  RunResult r = run(dir, args);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string table = testutil::read_file(dir / "pairs.tsv");
  // Another table holding every pair: the last line given twice.
  const std::string other = table + table.substr(table.rfind('\n', table.size() - 2) + 1);
  // To copy the last line, the search for a newline starts at size - 2, before the final one, and
  // so finds the end of the line above. The result has a line for each pair, so it is refused for
  // not being the table of this run and not for a gap.
  dir.write("pairs.tsv", other);
  // The check has to apply with --score and without it, since both ways of calling read the table.
  for (const std::vector<std::string>& given :
       {args, std::vector<std::string>{"--top", "3", "vibrio_alpha.pdb", "alignment.pir", "corrs.out"}}) {
    r = run(dir, given);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("pairs.tsv and corrs.out are not of one run (run.finished, written when the run of "
                         "corrs.out finished"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
  }
  // The original table goes back before run.finished is removed, so that the second refusal has a
  // single cause.
  dir.write("pairs.tsv", table);
  fs::remove(dir / "run.finished");
  r = run(dir, args);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("corrs.out: the run that writes it has not finished"), std::string::npos) << r.err;
}

// Residues numbered 0 and below (a signal peptide, a tag) stay in the
// RasMol set: RasMol selects exactly the atoms the PDB copy marks.
TEST(StructureCommand, ResiduesNumberedBelowOneAreInTheScript) {
  ScratchDir dir;
  prepare(dir);
  // Moving residues 1 to 112 by -40 numbers them -39 to 72, so the reported pairs fall on both
  // sides of zero.
  dir.write("shifted.pdb", edited_atoms(testutil::read_file(dir / "vibrio_alpha.pdb"), -40));
  RunResult r = run(dir, {"--top", "5", "shifted.pdb", "alignment.pir", "corrs.out"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string script = testutil::read_file(dir / "contacts.ras");
  // Numbers below 0 are written as resno=-35 and the like, the positive ones as plain numbers. The
  // ten entries are the residues of five pairs that share none.
  EXPECT_NE(script.find("define group0 resno=-35,resno=-29,resno=-16,resno=-1,5,6,19,21,49,58\n"), std::string::npos)
      << script;
  // The skip comes after the checks on the script text, so those still run on a machine without
  // RasMol.
  if (!structtest::have_program("rasmol-classic")) GTEST_SKIP() << "rasmol-classic is not installed (Debian package rasmol)";
  int marked = 0;
  for (const std::string& line : split_lines(testutil::read_file(dir / "contacts.pdb")))
    marked += line.rfind("ATOM", 0) == 0 && line.substr(54, 6) == "  1.00";
  // The script calls setup.ras and emphset.ras, so both must exist. A single newline makes them do
  // nothing, which leaves the selection to the script alone.
  dir.write("setup.ras", "\n");
  dir.write("emphset.ras", "\n");
  // Selecting theset makes RasMol print how many atoms it took, and quit ends the session.
  RunResult ras = structtest::run_rasmol(dir.path(), script + "\nselect theset\nquit\n");
  ASSERT_EQ(ras.status, 0) << ras.out << ras.err;
  structtest::expect_clean_rasmol(ras.out);
  // RasMol's own count must equal the number of atoms marked 1.00 in the PDB copy, which shows
  // that the negative numbers were understood.
  EXPECT_NE(ras.out.find(std::to_string(marked) + " atoms selected!"), std::string::npos) << marked << "\n" << ras.out;
}

// Unlike the test above, this one gives setup.ras and emphset.ras real drawing commands, so that
// the script runs as it would in use.
TEST(StructureCommand, ScriptRunsInRasMol) {
  if (!structtest::have_program("rasmol-classic"))
    GTEST_SKIP() << "rasmol-classic is not installed (Debian package rasmol)";
  ScratchDir dir;
  prepare(dir);
  RunResult r = run(dir, {"--top", "10", "vibrio_alpha.pdb", "alignment.pir", "corrs.out"});
  ASSERT_EQ(r.status, 0) << r.err;
  dir.write("setup.ras", "wireframe off\ncartoons\n");
  dir.write("emphset.ras", "select theset\nspacefill\n");
  // contacts.ras ends with a newline, so the added commands start on a line of their own.
  std::string script = testutil::read_file(dir / "contacts.ras") + "select theset\nquit\n";
  RunResult ras = structtest::run_rasmol(dir.path(), script);
  ASSERT_EQ(ras.status, 0) << ras.out << ras.err;
  structtest::expect_clean_rasmol(ras.out, {"No atoms selected"});
  // The same number of atoms as in the copy checked by the first test, so RasMol has read the
  // whole file.
  EXPECT_NE(ras.out.find("Number of Atoms ....... 547"), std::string::npos) << ras.out;
  // The echoed prompt shows that RasMol got as far as the added command, after the lines of the
  // script; the next check shows that the command gave a selection.
  EXPECT_NE(ras.out.find("RasMol> select theset\n"), std::string::npos) << ras.out;
  EXPECT_NE(ras.out.find(" atoms selected!"), std::string::npos) << ras.out;
}

}  // namespace
