// Hostile but realistic inputs, each made from the bundled example by a
// small edit, run through the built program. Every input either works as the
// user meant (the results equal those of the clean example) or stops with a
// message naming the file and a failure status, and never costs an earlier
// output.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/testutil.h"

namespace {

namespace fs = std::filesystem;
using testutil::read_file;
using testutil::RunResult;
using testutil::ScratchDir;

// The example runs in run mode 1 (five partners per column), which keeps
// each run to a fraction of a second.
constexpr int RUN_MODE = 1;

// Earlier outputs that a refused run must leave as they are.
const char* EARLIER = "an earlier output\n";
const char* RESULT_FILES[] = {"corrs.out", "SiteL.out", "SiteL.crypt"};
const char* STAGED_FILES[] = {"tree.out", "seq.out"};

using Edit = std::function<void(const ScratchDir&)>;

// Replaces every occurrence (or only the first) of from by to in file.
Edit Replace(const std::string& file, const std::string& from, const std::string& to, bool all = false) {
  return [=](const ScratchDir& dir) {
    std::string text = read_file(dir / file);
    size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    while (at != std::string::npos) {
      text.replace(at, from.size(), to);
      at = all ? text.find(from, at + to.size()) : std::string::npos;
    }
    dir.write(file, text);
  };
}

Edit Write(const std::string& file, const std::string& text) {
  return [=](const ScratchDir& dir) { dir.write(file, text); };
}

// The results read back from the example's SiteL.crypt (run mode -1),
// after edit.
Edit ReadingBack(const Edit& edit) {
  return [=](const ScratchDir& dir) {
    testutil::prepare_example(dir, -1);
    edit(dir);
  };
}

Edit Remove(const std::string& file) {
  return [=](const ScratchDir& dir) { fs::remove(dir / file); };
}

// Applies change to the sequence lines of the alignment (not to headers and
// titles).
Edit SequenceLines(const std::function<std::string(const std::string&)>& change) {
  return [=](const ScratchDir& dir) {
    std::string text = read_file(dir / "alignment.pir");
    std::string out;
    size_t start = 0;
    int afterHeader = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      std::string line = text.substr(start, end - start);
      if (!line.empty() && line[0] == '>')
        afterHeader = 0;
      else
        ++afterHeader;
      out += (afterHeader >= 2 ? change(line) : line) + "\n";
      start = end == std::string::npos ? text.size() : end + 1;
    }
    dir.write("alignment.pir", out);
  };
}

std::string Lower(std::string line) {
  for (char& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return line;
}

// The example's names with every sequence set to row.
std::string SameRowForAll(const std::string& row) {
  const char* names[] = {"Vibrio_alpha",    "Vibrio_beta",     "Shewanella_one", "Shewanella_two", "Pseudomonas_p1",
                         "Pseudomonas_p2",  "Azotobacter_v",   "Bacillus_s",     "Bacillus_l",     "Listeria_m",
                         "Streptomyces_c",  "Mycobacterium_t", "Mycobacterium_s", "Thermus_aq",     "Deinococcus_r"};
  std::string text;
  for (const char* name : names) text += std::string(">P1;") + name + "\ntitle\n" + row + "\n";
  return text;
}

// The example's tree nested depth levels deep around its first group.
std::string DeepTree(int depth) {
  std::string tree = read_file(fs::path(KOVSCAN_EXAMPLES) / "tree.txt");
  std::string inner = tree.substr(0, tree.find(';'));
  std::string text;
  for (int i = 0; i < depth; ++i) text += "(d" + std::to_string(i) + ":1,";
  return text + inner + std::string(depth, ')') + ";\n";
}

// The example's tree is three groups at the root: its first two groups
// (each with its length) and the group of Thermus_aq and Deinococcus_r.
std::string FirstTwoGroups() {
  std::string tree = read_file(fs::path(KOVSCAN_EXAMPLES) / "tree.txt");
  const std::string last = ",(Thermus_aq:0.14,Deinococcus_r:0.11):0.20);";
  return tree.substr(1, tree.find(last) - 1);
}

// A directory named name, in place of the file of that name if there is one.
Edit DirectoryAt(const std::string& name) {
  return [=](const ScratchDir& dir) {
    fs::remove(dir / name);
    fs::create_directory(dir / name);
  };
}

// Removes the title line (the line after the header) of every record of the
// example's alignment.
void WithoutTitles(const ScratchDir& dir) {
  std::string text = read_file(dir / "alignment.pir");
  std::string out;
  size_t start = 0;
  bool afterHeader = false;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end - start);
    start = end == std::string::npos ? text.size() : end + 1;
    if (!afterHeader) out += line + "\n";
    afterHeader = !afterHeader && !line.empty() && line[0] == '>';
  }
  dir.write("alignment.pir", out);
}

