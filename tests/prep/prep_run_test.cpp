// The kovscan-prep executable: the folders it writes from real and made-up
// alignments are the ones kovscan runs in, its refusals and repairs, and its
// command line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "structure/structure_support.h"
#include "support/testutil.h"

namespace fs = std::filesystem;

namespace {

using testutil::RunResult;
using testutil::ScratchDir;

const char* const SYSTEM_PYTHON = "/usr/bin/python3";
const fs::path TCOFFEE = "/usr/share/doc/t-coffee/examples";
const fs::path HMMER = "/usr/share/doc/hmmer/examples";

RunResult prep(const ScratchDir& dir, const std::vector<std::string>& args) {
  return testutil::run_program(KOVSCAN_PREP_EXE, dir.path(), args);
}

// kovscan run in folder (run mode as prep wrote it, no pairs table) ends
// normally and names no problem of its input.
void expect_kovscan_runs(const fs::path& folder) {
  const RunResult run = testutil::run_kovscan(folder, {"--no-table"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.find("kovscan: "), std::string::npos) << run.err;
  EXPECT_TRUE(testutil::file_exists(folder / "corrs.out"));
}

// Lines of a file.
std::vector<std::string> lines_of(const fs::path& file) {
  std::vector<std::string> lines;
  std::istringstream in(testutil::read_file(file));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct Record {
  std::string name, title, row;
};

// The bundled example's records, read from its PIR file.
std::vector<Record> example_records() {
  std::vector<Record> records;
  const std::vector<std::string> lines = lines_of(fs::path(KOVSCAN_EXAMPLES) / "alignment.pir");
  for (size_t k = 0; k < lines.size(); k++) {
    if (lines[k].rfind(">P1;", 0) == 0) {
      records.push_back({lines[k].substr(4), lines[k + 1], ""});
      k++;
    } else {
      records.back().row += lines[k].substr(0, lines[k].find('*'));
    }
  }
  return records;
}

TEST(PrepRun, TheExampleWrittenAsFastaOrStockholmComesBackByteForByte) {
  const std::vector<Record> records = example_records();
  std::string fasta, stockholm = "# STOCKHOLM 1.0\n#=GF ID example\n";
  for (const Record& r : records) {
    fasta += ">" + r.name + " " + r.title + "\n" + r.row.substr(0, 70) + "\n" + r.row.substr(70) + "\n";
    stockholm += "#=GS " + r.name + " DE " + r.title + "\n";
  }
  // Two blocks, with a line of column annotation in each.
  for (size_t start : {size_t{0}, size_t{50}}) {
    stockholm += "\n";
    for (const Record& r : records) stockholm += r.name + "  " + r.row.substr(start, start ? std::string::npos : 50) + "\n";
    stockholm += "#=GC SS_cons  " + std::string(start ? 62 : 50, '.') + "\n";
  }
  stockholm += "//\n";
  ScratchDir dir;
  dir.write("example.fasta", fasta);
  dir.write("example.sto", stockholm);
  fs::copy_file(fs::path(KOVSCAN_EXAMPLES) / "tree.txt", dir / "tree.nwk");
  for (const char* input : {"example.fasta", "example.sto"}) {
    SCOPED_TRACE(input);
    const std::string out = std::string("out-") + input;
    const RunResult r = prep(dir, {input, "tree.nwk", out});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* file : {"alignment.pir", "tree.txt", "splitdef", "control_file"})
      EXPECT_EQ(testutil::read_file(dir / out / file), testutil::read_file(fs::path(KOVSCAN_EXAMPLES) / file)) << file;
  }
}

// A made-up family: sequences s0, s1, ... of columns residues each (names
// from name_of), varied enough for kovscan to find columns in use, and a
// balanced tree over them with branches of length 0.1.
struct Family {
  std::vector<std::string> names, rows;
};

Family family(int sequences, int columns, std::string (*name_of)(int) = nullptr) {
  static const char kResidues[] = "GAVLIMFPSTCNQYWDEHKR";
  Family f;
  for (int s = 0; s < sequences; s++) {
    f.names.push_back(name_of ? name_of(s) : "s" + std::to_string(s));
    std::string row;
    for (int c = 0; c < columns; c++) row += kResidues[(c * 7 + (s % 3) * (c % 5 + 1) + s / 3) % 20];
    f.rows.push_back(row);
  }
  return f;
}

std::string fasta_of(const Family& f) {
  std::string text;
  for (size_t k = 0; k < f.names.size(); k++) text += ">" + f.names[k] + "\n" + f.rows[k] + "\n";
  return text;
}

std::string subtree(const std::vector<std::string>& names, size_t begin, size_t end) {
  if (end - begin == 1) return "'" + names[begin] + "':0.1";
  const size_t middle = (begin + end) / 2;
  return "(" + subtree(names, begin, middle) + "," + subtree(names, middle, end) + ")90:0.1";
}

std::string tree_of(const std::vector<std::string>& names) {
  const size_t third = names.size() / 3;
  return "(" + subtree(names, 0, third) + "," + subtree(names, third, 2 * third) + "," +
         subtree(names, 2 * third, names.size()) + ");\n";
}

// The Stockholm file of f in two blocks of ten columns, with extra added
// to the first block.
std::string stockholm_of(const Family& f, const std::string& extra = "") {
  std::string text = "# STOCKHOLM 1.0\n";
  for (size_t k = 0; k < f.names.size(); k++) text += f.names[k] + " " + f.rows[k].substr(0, 10) + "\n";
  text += extra + "\n";
  for (size_t k = 0; k < f.names.size(); k++) text += f.names[k] + " " + f.rows[k].substr(10) + "\n";
  return text + "//\n";
}

// A name of letters only, longer than kovscan's 30 characters: once cut it
// is no longer the title prep would write, which then reads as sequence.
std::string long_letter_name(int s) { return "ABCDEFGHIKLMNPQRSTVWYACDEFGHIKLM" + std::string(1, "ACDEFGHIK"[s % 9]); }

// f in FASTA with the description each record's header gets from its row.
std::string fasta_described(const Family& f, const std::function<std::string(size_t, const std::string&)>& describe) {
  std::string text;
  for (size_t k = 0; k < f.names.size(); k++) text += ">" + f.names[k] + " " + describe(k, f.rows[k]) + "\n" + f.rows[k] + "\n";
  return text;
}

std::string long_name(int s) { return "Escherichia_coli_strain_K12_substrain_MG1655_" + std::to_string(s); }

// Each case: the inputs, the options, the status, a line the program prints
// (standard output for a repair, standard error for a refusal), and for a
// repair the lines of the written folder's files (by file) it must hold.
struct PrepCase {
  const char* label;
  std::string alignment, tree;
  std::vector<std::string> options;
  int status;
  std::string message;
  std::vector<std::pair<std::string, std::string>> written;
  std::function<void(const ScratchDir&)> setup = nullptr;  // run after the inputs are written
};

std::vector<PrepCase> prep_cases() {
  const Family small = family(6, 20);
  const std::string smallTree = tree_of(small.names);
  Family digit = small;
  digit.rows[2][7] = '1';
  // Columns beyond the first 20 are constant (kovscan has few to fit); 3
  // and 1000 are all gaps, 500 has one.
  Family wide = family(5, 1012);
  for (size_t k = 0; k < 5; k++) {
    wide.rows[k].replace(20, std::string::npos, wide.rows[0], 20);
    wide.rows[k][3] = wide.rows[k][1000] = '-';
  }
  wide.rows[1][500] = '-';
  const Family many = family(301, 12);
  const Family longNames = family(6, 20, long_name);
  // Two names the same in their first 30 characters, and a third that already
  // has the name the second would be cut to.
  Family twins = family(6, 20);
  twins.names[0] = "Saccharomyces_cerevisiae_S288C_chromosome_I";
  twins.names[1] = "Saccharomyces_cerevisiae_S288C_chromosome_II";
  Family punct = small;
  punct.names[0] = "s(1)";
  punct.names[1] = "s_1_";
  // 302 sequences, one of them missing from the tree.
  const Family over = family(302, 12);
  std::string manyUnmatched = tree_of(over.names);
  manyUnmatched.replace(manyUnmatched.find("'s7'"), 4, "'t7'");
  std::string unmatchedTree = smallTree;
  unmatchedTree.replace(unmatchedTree.find("'s5'"), 4, "'t5'");
  std::string noLength = smallTree;
  noLength.replace(noLength.find("'s4':0.1"), 8, "'s4'");
  const std::string twoTree = "('s0':0.1,'s1':0.2,'t':0.3);\n";
  const std::string smallGzip = testutil::gzip_of(fasta_of(family(60, 20)));
  std::string badCrc = smallGzip;
  badCrc[badCrc.size() - 6] ^= 0x5a;  // in the CRC-32 of the trailer
  Family unequal = small;
  unequal.rows[2].pop_back();
  unequal.rows[4] += "A";
  const Family letterNames = family(6, 20, long_letter_name);
  // Every column constant; the first has a gap, so none is of two states.
  Family constant = small;
  for (std::string& row : constant.rows) row = small.rows[0];
  constant.rows[3][0] = '-';
  Family dna = small;
  for (std::string& row : dna.rows)
    for (char& c : row) c = "ACGT"[static_cast<unsigned char>(c) % 4];
  dna.rows[0][0] = 'N';
  return {
      // The first record's description, the title line of alignment.pir, is
      // cut to kovscan's longest line.
      {"long names", ">" + longNames.names[0] + " " + std::string(120, 'd') + fasta_of(longNames).substr(longNames.names[0].size() + 1),
       tree_of(longNames.names), {}, 0,
       "names: 6 longer than 30 characters shortened (names.tsv maps them back)",
       {{"names.tsv", "Escherichia_coli_strain_K12_su\tEscherichia_coli_strain_K12_substrain_MG1655_0"},
        {"names.tsv", "Escherichia_coli_strain_K12__2\tEscherichia_coli_strain_K12_substrain_MG1655_1"},
        {"alignment.pir", ">P1;Escherichia_coli_strain_K12__6"},
        {"alignment.pir", std::string(99, 'd')}}},
      {"names the same once shortened", fasta_of(twins), tree_of(twins.names), {}, 0,
       "names: 1 the same as another once shortened, made unique: 'Saccharomyces_cerevisiae_S28_2'",
       {{"names.tsv", "Saccharomyces_cerevisiae_S28_2\tSaccharomyces_cerevisiae_S288C_chromosome_II"}}},
      {"names the same once made safe", fasta_of(punct), tree_of(punct.names), {}, 1,
       "kovscan-prep: in.fasta: the names 's(1)' and 's_1_' are the same once blanks and punctuation become '_'",
       {}},
      {"a character that is not a residue", fasta_of(digit), smallTree, {}, 1,
       "kovscan-prep: in.fasta: record 's2', line 6, column 8: '1' is not a residue or a gap", {}},
      {"columns beyond the limit", fasta_of(wide), tree_of(wide.names), {}, 0,
       "columns: 12 more than kovscan's 1000; the 12 gappiest dropped (5 to 0 gaps in 5 sequences)",
       {{"columns.tsv", "3\t5\tNA"}, {"columns.tsv", "998\t1002\tNA"}}},
      {"gappy columns dropped first", fasta_of(wide), tree_of(wide.names), {"--max-gap", "0.1"}, 0,
       "columns: 3 with a gap fraction above 0.1 dropped (--max-gap)",
       {{"columns.tsv", "498\t500\tNA"}, {"columns.tsv", "499\t502\tNA"}}},
      {"sequences beyond the limit", fasta_of(many), tree_of(many.names), {}, 1,
       "kovscan-prep: in.fasta: 301 sequences: kovscan takes at most 300, 1 too many (keep 300 spread over the "
       "tree with --max-seqs 300)",
       {}},
      {"two problems at once", fasta_of(over), manyUnmatched, {}, 1,
       "kovscan-prep: in.fasta: the alignment and the tree do not match: 1 sequences not on the tree: 's7'; 1 tips "
       "without a sequence: 't7' (leave them out with --drop-unmatched)\n"
       "kovscan-prep: in.fasta: 301 sequences: kovscan takes at most 300, 1 too many",
       {}},
      {"sequences spread over the tree", fasta_of(many), tree_of(many.names), {"--max-seqs", "40"}, 0,
       "sequences: 40 of 301 kept, spread over the tree (--max-seqs 40)", {}},
      {"names that do not match", fasta_of(small), unmatchedTree, {}, 1,
       "kovscan-prep: in.fasta: the alignment and the tree do not match: 1 sequences not on the tree: 's5'; 1 tips "
       "without a sequence: 't5' (leave them out with --drop-unmatched)",
       {}},
      {"names that do not match, dropped", fasta_of(small), unmatchedTree, {"--drop-unmatched"}, 0,
       "names: dropped (--drop-unmatched) 1 sequences not on the tree: 's5'; 1 tips without a sequence: 't5'",
       {{"names.tsv", "s4\ts4"}}},
      {"too few sequences left", fasta_of(small), twoTree, {"--drop-unmatched"}, 1,
       "kovscan-prep: in.fasta: 2 sequences on the tree: kovscan needs at least three", {}},
      {"a branch without a length", fasta_of(small), noLength, {}, 1,
       "kovscan-prep: in.nwk: the branch of tip 's4' has no length (give one with --missing-length X)", {}},
      {"a branch without a length, given one", fasta_of(small), noLength, {"--missing-length", "0.05"}, 0,
       "all within kovscan's limits; nothing changed", {{"tree.txt", "s4:0.05"}}},
      {"a reference that is not there", fasta_of(small), smallTree, {"--reference", "s9"}, 1,
       "kovscan-prep: in.fasta: no sequence is named 's9' (--reference)", {}},
      // Input that is damaged, cut short or not a file is never read as if whole.
      {"a gzip file cut short", smallGzip.substr(0, smallGzip.size() / 2), tree_of(family(60, 20).names), {}, 1,
       "kovscan-prep: in.fasta: the gzip file is cut short (zlib: unexpected end of file)", {}},
      {"a gzip file without its trailer", smallGzip.substr(0, smallGzip.size() - 8), tree_of(family(60, 20).names),
       {}, 1, "kovscan-prep: in.fasta: the gzip file is cut short", {}},
      {"a gzip file with a bad CRC", badCrc, tree_of(family(60, 20).names), {}, 1,
       "kovscan-prep: in.fasta: cannot read the file: zlib: incorrect data check", {}},
      {"an alignment that is a FIFO", "", smallTree, {}, 1,
       "kovscan-prep: in.fasta: a FIFO (named pipe), not a regular file", {},
       [](const ScratchDir& d) {
         fs::remove(d / "in.fasta");
         ASSERT_EQ(mkfifo((d / "in.fasta").c_str(), 0600), 0);
       }},
      {"a tree that is a FIFO", fasta_of(small), "", {}, 1, "kovscan-prep: in.nwk: a FIFO (named pipe)", {},
       [](const ScratchDir& d) {
         fs::remove(d / "in.nwk");
         ASSERT_EQ(mkfifo((d / "in.nwk").c_str(), 0600), 0);
       }},
      // Input that would be dropped without a word.
      {"a second tree in the tree file", fasta_of(small), smallTree + smallTree, {}, 1,
       "kovscan-prep: in.nwk: line 2, column 1: text after the end of the tree (a second tree?)", {}},
      {"a name twice in one Stockholm block", stockholm_of(small, "s3 AAAAAAAAAA\n"), smallTree, {}, 1,
       "kovscan-prep: in.fasta: line 8: the name 's3' is given twice in one block", {}},
      {"a second Stockholm alignment", stockholm_of(small) + stockholm_of(small), smallTree, {}, 1,
       "kovscan-prep: in.fasta: line 16: a second alignment after the end mark '//' of line 15", {}},
      {"rows of unequal length", fasta_of(unequal), smallTree, {}, 1,
       "kovscan-prep: in.fasta: the rows are of unequal length: 's0' has 20 columns, 's2' 19, 's4' 21\n",
       {}},
      // Titles kovscan's reader takes for sequence are written as the name.
      {"names over 30 letters without a description", fasta_of(letterNames), tree_of(letterNames.names), {}, 0,
       "titles: 6 that kovscan would read as sequence written as the name instead: "
       "'ABCDEFGHIKLMNPQRSTVWYACDEFGHIK', 'ABCDEFGHIKLMNPQRSTVWYACDEFGH_2'",
       {{"alignment.pir", ">P1;ABCDEFGHIKLMNPQRSTVWYACDEFGH_6"}, {"names.tsv", "ABCDEFGHIKLMNPQRSTVWYACDEFGH_6\t"}}},
      {"descriptions that read as sequence", fasta_described(small, [](size_t, const std::string& row) { return row; }),
       smallTree, {}, 0, "titles: 6 that kovscan would read as sequence written as the name instead: 's0', 's1'",
       {{"alignment.pir", "s5"}}},
      {"a description that is a sequence ending in '*'",
       fasta_described(small, [](size_t k, const std::string& row) { return k == 2 ? "GAV-LIM*" : row.substr(0, 8) + " protein"; }),
       smallTree, {}, 0, "titles: 1 that kovscan would read as sequence written as the name instead: 's2'",
       {{"alignment.pir", " protein"}}},
      {"no column in use", fasta_of(constant), smallTree, {}, 1,
       "kovscan-prep: in.fasta: no column is in use, so kovscan has nothing to fit: every column without gaps holds "
       "residues of one value on the scale only",
       {}},
      {"a DNA alignment", fasta_of(dna), smallTree, {}, 1,
       "kovscan-prep: in.fasta: reads as DNA or RNA: 100% of its residues are A, C, G, T, U or N; kovscan compares "
       "amino-acid sequences",
       {}},
  };
}

TEST(PrepRun, RefusesOrRepairsEachProblemWithItsMessage) {
  for (const PrepCase& c : prep_cases()) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    dir.write("in.fasta", c.alignment);
    dir.write("in.nwk", c.tree);
    if (c.setup) c.setup(dir);
    // Run mode 3 keeps kovscan's runs of the folders short.
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--run-mode", "3", "in.fasta", "in.nwk", "out"});
    const RunResult r = prep(dir, args);
    ASSERT_EQ(r.status, c.status) << r.err;
    EXPECT_NE((c.status ? r.err : r.out).find(c.message), std::string::npos) << r.out << r.err;
    if (c.status) {
      // Nothing is left behind: the folder's scratch copy is removed too.
      std::vector<std::string> left;
      for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path().filename());
      std::sort(left.begin(), left.end());
      EXPECT_EQ(left, (std::vector<std::string>{"in.fasta", "in.nwk"}));
      continue;
    }
    for (const auto& [file, line] : c.written) {
      const std::vector<std::string> lines = lines_of(dir / "out" / file);
      const bool found = std::any_of(lines.begin(), lines.end(),
                                     [&](const std::string& l) { return l.find(line) != std::string::npos; });
      EXPECT_TRUE(found) << file << " lacks " << line;
    }
    expect_kovscan_runs(dir / "out");
  }
}

