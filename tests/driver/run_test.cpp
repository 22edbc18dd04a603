// Runs of the built program: the usage text, the control file echo, the
// golden outputs of the bundled example and the refusal of bad input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/testutil.h"

namespace {

using testutil::read_file;
using testutil::RunResult;
using testutil::ScratchDir;

const std::string USAGE_HEAD =
    "Kovalo version %I%: %E% %U%\n"
    "Format: kovscan [resmax] [seqprint] [showpdb] [loudness]\n"
    "variables read in order; subsequent variables are optional.\n"
    "kovscan defaults (chosen value): \n";

// The figure after each colon is the default and is fixed text; only the value in parentheses
// varies. UsageValues(4, 2, 1, -1) gives "2 (4)", "0 (2)", "0 (1)" and "0 (-1)" on its four lines.
std::string UsageValues(int resmax, int seqprint, int showpdb, int loudness) {
  // The fixed text is under 200 characters and four ints add at most 11 each, so 400 leaves room.
  // A longer text would be cut short by snprintf, and a comparison by prefix could then pass on
  // less than the whole.
  char text[400];
  std::snprintf(text, sizeof text,
                "\tMaximum Number Residues in Alignment to Consider: 2 (%d)\n"
                "\tPrint sequences as input, or by tree order: 0 (%d)\n"
                "\tShow pdb file using plotfold?: 0 (%d)\n"
                "\tNoise level (debugging): 0 (%d)\n",
                resmax, seqprint, showpdb, loudness);
  return text;
}

// Holds for any control_file with these file names, rate, factor and seed and with all flags zero,
// not just the one in the small example. It starts with the newline that directly follows the
// usage text, so the two can be joined and compared as one prefix. "Restrictions:" must occur
// once, since a test below cuts the echo there.
const std::string CONTROL_ECHO =
    "\nTreefile: tree.txt\n"
    "Sequence File: alignment.pir\n"
    "Test Site: 0   Starting Rate: 1.000000  Factor: 1.000000  Random Seed: 7\n"
    "Structure of the Model:\n\t\tAa\tAb\tBa\tBb\n"
    "\tAa\t~\tR0*Pi1\tR1*Pi2\t~\n"
    "\tAb\tR0*Pi0\t~\t~\tR2*Pi3\n"
    "\tBa\tR1*Pi0\t~\t~\tR3*PI3\n"
    "\tBb\t~\tR2*Pi1\tR3*Pi2\t~\n"
    "Restrictions: Frequencies independent at each site, Pi0/Pi1=Pi2/Pi3 (0)\n"
    "1 rate at site A, R0=R3 (0) 1 rate at site b, R1=R2 (0) All sites with same rate (0) "
    "No rate improvement from single sites (0)\n\n";

// Each test gets a working folder with a complete, valid input set, then replaces or removes
// single files, so a changed result can be traced to that one edit.
class SmallRun : public testing::Test {
 protected:
  void SetUp() override { dir.copy_from(KOVSCAN_DATA("small")); }
  // Without pairs.tsv, whose refinement and bootstrap these runs do not test.
  RunResult Run(const std::vector<std::string>& args = {}) {
    // The option goes after the caller's arguments, so the positional numbers keep their places
    // from resmax on.
    std::vector<std::string> all = args;
    all.push_back("--no-table");
    return testutil::run_kovscan(dir.path(), all);
  }
  // gtest builds a new fixture for each test and each parameter, so no folder is shared between
  // them. Several runs inside one test do share it, and a later run finds the outputs of the
  // earlier ones.
  ScratchDir dir;
};

// Arguments left out keep their defaults: "+3", "1" gives 3, 1, 0, 0, which also shows that a plus
// sign is accepted. "-1" in fourth place is read as a loudness and not as an option, and the fifth
// number, 99, changes nothing.
TEST_F(SmallRun, UsageTextShowsDefaultsAndValuesInForce) {
  const struct {
    std::vector<std::string> args;
    int resmax, seqprint, showpdb, loudness;
  } cases[] = {{{}, 2, 0, 0, 0},
               {{"3"}, 3, 0, 0, 0},
               {{"4", "2", "1", "-1", "99"}, 4, 2, 1, -1},
               {{"+3", "1"}, 3, 1, 0, 0}};
  for (const auto& tc : cases) {
    RunResult run = Run(tc.args);
    EXPECT_EQ(run.status, 0);
    std::string expected = USAGE_HEAD + UsageValues(tc.resmax, tc.seqprint, tc.showpdb, tc.loudness);
    // Only the start is compared, because the run goes on writing to standard error. If the output
    // is shorter than expected, substr returns what there is and the comparison fails without
    // throwing.
    EXPECT_EQ(run.err.substr(0, expected.size()), expected);
  }
}

TEST_F(SmallRun, EchoesControlFileAndModelTable) {
  RunResult run = Run();
  ASSERT_EQ(run.status, 0) << run.err;
  // Joining the three parts also checks their order and that nothing is printed between them.
  std::string head = USAGE_HEAD + UsageValues(2, 0, 0, 0) + CONTROL_ECHO;
  EXPECT_EQ(run.err.substr(0, head.size()), head);
}

TEST_F(SmallRun, ControlFieldsMaySpreadOverAnyLines) {
  // The twelve fields lie on six lines, with the run mode as the fourth zero of the last one.
  // Words after it are accepted, whereas a further number there is refused, as the last case of
  // the next test shows.
  dir.write("control_file", "tree.txt\nalignment.pir 0\n1.0\n1.0 7 0\n0\n0 0 0 0 trailing words\n");
  RunResult run = Run();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find(CONTROL_ECHO), std::string::npos);
}