class ExampleFolder : public testing::Test {
 protected:
  void SetUp() override { testutil::prepare_example(dir, RUN_MODE); }
  // Runs without the pairs table, which these inputs do not concern.
  RunResult Run(std::vector<std::string> args = {}) {
    args.push_back("--no-table");
    return testutil::run_kovscan(dir.path(), args);
  }
  ScratchDir dir;
};

// Inputs the program reads as the user meant: the results equal those of the
// clean example.
struct Accepted {
  const char* name;
  Edit edit;
  const char* notice;  // expected in standard error, or null
};

TEST_F(ExampleFolder, AcceptedVariantsGiveTheResultsOfTheCleanInput) {
  RunResult clean = Run();
  ASSERT_EQ(clean.status, 0) << clean.err;
  const std::string corrs = read_file(dir / "corrs.out");
  const std::string siteL = read_file(dir / "SiteL.out");
  ASSERT_FALSE(corrs.empty());
  EXPECT_EQ(clean.err.find("kovscan: "), std::string::npos) << "the clean example needs no notice";

  const Accepted cases[] = {
      {"support values", Replace("tree.txt", "):0.05", ")95:0.05", true), nullptr},
      {"internal labels", Replace("tree.txt", "):0.09", ")Gammaproteo:0.09", true), nullptr},
      {"comments", Replace("tree.txt", "Vibrio_alpha:0.08", "Vibrio_[&&NHX:S=x]alpha:0.08[&rate=1]"), nullptr},
      {"comment before the tree", Replace("tree.txt", "((((", "[&R] ((((", false), nullptr},
      {"tabs and CRLF before tips", Replace("tree.txt", ",", ",\r\n\t", true), nullptr},
      {"one lower-case sequence",
       Replace("alignment.pir", "MSKGEELFTGVVPGLVELDGDVNGHKFSVRGEGMGDETYGKLTLKFICTTGKLPVPWFTL",
               "mskgeelftgvvpglveldgdvnghkfsvrgegmgdetygkltlkficttgklpvpwftl"),
       "lower-case residue letters were read as upper case"},
      {"all lower case", SequenceLines(Lower), "lower-case residue letters were read as upper case"},
      {"CRLF alignment", Replace("alignment.pir", "\n", "\r\n", true), nullptr},
      {"comment after the run mode", Replace("control_file", "\n1\n", "\n1   run mode 1: neighbours only\n"), nullptr},
      {"label, length and comment after the tree", Replace("tree.txt", ");\n", ")root:0.5;\n[end]\n"), nullptr},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    testutil::prepare_example(dir, RUN_MODE);
    tc.edit(dir);
    RunResult run = Run();
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_file(dir / "corrs.out"), corrs);
    EXPECT_EQ(read_file(dir / "SiteL.out"), siteL);
    if (tc.notice) {
      size_t at = run.err.find(tc.notice);
      EXPECT_NE(at, std::string::npos) << run.err;
      EXPECT_EQ(run.err.find(tc.notice, at + 1), std::string::npos) << "the notice is given once";
    }
  }
}

TEST_F(ExampleFolder, UnmatchedNamesAreListedOnOneLineAndTheRunGoesOn) {
  Replace("alignment.pir", ">P1;Vibrio_alpha\n", ">P1;Vibrio_gamma\n")(dir);
  Replace("alignment.pir", ">P1;Listeria_m\n", ">P1;Listeria m\n")(dir);
  RunResult run = Run();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("kovscan: names not matched between tree.txt and alignment.pir: sequences not on the tree: "
                         "Vibrio_gamma, Listeria m; tips without a sequence: Vibrio_alpha, Listeria_m;\n"),
            std::string::npos)
      << run.err;
}