TEST(PrepRun, LeavesAFolderThatIsNotEmptyAlone) {
  ScratchDir dir;
  const Family f = family(6, 20);
  dir.write("in.fasta", fasta_of(f));
  dir.write("in.nwk", tree_of(f.names));
  fs::create_directory(dir / "out");
  dir.write("out/notes", "mine\n");
  const RunResult r = prep(dir, {"in.fasta", "in.nwk", "out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kovscan-prep: out: the folder exists and is not empty (it holds notes)\n");
  EXPECT_EQ(testutil::read_file(dir / "out/notes"), "mine\n");
  // A hidden file is named, as ls shows none.
  fs::remove(dir / "out/notes");
  dir.write("out/.kovscan.lock", "");
  EXPECT_EQ(prep(dir, {"in.fasta", "in.nwk", "out"}).err,
            "kovscan-prep: out: the folder exists and is not empty (it holds .kovscan.lock)\n");
  // An empty folder is filled.
  fs::remove(dir / "out/.kovscan.lock");
  EXPECT_EQ(prep(dir, {"in.fasta", "in.nwk", "out"}).status, 0);
  EXPECT_TRUE(testutil::file_exists(dir / "out/control_file"));
}

TEST(PrepRun, ControlFileAndSplitdefFromTheOptions) {
  ScratchDir dir;
  const Family f = family(6, 20);
  dir.write("in.fasta", fasta_of(f));
  dir.write("in.nwk", tree_of(f.names));
  std::string scale;
  for (char r : std::string("RKHEDWYQNCTSPFMILVAG")) scale += std::string(1, r) + " " + std::to_string(r - 'A') + "\n";
  dir.write("scale.txt", scale);
  ASSERT_EQ(prep(dir, {"--run-mode", "3", "--seed", "7", "--one-rate-b", "--no-rate-improvement", "--scale",
                       "charge", "in.fasta", "in.nwk", "charge"})
                .status,
            0);
  EXPECT_EQ(testutil::read_file(dir / "charge/control_file"), "tree.txt\nalignment.pir\n0 1.0 1.0 7\n0 0 1 0 1\n3\n");
  EXPECT_EQ(testutil::read_file(dir / "charge/splitdef"),
            "G A V L I M F P S T C N Q Y W D E H K R\n0 0 0 0 0 0 0 0 0 0\n0 0 0 0 0 -1 -1 0 1 1\n");
  ASSERT_EQ(prep(dir, {"--scale-file", "scale.txt", "in.fasta", "in.nwk", "own"}).status, 0);
  EXPECT_EQ(testutil::read_file(dir / "own/splitdef"),
            "G A V L I M F P S T C N Q Y W D E H K R\n6 0 21 11 8 12 5 15 18 19\n2 13 16 24 22 3 4 7 10 17\n");
  expect_kovscan_runs(dir / "charge");
}

// Real alignments from Debian packages (installed by scripts/deps.sh).

TEST(PrepRun, ProteaseFamilyReducedTo1000ColumnsKeepsTheUsersColumns) {
  const fs::path alignment = TCOFFEE / "proteases_large.aln.gz", tree = TCOFFEE / "proteases_large.dnd.gz";
  if (!testutil::file_exists(alignment)) GTEST_SKIP() << "Debian package t-coffee-examples is not installed";
  ScratchDir dir;
  // A Clustal file compressed with gzip, and a guide tree with negative
  // lengths and names holding "|".
  const RunResult r = prep(dir, {"--reference", "sp|P51124|GRAM_HUMAN", alignment, tree, "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Clustal, 172 sequences, 1068 columns"), std::string::npos) << r.out;
  EXPECT_EQ(lines_of(dir / "out/columns.tsv").size(), 1001u);
  // Biopython reads the user's file on its own.
  const RunResult check = testutil::run_program(
      SYSTEM_PYTHON, dir.path(),
      {KOVSCAN_DATA("prep/check_columns.py"), alignment, "clustal", (dir / "out").string(), "sp|P51124|GRAM_HUMAN"});
  if (check.err.find("No module named 'Bio'") != std::string::npos)
    GTEST_SKIP() << "Biopython is not installed (Debian python3-biopython)";
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_EQ(check.out, "172 sequences, 1000 of 1068 columns checked, 68 left out\n");
}

TEST(PrepRun, RealAlignmentsInEachFormatMakeFoldersKovscanRuns) {
  const fs::path clustal = TCOFFEE / "proteases_large.aln.gz", guide = TCOFFEE / "proteases_large.dnd.gz";
  const fs::path fasta = TCOFFEE / "proteases_small.fasta_aln.gz", small = TCOFFEE / "proteases_small.dnd";
  const fs::path stockholm = HMMER / "tutorial/globins4.sto", seed = HMMER / "testsuite/RRM_1.sto.gz";
  for (const fs::path& p : {clustal, fasta, stockholm, seed})
    if (!testutil::file_exists(p)) GTEST_SKIP() << p << " is missing (Debian t-coffee-examples, hmmer-examples)";
  ScratchDir dir;
  // globins4 with a tree carrying quoted labels, support values and a comment.
  dir.write("globins4.nwk",
            "[from a tree program] ('MYG_PHYCA':1.48,'GLB5_PETMA':0.79,('HBB_HUMAN':0.76,'HBA_HUMAN':0.18)0.99:0.36);\n");
  const struct {
    const char* label;
    std::vector<std::string> args;
  } cases[] = {
      {"Stockholm with a tree", {"--run-mode", "3", stockholm, "globins4.nwk", "globins"}},
      {"aligned FASTA, gzip", {"--run-mode", "3", fasta, small, "small"}},
      {"Clustal, gzip, 30 of 172 sequences",
       {"--max-seqs", "30", "--reference", "sp|P51124|GRAM_HUMAN", "--run-mode", "3", clustal, guide, "proteases"}},
      {"Pfam seed, gzip, tree by FastTree, 25 of 79 sequences",
       {"--tree-builder", "fasttree", "--max-seqs", "25", "--run-mode", "3", seed, "rrm"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.args[1] == "fasttree" && !structtest::have_program("FastTree"))
      GTEST_SKIP() << "FastTree is not installed (Debian package fasttree)";
    const RunResult r = prep(dir, c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    expect_kovscan_runs(dir / c.args.back());
  }
  // The reference sequence is among the 30 kept.
  const std::vector<std::string> names = lines_of(dir / "proteases/names.tsv");
  EXPECT_EQ(names.size(), 31u);
  EXPECT_NE(std::find(names.begin(), names.end(), "sp|P51124|GRAM_HUMAN\tsp|P51124|GRAM_HUMAN"), names.end());
}

TEST(PrepRun, TreeBuilderMissingIsNamed) {
  ScratchDir dir;
  const Family f = family(6, 20);
  dir.write("in.fasta", fasta_of(f));
  const RunResult r = testutil::run_program("/usr/bin/env", dir.path(),
                                            {"PATH=/nonexistent", KOVSCAN_PREP_EXE, "--tree-builder", "fasttree",
                                             "in.fasta", "out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "kovscan-prep: --tree-builder fasttree: FastTree is not installed (neither 'FastTree' nor 'fasttree' is "
            "on PATH); install the Debian package fasttree, or give a TREE\n");
  EXPECT_FALSE(fs::exists(dir / "out"));
}

// What prep.log says of each run mode: its pairs, the two estimates (as
// printed) and whether it is control_file's mode.
struct ModeLine {
  long long pairs = -1;
  std::string scan, table;
  bool chosen = false;
};

std::vector<ModeLine> mode_lines(const fs::path& log) {
  std::vector<ModeLine> modes(5);
  for (const std::string& line : lines_of(log)) {
    int mode = -1;
    long long pairs = 0;
    if (std::sscanf(line.c_str(), "  %d: %lld pairs (", &mode, &pairs) != 2 || mode < 0 || mode > 4) continue;
    ModeLine& m = modes[static_cast<size_t>(mode)];
    m.pairs = pairs;
    const size_t scan = line.find("; scan "), table = line.find(", table ");
    if (scan == std::string::npos || table == std::string::npos) continue;
    m.scan = line.substr(scan + 7, table - scan - 7);
    const size_t end = line.find("  <- ", table);
    m.table = line.substr(table + 8, end == std::string::npos ? std::string::npos : end - table - 8);
    m.chosen = end != std::string::npos;
  }
  return modes;
}

// A family whose columns exercise every rule of the pair list: columns with a
// gap or an X (not in use), a constant column, a column of one state only
// (eleven A and one L: in use, never fitted), hydrophobic against
// hydrophilic patterns, some copied from a neighbour (correlated), the rest
// drawn.
Family rule_family() {
  const int sequences = 12, columns = 24;
  Family f;
  for (int s = 0; s < sequences; s++) {
    char name[16];
    std::snprintf(name, sizeof name, "t%d", s);
    f.names.emplace_back(name);
  }
  f.rows.assign(sequences, std::string(columns, 'A'));
  unsigned draw = 7;
  auto next = [&draw] { return (draw = draw * 1103515245u + 12345u) >> 16; };
  for (int c = 0; c < columns; c++) {
    const bool copied = c % 4 == 3;  // the pattern of the column before
    for (int s = 0; s < sequences; s++) {
      const unsigned bit = copied ? f.rows[s][c - 1] == 'I' || f.rows[s][c - 1] == 'V' : next() % 2;
      f.rows[s][c] = bit ? "IV"[next() % 2] : "DK"[next() % 2];
    }
  }
  for (int s = 0; s < sequences; s++) {
    f.rows[s][2] = s == 5 ? 'L' : 'A';
    f.rows[s][9] = 'G';
  }
  f.rows[4][5] = '-';
  f.rows[8][10] = 'X';
  return f;
}

// The pairs kovscan-prep says each run mode fits are the pairs kovscan fits.
TEST(PrepRun, PairCountsAreThePairsKovscanFits) {
  const Family rules = rule_family();
  const std::vector<Record> example = example_records();
  Family bundled;
  for (const Record& r : example) {
    bundled.names.push_back(r.name);
    bundled.rows.push_back(r.row);
  }
  const struct {
    const char* label;
    Family family;
    std::string tree;
  } cases[] = {
      {"a family of every rule", rules, tree_of(rules.names)},
      {"the bundled example", bundled, testutil::read_file(fs::path(KOVSCAN_EXAMPLES) / "tree.txt")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    dir.write("in.fasta", fasta_of(c.family));
    dir.write("in.nwk", c.tree);
    ASSERT_EQ(prep(dir, {"--seed", "99", "in.fasta", "in.nwk", "out"}).status, 0);
    const std::vector<ModeLine> modes = mode_lines(dir / "out/prep.log");
    for (int mode = 0; mode <= 4; mode++) {
      SCOPED_TRACE(mode);
      const std::string control = testutil::read_file(dir / "out/control_file");
      dir.write("out/control_file", control.substr(0, control.rfind('\n', control.size() - 2) + 1) +
                                        std::to_string(mode) + "\n");
      const RunResult run = testutil::run_kovscan(dir / "out", {"--no-table"});
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(modes[static_cast<size_t>(mode)].pairs,
                static_cast<long long>(lines_of(dir / "out/corrs.out").size()));
    }
  }
}

// The family of every rule takes each of them: a column of one state, pairs
// the filter drops, pairs beyond the neighbours.
TEST(PrepRun, TheRuleFamilyTakesEveryRule) {
  const Family rules = rule_family();
  ScratchDir dir;
  dir.write("in.fasta", fasta_of(rules));
  dir.write("in.nwk", tree_of(rules.names));
  const RunResult r = prep(dir, {"in.fasta", "in.nwk", "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("21 columns in use with the hydropathy scale (no gap, no X, residues of different value); "
                       "1 of one state only, in no pair: 20 columns in pairs"),
            std::string::npos)
      << r.out;
  const std::vector<ModeLine> modes = mode_lines(dir / "out/prep.log");
  EXPECT_EQ(modes[2].pairs, 20 * 19 / 2);
  EXPECT_GT(modes[0].pairs, 0);
  EXPECT_LT(modes[0].pairs, modes[2].pairs);
  EXPECT_LT(modes[1].pairs, modes[3].pairs);
  EXPECT_LT(modes[3].pairs, modes[2].pairs);
}

// The estimate lines: one per mode, durations in seconds, minutes or hours,
// control_file's mode marked, and more pairs never cheaper.
TEST(PrepRun, EstimatesForEveryModeWithTheRunModeMarked) {
  const Family rules = rule_family();
  ScratchDir dir;
  dir.write("in.fasta", fasta_of(rules));
  dir.write("in.nwk", tree_of(rules.names));
  ASSERT_EQ(prep(dir, {"--run-mode", "3", "in.fasta", "in.nwk", "out"}).status, 0);
  const std::vector<ModeLine> modes = mode_lines(dir / "out/prep.log");
  auto seconds = [](const std::string& text) {
    if (text == "under 0.1 s") return 0.05;
    double value = 0;
    char unit[8] = "";
    if (std::sscanf(text.c_str(), "%lf %7s", &value, unit) != 2) return -1.0;
    const std::string u = unit;
    return u == "s" ? value : u == "min" ? value * 60 : u == "h" ? value * 3600 : -1.0;
  };
  for (size_t mode = 0; mode < modes.size(); mode++) {
    SCOPED_TRACE(mode);
    EXPECT_GE(modes[mode].pairs, 0);
    EXPECT_GT(seconds(modes[mode].scan), 0.0) << modes[mode].scan;
    EXPECT_GT(seconds(modes[mode].table), 0.0) << modes[mode].table;
    EXPECT_EQ(modes[mode].chosen, mode == 3);
  }
  EXPECT_GE(seconds(modes[2].scan), seconds(modes[3].scan));
  // The table of 2000 null pairs costs more than the scan of this family.
  EXPECT_GT(seconds(modes[2].table), seconds(modes[2].scan));
}

// The answers every kovscan executable gives to the same requests.
TEST(PrepRun, CommandLineAnswers) {
  ScratchDir dir;
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out, err;  // the start of each stream
  } cases[] = {
      {{"-h"}, 0, "Usage: kovscan-prep [options] ALIGNMENT [TREE] OUTDIR\n", ""},
      {{"--help"}, 0, "Usage: kovscan-prep [options] ALIGNMENT [TREE] OUTDIR\n", ""},
      {{"--version"}, 0, "kovscan-prep 0.3.0\nbuild: ", ""},
      {{"--bogus", "a", "t", "o"}, 2, "", "kovscan-prep: unknown option '--bogus'\n(try 'kovscan-prep --help')\n"},
      {{"missing.fasta", "t", "o"}, 1, "", "kovscan-prep: missing.fasta: No such file or directory\n"},
      {{"a"}, 2, "", "kovscan-prep: give ALIGNMENT, TREE (or --tree-builder) and OUTDIR\n"},
      {{"--scale", "acidity", "a", "t", "o"}, 2, "",
       "kovscan-prep: --scale takes hydropathy, volume or charge, not 'acidity'\n"},
      {{"--max-seqs", "301", "a", "t", "o"}, 2, "", "kovscan-prep: --max-seqs takes 3 to 300, not '301'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const RunResult r = prep(dir, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out.substr(0, c.out.size()), c.out);
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    EXPECT_EQ(r.out.empty(), c.out.empty());
    EXPECT_EQ(r.err.empty(), c.err.empty());
  }
}

}  // namespace