// control_file is read whole before the run opens anything, and each fault
// is reported where the run uses its field: the files and echoes of the
// fields before it come first, and a file that cannot be opened there wins.
TEST_F(SmallRun, AControlFileFaultComesWhereItsFieldIsUsed) {
  const std::string echo = USAGE_HEAD + UsageValues(2, 0, 0, 0);
  const std::string namesEcho = "\nTreefile: tree.txt\nSequence File: alignment.pir\n";
  // Cuts the echo just before the flags are printed: file names, settings and model table are out
  // by then, so a bad flag must be reported at exactly this point.
  const std::string settingsEcho = CONTROL_ECHO.substr(0, CONTROL_ECHO.find("Restrictions:"));
  const struct {
    const char* what;
    std::string control;
    // Grows from case to case as the faulty field comes later: the usage text alone, then the file
    // names, then the settings, then the whole echo.
    std::string head;  // standard error up to the message
    std::string message;
  } cases[] = {
      {"a missing tree before a bad rate", "gone.txt alignment.pir 0 0.001 1 7 0 0 0 0 0 0\n", echo,
       "kovscan: gone.txt: No such file or directory\n"},
      {"a bad rate after both files", "tree.txt alignment.pir 0 0.001 1 7 0 0 0 0 0 0\n", echo + namesEcho,
       "kovscan: control_file: line 1: the starting rate 0.001 (field 4) must be at least 0.01"},
      {"a bad flag after the settings", "tree.txt alignment.pir 0 1 1 7 0 3 0 0 0 0\n", echo + settingsEcho,
       "kovscan: control_file: line 1: restriction flag 2 (field 8) is 3"},
      {"a field after the run mode", "tree.txt alignment.pir 0 1 1 7 0 0 0 0 0 0 0\n", echo + CONTROL_ECHO,
       "kovscan: control_file: line 1: \"0\" follows the run mode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("control_file", c.control);
    const RunResult run = Run();
    EXPECT_EQ(run.status, 1);
    // Head and message are compared as one prefix, so an extra or missing echo before the message
    // fails the case. What follows the given message text is not compared.
    EXPECT_EQ(run.err.substr(0, c.head.size() + c.message.size()), c.head + c.message) << run.err;
  }
}

TEST_F(SmallRun, NegativeLoudnessSuppressesMaskRecords) {
  // Shows that the records are there at the default loudness; without this, their absence in the
  // quiet run would prove nothing.
  EXPECT_NE(Run().out.find(">P1;TwoResidueSites\n"), std::string::npos);
  RunResult quiet = Run({"2", "0", "0", "-1"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out.find(">P1;"), std::string::npos);
}

TEST_F(SmallRun, LoudnessTwoListsTheTree) {
  // Equal property values leave no column in use, so the run has no fits to
  // trace and stays short.
  dir.write("splitdef", "G A V L I M F P S T C N Q Y W D E H K R\n1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1\n");
  // The run ends with status 1, yet the listing is expected beside the refusal, so the tree has to
  // be listed before the run gives up on the columns.
  RunResult run = Run({"2", "0", "0", "2"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("no column is in use: every value of splitdef is the same"), std::string::npos);
  EXPECT_NE(run.err.find("Node "), std::string::npos);
  EXPECT_NE(run.err.find("Printing Tree.\n"), std::string::npos);
}

// Layout 0 writes the rows twice, first without columns 7 and 8 and then whole: Alpha is KVLATRIF,
// then KVLATRDEIF. Layout 1 writes only the shorter rows. The runs share one folder, so each must
// replace the seq.out before it; for layout 2 the rows of layout 1 must be gone.
TEST_F(SmallRun, SeqprintChoosesTheSeqOutLayout) {
  const struct {
    const char* seqprint;
    const char* expected;
  } cases[] = {{"0",
                ">P1;Alpha\nAlpha\nKVLATRIF*\n>P1;Beta\nBeta\nKILSTRVF*\n>P1;Gamma\nGamma\nRVLASKIW*\n"
                ">P1;Delta\nDelta\nRVISSKVW*\n>P1;Epsilon\nEpsilon\nKVLATRIF*\n"
                ">P1;Alpha\nAlpha\nKVLATRDEIF*\n>P1;Beta\nBeta\nKILSTRDEVF*\n>P1;Gamma\nGamma\nRVLASKDQIW*\n"
                ">P1;Delta\nDelta\nRVISSKDQVW*\n>P1;Epsilon\nEpsilon\nKVLATRNEIF*\n"},
               // Tree order is the order of the node list (reading order of the tree file).
               {"1",
                ">P1;Alpha\nAlpha\nKVLATRIF*\n>P1;Beta\nBeta\nKILSTRVF*\n>P1;Gamma\nGamma\nRVLASKIW*\n"
                ">P1;Delta\nDelta\nRVISSKVW*\n>P1;Epsilon\nEpsilon\nKVLATRIF*\n"},
               {"2", ""}};
  for (const auto& tc : cases) {
    RunResult run = Run({"2", tc.seqprint});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(dir / "seq.out"), tc.expected) << "seqprint " << tc.seqprint;
    EXPECT_NE(run.err.find(std::string("Seqprint=") + tc.seqprint + " \n"), std::string::npos);
  }
}

TEST_F(SmallRun, MissingTipIsDeletedAndTreeWrittenWithoutIt) {
  RunResult run = Run();
  ASSERT_EQ(run.status, 0);
  EXPECT_NE(run.err.find(") in TreeWSeqs\n"), std::string::npos);
  std::string tree = read_file(dir / "tree.out");
  EXPECT_EQ(tree.find("Zeta"), std::string::npos);
  // The match runs from the comma before Epsilon to the end of its line, so the annotations and
  // the length 0.500 are checked together.
  EXPECT_NE(tree.find(",Epsilon[&&treetool:Node:nbc=0:][&&treetool:Branch:bft=10:bfc=1:bbt=10:bbc=1:]:0.500\n"),
            std::string::npos);
  EXPECT_NE(run.err.find("Tree Length: 1.400000 \n"), std::string::npos);
}

// Every refused input: its message and exit status, and no stage after it.
struct BadInput {
  // Becomes the last part of the gtest name, so it must be unique and made of letters and digits
  // only.
  const char* name;
  const char* file;  // file to replace (or remove, with null text)
  // An empty string is not null: EmptyAlignment leaves an empty file in place, while NoAlignment
  // removes it. The pointer is not owned, so the text must outlive the tests.
  const char* text;
  int status;
  const char* message;  // expected in standard error, or standard output for open failures
};

// Takes the folder, SetUp and Run from SmallRun and adds the parameter, so every bad input is
// tried against an otherwise valid example.
class RefusedInput : public SmallRun, public testing::WithParamInterface<BadInput> {};

TEST_P(RefusedInput, StopsWithMessageAndStatus) {
  const BadInput& tc = GetParam();
  if (tc.text)
    dir.write(tc.file, tc.text);
  else
    std::filesystem::remove(dir / tc.file);
  RunResult run = Run();
  EXPECT_EQ(run.status, tc.status) << run.err;
  // Both streams are joined because the message may be on either one; a case does not say which.
  EXPECT_NE((run.out + run.err).find(tc.message), std::string::npos) << run.out << run.err;
  EXPECT_EQ((run.out + run.err).find("alignments printed."), std::string::npos);
  // Nothing half-written is left: no temporary files, no seq.out, and a
  // tree.out only when it was completed before the failure.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_NE(entry.path().extension(), ".part") << entry.path();
  EXPECT_FALSE(testutil::file_exists(dir / "seq.out"));
  if (testutil::file_exists(dir / "tree.out")) {
    std::string tree = read_file(dir / "tree.out");
    // A completed tree file ends with the bracket of the last annotation and a semicolon on its
    // own line, so a file cut off earlier fails here.
    EXPECT_EQ(tree.substr(tree.size() - 4), "]\n;\n");
  }
}

// The first run must succeed, or there would be no outputs to keep. The second stops on the
// misplaced semicolon with status 10, and both files must still hold the first run's text.
TEST_F(SmallRun, FailedRerunKeepsEarlierOutputs) {
  ASSERT_EQ(Run().status, 0);
  std::string tree = read_file(dir / "tree.out");
  std::string seq = read_file(dir / "seq.out");
  dir.write("tree.txt", "((Alpha,Beta);Gamma);\n");
  EXPECT_EQ(Run().status, 10);
  EXPECT_EQ(read_file(dir / "tree.out"), tree);
  EXPECT_EQ(read_file(dir / "seq.out"), seq);
}

// Names run from s0 upwards without repeats and all rows have four residues, so the number of
// records is the only thing that varies.
std::string LongAlignment(int records) {
  std::string text;
  for (int i = 0; i < records; ++i) text += ">P1;s" + std::to_string(i) + "\ntitle\nACDE*\n";
  return text;
}

// BadInput holds bare pointers into these strings through c_str(), so they must stay at namespace
// scope and unmodified while the tests run.
const std::string MANY_RECORDS = LongAlignment(301);
const std::string LONG_NAME = ">P1;" + std::string(31, 'n') + "\ntitle\nACD*\n";
const std::string LONG_LINE = ">P1;Alpha\ntitle\n" + std::string(100, 'A') + "*\n";
// Eleven lines of 91 residues make 1001 columns, while each line stays shorter than the 101
// characters of LONG_LINE's row. The star on a line of its own ends the row.
const std::string MANY_COLUMNS = [] {
  std::string text = ">P1;Alpha\ntitle\n";
  for (int i = 0; i < 11; ++i) text += std::string(91, 'A') + "\n";
  return text + "*\n";
}();

// Columns in the messages count from 1. In "((Alpha,Beta);Gamma);" the first semicolon is
// character 14. In TreeNameTooLong the name starts at column 13 and has 33 letters; column 43 is
// its 31st, the same length as the name in LONG_NAME. Where a message is just "kovscan:
// alignment.pir:" or "kovscan: splitdef:", the case checks which file is blamed but not the reason
// given.
INSTANTIATE_TEST_SUITE_P(
    Driver, RefusedInput,
    testing::Values(
        BadInput{"NoControlFile", "control_file", nullptr, 1, "can't open 'control_file', peabrain\n"},
        BadInput{"NoTreeFile", "tree.txt", nullptr, 1, "can't open 'tree.txt', peabrain\n"},
        BadInput{"NoSplitdef", "splitdef", nullptr, 1, "can't open 'splitdef', peabrain\n"},
        BadInput{"NoAlignment", "alignment.pir", nullptr, 1, "Error:no input.\n"},
        BadInput{"ControlEndsEarly", "control_file", "tree.txt alignment.pir 0 1.0 1.0 7 0 0\n", 1,
                 "kovscan: control_file: line 1: the file ends before the restriction flags"},
        BadInput{"ControlFieldNotNumber", "control_file", "tree.txt alignment.pir zero 1.0 1.0 7 0 0 0 0 0 0\n", 1,
                 "kovscan: control_file: line 1: the test site \"zero\" is not a whole number"},
        BadInput{"ControlRateNotNumber", "control_file", "tree.txt alignment.pir 0 fast 1.0 7 0 0 0 0 0 0\n", 1,
                 "kovscan: control_file: line 1: the starting rate \"fast\" is not a number"},
        BadInput{"TreeWithoutTree", "tree.txt", "no tree here\n", 1, "No tree format in treefile!"},
        BadInput{"EmptyTree", "tree.txt", "(());\n", 1, "tree.txt: line 1, column 2: an empty group"},
        BadInput{"TreeSyntax", "tree.txt", "((Alpha,Beta);Gamma);\n", 10,
                 "\nerror in tree reading. Misplaced signal 1.\nkovscan: tree.txt: line 1, column 14: found \";\"\n"},
        BadInput{"TreeLengthNotNumber", "tree.txt", "(Alpha:x,Beta,Gamma);\n", 1,
                 "kovscan: tree.txt: line 1, column 8: the branch length \"x\" of tip 'Alpha' is not a number"},
        BadInput{"TreeNameTooLong", "tree.txt", "(Alpha,Beta,ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefg);\n", 1,
                 "kovscan: tree.txt: line 1, column 43: the tip name beginning"},
        BadInput{"TreeDuplicateTip", "tree.txt", "(Alpha,Beta,(Gamma,Alpha));\n", 1,
                 "kovscan: tree.txt: the tip name 'Alpha' occurs twice"},
        BadInput{"TooFewSequenceTips", "tree.txt", "(Alpha,Beta,(Nobody,Zeta));\n", 1,
                 "kovscan: tree.txt: only 2 tips of the tree have a sequence in alignment.pir"},
        BadInput{"NoSequenceTips", "tree.txt", "(Nobody,Zeta,Other);\n", 1, "It is an empty tree"},
        BadInput{"EmptyAlignment", "alignment.pir", "", 1, "0\nInput is not PIR compatible.\n"},
        BadInput{"HeaderWithoutSemicolon", "alignment.pir", ">P1 Alpha\ntitle\nACD*\n", 1,
                 "Header in sequence is not PIR format\n"},
        BadInput{"TooManyRecords", "alignment.pir", MANY_RECORDS.c_str(), 1, "kovscan: alignment.pir:"},
        BadInput{"NameTooLong", "alignment.pir", LONG_NAME.c_str(), 1, "kovscan: alignment.pir:"},
        BadInput{"LineTooLong", "alignment.pir", LONG_LINE.c_str(), 1, "kovscan: alignment.pir:"},
        BadInput{"TooManyColumns", "alignment.pir", MANY_COLUMNS.c_str(), 1, "kovscan: alignment.pir:"},
        BadInput{"RowWithoutStar", "alignment.pir", ">P1;Alpha\nt\nACD\n", 1, "kovscan: alignment.pir:"},
        BadInput{"HeaderNotPir", "alignment.pir", "Alpha\nACD*\n", 1, "65\nInput is not PIR compatible.\n"},
        BadInput{"RowsOfUnequalLength", "alignment.pir", ">P1;Alpha\nt\nACD*\n>P1;Beta\nt\nACDE*\n", 1,
                 "kovscan: alignment.pir:"},
        BadInput{"SplitdefBadLetter", "splitdef", "G A V L I M F P S T C N Q Y W D E H K B\n1 2 3\n", 1,
                 "Bad Residue: B| "},
        BadInput{"SplitdefLetterTwice", "splitdef",
                 "G A V L I M F P S T C N Q Y W D E H K G\n1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20\n", 1,
                 "kovscan: splitdef:"},
        BadInput{"SplitdefShort", "splitdef", "G A V L I M F P S T C N Q Y W D E H K R\n1 2 3\n", 1,
                 "kovscan: splitdef:"}),
    [](const testing::TestParamInfo<BadInput>& info) { return info.param.name; });

}  // namespace