// Inputs that are refused: status, a message naming the file, and every
// earlier output kept.
struct Refused {
  const char* name;
  Edit edit;
  std::vector<std::string> args;
  int status;
  const char* file;     // the file the message must name
  const char* message;  // expected in standard error (with the file name)
};

class RefusedExample : public ExampleFolder, public testing::WithParamInterface<Refused> {};

TEST_P(RefusedExample, StopsNamingTheFileAndKeepsEarlierOutputs) {
  const Refused& tc = GetParam();
  // Outputs of an earlier run, and the SiteL.crypt of this example, which a
  // negative run mode reads back.
  for (const char* file : RESULT_FILES) dir.write(file, EARLIER);
  for (const char* file : STAGED_FILES) dir.write(file, EARLIER);
  fs::copy_file(KOVSCAN_GOLDEN_FILE("example/SiteL.crypt"), dir / "SiteL.crypt", fs::copy_options::overwrite_existing);
  tc.edit(dir);
  const std::string crypt = read_file(dir / "SiteL.crypt");

  RunResult run = Run(tc.args);
  EXPECT_EQ(run.status, tc.status) << run.err;
  EXPECT_NE(run.err.find(std::string("kovscan: ") + tc.file + ": "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(tc.message), std::string::npos) << run.err;

  EXPECT_EQ(read_file(dir / "corrs.out"), EARLIER);
  EXPECT_EQ(read_file(dir / "SiteL.out"), EARLIER);
  EXPECT_EQ(read_file(dir / "SiteL.crypt"), crypt);
  // tree.out and seq.out are either the earlier ones or complete new ones.
  for (const char* file : STAGED_FILES) {
    std::string text = read_file(dir / file);
    EXPECT_TRUE(text == EARLIER || (!text.empty() && text.find(EARLIER) == std::string::npos)) << file;
  }
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_NE(entry.path().extension(), ".part") << entry.path();
}

Edit ControlWith(const std::string& text) { return Write("control_file", text); }

Edit Nothing() {
  return [](const ScratchDir&) {};
}

INSTANTIATE_TEST_SUITE_P(
    Example, RefusedExample,
    testing::Values(
        // Branch lengths the model cannot use.
        Refused{"LengthNan", Replace("tree.txt", "Vibrio_beta:0.10", "Vibrio_beta:nan"), {}, 1, "tree.txt",
                "the branch length \"nan\" of tip 'Vibrio_beta' is not a finite number"},
        Refused{"LengthInf", Replace("tree.txt", "Listeria_m:0.13", "Listeria_m:inf"), {}, 1, "tree.txt",
                "of tip 'Listeria_m' is not a finite number"},
        Refused{"LengthHuge", Replace("tree.txt", "Thermus_aq:0.14", "Thermus_aq:1e308"), {}, 1, "tree.txt",
                "the branch length \"1e308\" of tip 'Thermus_aq'"},
        Refused{"LengthMissing", Replace("tree.txt", "Vibrio_beta:0.10", "Vibrio_beta"), {}, 1, "tree.txt",
                "the branch to tip 'Vibrio_beta' has no length"},
        Refused{"InnerLengthMissing", Replace("tree.txt", "Shewanella_two:0.07):0.06", "Shewanella_two:0.07)"), {}, 1,
                "tree.txt", "the inner branch above the group of tips Shewanella_one, Shewanella_two has no length"},
        // Names that could never match.
        Refused{"TipName31", Replace("tree.txt", "Thermus_aq", "Thermus_aquaticus_strain_HB8_ab"), {}, 1, "tree.txt",
                "the tip name beginning 'Thermus_aquaticus_strain_HB8_a' is longer than 30 characters"},
        Refused{"PirNameTrailingSpace", Replace("alignment.pir", ">P1;Vibrio_beta\n", ">P1;Vibrio_beta \n"), {}, 1,
                "alignment.pir", "line 5: the name 'Vibrio_beta ' of sequence 2 begins or ends with white space"},
        Refused{"PirNameEmpty", Replace("alignment.pir", ">P1;Vibrio_beta\n", ">P1;\n"), {}, 1, "alignment.pir",
                "line 5: sequence 2 has an empty name"},
        Refused{"PirNameTwice", Replace("alignment.pir", ">P1;Vibrio_beta\n", ">P1;Vibrio_alpha\n"), {}, 1,
                "alignment.pir", "line 5: sequence 2 has the name 'Vibrio_alpha' of sequence 1"},
        // Tree syntax errors that remain.
        Refused{"TreeSyntax", Replace("tree.txt", "Vibrio_beta:0.10)", "Vibrio_beta:0.10;"), {}, 10, "tree.txt",
                "line 1, column 39: found \";\""},
        Refused{"TreeTooDeep", Write("tree.txt", DeepTree(100000)), {}, 1, "tree.txt",
                "the tree is nested deeper than 2000 levels"},
        Refused{"NoTree", Write("tree.txt", "Vibrio_alpha Vibrio_beta\n"), {}, 1, "tree.txt", "no \"(\" opens a tree"},
        Refused{"TreeIsDevZero", ControlWith("/dev/zero alignment.pir\n0 1.0 1.0 12345\n0 0 0 0 0\n1\n"), {}, 1,
                "/dev/zero", "a device, not a regular file"},
        // Residues.
        Refused{"DigitInSequence", Replace("alignment.pir", "MSKGEELFVGRTPG", "MSKGEELF1GRTPG"), {}, 1,
                "alignment.pir", "line 11, column 9: sequence 3 (Shewanella_one) holds the digit '1'"},
        Refused{"ControlCharacter", Replace("alignment.pir", "MSKGEELFVGRTPG", "MSKGEELF\x07GRTPG"), {}, 1,
                "alignment.pir", "line 11, column 9: sequence 3 (Shewanella_one) holds the control character"},
        Refused{"AlignmentIsDevZero", ControlWith("tree.txt /dev/zero\n0 1.0 1.0 12345\n0 0 0 0 0\n1\n"), {}, 1,
                "/dev/zero", "a device, not a regular file"},
        Refused{"NotPir", Write("alignment.pir", "Vibrio_alpha MSKGEELF*\n"), {}, 1, "alignment.pir",
                "line 1 does not start a record with '>'"},
        Refused{"NoAlignment", Remove("alignment.pir"), {}, 1, "alignment.pir",
                "the alignment cannot be read: No such file or directory"},
        // Numbers out of range.
        Refused{"StartRateZero", ControlWith("tree.txt alignment.pir\n0 0 1.0 12345\n0 0 0 0 0\n1\n"), {}, 1,
                "control_file", "line 2: the starting rate 0 (field 4) must be a positive finite number"},
        Refused{"StartRateNegative", ControlWith("tree.txt alignment.pir\n0 -2 1.0 12345\n0 0 0 0 0\n1\n"), {}, 1,
                "control_file", "line 2: the starting rate -2 (field 4)"},
        Refused{"StartRateNan", ControlWith("tree.txt alignment.pir\n0 nan 1.0 12345\n0 0 0 0 0\n1\n"), {}, 1,
                "control_file", "line 2: the starting rate nan (field 4)"},
        Refused{"RestrictionFlagTwo", ControlWith("tree.txt alignment.pir\n0 1.0 1.0 12345\n0 0 2 0 0\n1\n"), {}, 1,
                "control_file", "line 3: restriction flag 3 (field 9) is 2; it must be 0 or 1"},
        Refused{"TestSiteOutside", ControlWith("tree.txt alignment.pir\n500 1.0 1.0 12345\n0 0 0 0 0\n1\n"), {}, 1,
                "control_file", "line 2: the test site 500 (field 3) is not a column of alignment.pir"},
        Refused{"TestSiteNegative", ControlWith("tree.txt alignment.pir\n-1 1.0 1.0 12345\n0 0 0 0 0\n1\n"), {}, 1,
                "control_file", "line 2: the test site -1 (field 3) is negative"},
        Refused{"SeqprintOutside", Nothing(), {"2", "7"}, 1, "command line", "seqprint (value 2) is 7"},
        Refused{"ArgumentNotNumber", Nothing(), {"abc"}, 1, "command line", "value 1 \"abc\" is not a whole number"},
        Refused{"ArgumentNotWhole", Nothing(), {"2.5"}, 1, "command line", "value 1 \"2.5\" is not a whole number"},
        Refused{"ArgumentIsAFolderName", Nothing(), {"fn3"}, 1, "command line",
                "value 1 \"fn3\" is not a whole number in the int range; kovscan takes no folder or file names: it "
                "runs inside the folder of its files (cd there first)"},
        Refused{"ArgumentOverflows", Nothing(), {"2", "0", "0", "99999999999"}, 1, "command line",
                "value 4 \"99999999999\" is not a whole number in the int range"},
        Refused{"SplitdefNotFinite", Replace("splitdef", "-3.2", "nan"), {}, 1, "splitdef",
                "line 3: property value 18 of 20 (residue H) \"nan\" is not a finite number"},
        // Results read back from SiteL.crypt (run mode -1).
        Refused{"CryptFrequencyAboveOne",
                ReadingBack(Replace("SiteL.crypt", "4 2.390781 0.473021", "4 2.390781 1.473021")),
                {}, 1, "SiteL.crypt", "line 2: the frequency 1.47302 (field 3) is not between 0 and 1"},
        Refused{"CryptRateZero",
                ReadingBack(Replace("SiteL.crypt", "4 2.390781 0.473021", "4 0.000000 0.473021")),
                {}, 1, "SiteL.crypt", "line 2: the rate 0 (field 2) is not a positive finite number"},
        Refused{"CryptOtherColumn",
                ReadingBack(Replace("SiteL.crypt", "4 2.390781 0.473021", "5 2.390781 0.473021")),
                {}, 1, "SiteL.crypt", "line 2: the column number 5 (field 1) is not column 4"},
        // Analyses with no column in use.
        Refused{"AllSplitdefValuesEqual",
                Write("splitdef", "G A V L I M F P S T C N Q Y W D E H K R\n1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1\n"),
                {}, 1, "alignment.pir", "no column is in use: every value of splitdef is the same"},
        Refused{"AllColumnsConstant", Write("alignment.pir", SameRowForAll("MSKGEELF*")), {}, 1, "alignment.pir",
                "no column is in use: every column without gaps holds residues of one property value only"},
        Refused{"AllColumnsGapped", Write("alignment.pir", SameRowForAll("--------*")), {}, 1, "alignment.pir",
                "no column is in use: every column holds a gap or X"},
        // Open failures give the system's reason.
        Refused{"NoSplitdef", Remove("splitdef"), {}, 1, "splitdef", "No such file or directory"},
        Refused{"NoTreeFile", Remove("tree.txt"), {}, 1, "tree.txt", "No such file or directory"},
        // Trees the reader used to misread, and text after the tree.
        Refused{"EmptyGroup", Replace("tree.txt", "Vibrio_beta:0.10", "(Vibrio_beta:0.10,()):0.01"), {}, 1, "tree.txt",
                "line 1, column 41: an empty group \"()\""},
        Refused{"SecondTree", Replace("tree.txt", ");\n", ");\n(Vibrio_alpha:1,Vibrio_beta:1,Listeria_m:1);\n"), {},
                1, "tree.txt", "line 2, column 1: \"(\" after the end of the tree; a tree file holds one tree"},
        Refused{"TextAfterTree", Replace("tree.txt", ");\n", ");extra\n"), {}, 1, "tree.txt",
                "line 1, column 366: \"e\" after the end of the tree"},
        // Fields too many in control_file and splitdef.
        Refused{"SixRestrictionFlags", ControlWith("tree.txt alignment.pir\n0 1.0 1.0 12345\n0 0 0 0 0 1\n1\n"), {},
                1, "control_file", "line 4: \"1\" follows the run mode; control_file holds 12 fields"},
        Refused{"SixRestrictionFlagsAndModeOnOneLine",
                ControlWith("tree.txt alignment.pir\n0 1.0 1.0 12345\n0 0 0 0 0 1 1 \n"), {}, 1, "control_file",
                "line 3: \"1\" follows the run mode"},
        Refused{"WordsAfterTheRunModesLine", ControlWith("tree.txt alignment.pir\n0 1.0 1.0 12345\n0 0 0 0 0\n1\nx\n"),
                {}, 1, "control_file", "line 5: \"x\" follows the run mode"},
        Refused{"SplitdefValueTooMany", Replace("splitdef", "\n-0.4", "\n0 -0.4"), {}, 1, "splitdef",
                "line 3: \"-4.5\" follows the 20 property values"},
        // Starting rates the rate fits cannot start from.
        Refused{"StartRateTiny", ControlWith("tree.txt alignment.pir\n0 1e-300 1.0 12345\n0 0 0 0 0\n1\n"), {}, 1,
                "control_file", "line 2: the starting rate 1e-300 (field 4) must be at least 0.01 and below 10"},
        Refused{"StartRateHuge", ControlWith("tree.txt alignment.pir\n0 1e300 1.0 12345\n0 0 0 0 0\n1\n"), {}, 1,
                "control_file", "line 2: the starting rate 1e+300 (field 4) must be at least 0.01 and below 10"},
        Refused{"StartRateBelowTheLowest", ControlWith("tree.txt alignment.pir\n0 0.005 1.0 12345\n0 0 0 0 0\n1\n"), {},
                1, "control_file", "line 2: the starting rate 0.005 (field 4) must be at least 0.01"},
        Refused{"StartRateAtUpperBound", ControlWith("tree.txt alignment.pir\n0 10 1.0 12345\n0 0 0 0 0\n1\n"), {},
                1, "control_file", "line 2: the starting rate 10 (field 4) must be at least"},
        // Property values whose squares overflow or vanish in the correlations.
        Refused{"SplitdefHuge", Replace("splitdef", "-3.2", "-3.2e200"), {}, 1, "splitdef",
                "line 3: property value 18 of 20 (residue H) \"-3.2e200\" is above 1e+100 in magnitude"},
        Refused{"SplitdefAllTiny",
                Write("splitdef", "G A V L I M F P S T C N Q Y W D E H K R\n1e-200 2e-200 3e-200 4e-200 5e-200 "
                                  "6e-200 7e-200 8e-200 9e-200 1e-199\n-1e-200 -2e-200 -3e-200 -4e-200 -5e-200 -6e-200 "
                                  "-7e-200 -8e-200 -9e-200 -1e-199\n"),
                {}, 1, "splitdef", "line 3: every property value is below 1e-100 in magnitude"},
        // Directories in the place of files.
        Refused{"TreeIsDirectory", DirectoryAt("tree.txt"), {}, 1, "tree.txt", "a folder, not a regular file"},
        Refused{"AlignmentIsDirectory", DirectoryAt("alignment.pir"), {}, 1, "alignment.pir",
                "a folder, not a regular file"},
        Refused{"SplitdefIsDirectory", DirectoryAt("splitdef"), {}, 1, "splitdef", "a folder, not a regular file"},
        Refused{"LockIsDirectory", DirectoryAt(".kovscan.lock"), {}, 1, ".kovscan.lock",
                "is a directory, so the folder's run lock cannot be taken"},
        // PIR records without their title line.
        Refused{"PirNoTitleLines", WithoutTitles, {}, 1, "alignment.pir",
                "line 2: the line after every header reads as sequence (20 or more letters and gaps only), so the "
                "records have no title lines"},
        Refused{"PirOneLineSequenceWithoutTitle",
                Write("alignment.pir", ">P1;Vibrio_alpha\ntitle\nMSKGEELF*\n>P1;Vibrio_beta\nMSKGEELF*\n"), {}, 1,
                "alignment.pir", "line 5: the line after the header of sequence 2 (Vibrio_beta) is a whole sequence"},
        // Column fits read back that this run's own likelihood does not give.
        Refused{"CryptLnLNan",
                ReadingBack(Replace("SiteL.crypt", "4 2.390781 0.473021 -7.687213", "4 2.390781 0.473021 nan")), {}, 1,
                "SiteL.crypt", "column 4: the log likelihood nan (field 4) is not the column's at its rate 2.390781"},
        Refused{"CryptLnLFive",
                ReadingBack(Replace("SiteL.crypt", "4 2.390781 0.473021 -7.687213", "4 2.390781 0.473021 5.0")), {}, 1,
                "SiteL.crypt", "column 4: the log likelihood 5.000000 (field 4)"},
        Refused{"CryptOfAnotherTree", ReadingBack(Replace("tree.txt", "Vibrio_beta:0.10", "Vibrio_beta:0.30")), {}, 1,
                "SiteL.crypt", "column 3: the log likelihood -3.952278 (field 4) is not the column's at its rate "
                "1.383110 and frequency 0.723917 on this tree and alignment (-4.014113)"},
        Refused{"CryptFromBeforeAResidueChanged",
                ReadingBack(Replace("alignment.pir", "MSKGEELFTGVVPGLVEL", "MSKGIELFTGVVPGLVEL")), {}, 1,
                "SiteL.crypt", "column 4: the log likelihood -7.687213 (field 4)"},
        Refused{"CryptFitOfAColumnNotFitted",
                ReadingBack(Replace("SiteL.crypt", "6 1.000000 0.000000 0.000000", "6 1.000000 0.066667 -4.843337")),
                {}, 1, "SiteL.crypt",
                "column 6: the frequency 0.066667 and log likelihood -4.843337 are a fit, but this run does not fit "
                "the column"}),
    [](const testing::TestParamInfo<Refused>& info) { return info.param.name; });

// Names that are not regular files are refused before they are opened: a
// FIFO would wait for a writer (or a reader) and a device never ends.
TEST_F(ExampleFolder, NonRegularFilesAreRefusedWithoutBeingRead) {
  struct Case {
    const char* name;
    const char* file;  // made a FIFO, or a link to device when given
    const char* device;
    std::vector<std::string> args;
  } cases[] = {
      {"corrs.out linked to /dev/zero, resumed", "corrs.out", "/dev/zero", {"--resume"}},
      {"corrs.out a FIFO", "corrs.out", nullptr, {}},
      {"corrs.out a FIFO, resumed", "corrs.out", nullptr, {"--resume"}},
      {"pairs.checkpoint a FIFO", "pairs.checkpoint", nullptr, {}},
      {"corrs.fingerprint a FIFO, resumed", "corrs.fingerprint", nullptr, {"--resume"}},
      {"splitdef a FIFO", "splitdef", nullptr, {}},
      {"tree a FIFO", "tree.txt", nullptr, {}},
      {"alignment a FIFO", "alignment.pir", nullptr, {}},
      {"control_file a FIFO", "control_file", nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::prepare_example(dir, RUN_MODE);
    fs::remove(dir / c.file);
    if (c.device)
      fs::create_symlink(c.device, dir / c.file);
    else
      ASSERT_EQ(mkfifo((dir / c.file).c_str(), 0644), 0);
    std::vector<std::string> args = {"60", KOVSCAN_EXE, "--no-table"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult run = testutil::run_program("timeout", dir.path(), args);
    EXPECT_EQ(run.status, 1) << run.err;
    const std::string kind = c.device ? "a device" : "a FIFO (named pipe)";
    EXPECT_NE(run.err.find(std::string("kovscan: ") + c.file + ": " + kind + ", not a regular file"),
              std::string::npos)
        << run.err;
    fs::remove(dir / c.file);
  }
}

// At loudness above 0 only the test column is fitted: the column results go
// to SiteL.test.*, and a later run reading SiteL.crypt back reads the
// earlier complete fit.
TEST_F(ExampleFolder, ALoudRunLeavesTheColumnResultsAsTheyAre) {
  RunResult clean = Run();
  ASSERT_EQ(clean.status, 0) << clean.err;
  const std::string siteL = read_file(dir / "SiteL.out"), crypt = read_file(dir / "SiteL.crypt");
  RunResult loud = Run({"2", "0", "0", "1"});
  ASSERT_EQ(loud.status, 0) << loud.err;
  EXPECT_NE(loud.err.find("kovscan: loudness above 0 fits the test column only; the column results go to "
                          "SiteL.test.out and SiteL.test.crypt"),
            std::string::npos);
  EXPECT_EQ(read_file(dir / "SiteL.out"), siteL);
  EXPECT_EQ(read_file(dir / "SiteL.crypt"), crypt);
  const std::string test = read_file(dir / "SiteL.test.crypt");
  EXPECT_NE(test.find("4 1.000000 0.533333 0.000000 E I\n"), std::string::npos) << "column 4 is not fitted";
  Replace("control_file", "\n1\n", "\n-1\n")(dir);
  RunResult readBack = Run();
  EXPECT_EQ(readBack.status, 0) << readBack.err;
}

// A folder removed while the run writes corrs.out: the writes go on into a
// file no name leads to, and the run must not end as if its results were kept.
TEST(RemovedFolder, TheRunEndsWithStatus1) {
  ScratchDir logs;
  const fs::path folder = logs / "run";
  fs::create_directory(folder);
  for (const char* file : {"tree.txt", "alignment.pir", "splitdef"})
    fs::copy_file(fs::path(KOVSCAN_EXAMPLES) / file, folder / file);
  logs.write("run/control_file", "tree.txt alignment.pir\n0 1.0 1.0 12345\n0 0 0 0 0\n1\n");
  // The run stops itself (SIGSTOP) after its fifth record; the folder goes, then the run goes on.
  const std::string script = "cd '" + folder.string() + "' && { KOVSCAN_TEST_SIGNAL='scan 5 19' '" + KOVSCAN_EXE +
                             "' --bootstrap 0 </dev/null >../out 2>../err & p=$!; "
                             "until grep -q '^State:.*T' /proc/$p/status; do sleep 0.01; done; "
                             "cd .. && rm -rf run && kill -CONT $p; wait $p; echo $? >status; }";
  ASSERT_EQ(std::system(script.c_str()), 0);
  EXPECT_EQ(read_file(logs / "status"), "1\n");
  const std::string err = read_file(logs / "err");
  EXPECT_NE(err.find("kovscan: corrs.out: cannot write the file: it was removed, or its folder was, while the run "
                     "wrote it"),
            std::string::npos)
      << err.substr(err.size() > 400 ? err.size() - 400 : 0);
}

TEST_F(ExampleFolder, OpenFailureKeepsItsMessageAndAddsTheReason) {
  fs::remove(dir / "control_file");
  RunResult run = Run();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "can't open 'control_file', peabrain\n");
  EXPECT_NE(run.err.find("kovscan: control_file: No such file or directory\n"), std::string::npos) << run.err;
}

// One unrooted tree, the example's, written with its root in different
// places and shapes: every writing gives the same likelihoods, digit for
// digit. The walks of the likelihoods once stopped at a tip left as start
// node (a root whose last member is a tip, or a pruned tree of that shape).
TEST_F(ExampleFolder, EveryWritingOfTheRootGivesTheSameLikelihoods) {
  RunResult clean = Run();
  ASSERT_EQ(clean.status, 0) << clean.err;
  const std::string corrs = read_file(dir / "corrs.out");
  const std::string siteL = read_file(dir / "SiteL.out");
  const std::string groups = FirstTwoGroups();

  const struct {
    const char* name;
    std::string tree;
  } cases[] = {
      {"tip last", "(((" + groups + "):0.20,Thermus_aq:0.14):0.05,Deinococcus_r:0.06);"},
      {"tip first", "(Deinococcus_r:0.06,(Thermus_aq:0.14,(" + groups + "):0.20):0.05);"},
      {"tip last, one group more", "((((" + groups + "):0.20,Thermus_aq:0.14):0.05,Deinococcus_r:0.06));"},
      {"other tip last", "(((" + groups + "):0.20,Deinococcus_r:0.11):0.07,Thermus_aq:0.07);"},
      {"root on the central branch", "((" + groups + "):0.1,(Thermus_aq:0.14,Deinococcus_r:0.11):0.1);"},
      {"three groups in another order", "((Thermus_aq:0.14,Deinococcus_r:0.11):0.20," + groups + ");"},
      {"pruned to a tip at the root",
       "(((" + groups + "):0.20,Thermus_aq:0.14):0.05,(Deinococcus_r:0.03,Absent_tip:0.2):0.03);"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    dir.write("tree.txt", tc.tree + "\n");
    RunResult run = Run();
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_file(dir / "SiteL.out"), siteL);
    EXPECT_EQ(read_file(dir / "corrs.out"), corrs);
  }
}

// Each worker has its own tables: a huge count is capped, said once, and
// changes no result.
TEST_F(ExampleFolder, ThreadCountAboveTheCapIsCappedWithANotice) {
  RunResult clean = Run({"--threads", "1"});
  ASSERT_EQ(clean.status, 0) << clean.err;
  const std::string corrs = read_file(dir / "corrs.out");
  RunResult run = Run({"--threads", "2147483647"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("kovscan: --threads 2147483647 is more than 256; 256 worker threads are used\n"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(read_file(dir / "corrs.out"), corrs);
}

}  // namespace
