// kovscan-prep's readers of the user's alignment, tree and property scale,
// and the tree reductions it makes.
#include <gtest/gtest.h>

#include "base/alphabet.h"
#include "base/failure.h"
#include "prep/msa.h"
#include "prep/usertree.h"
#include "prep/scales.h"
#include "support/testutil.h"

namespace {

// The message of the Failure that call throws, or "" when it throws none.
template <typename Call>
std::string refusal(Call call) {
  // Only Failure is caught. An exception of another type leaves this function and fails the test,
  // so a crash-like error cannot pass for a proper refusal. The text is copied into the returned
  // string while the exception still exists.
  try {
    call();
  } catch (const Failure& e) {
    return e.what();
  }
  return "";
}

// One input with the format passed to ParseMsa and the format it must report. Auto is never an
// expected result: the reader has to settle on a concrete format. The a2m row names its format
// because all its lines are ten characters long, so the text could also pass for ten-column FASTA.
struct FormatCase {
  const char* label;
  MsaFormat given;
  MsaFormat found;
  const char* text;
};

// One alignment of three sequences in every format, with the variations
// each format allows: lower case, "." gaps, a final "*", several lines or
// blocks, annotation lines, residue counts.
const FormatCase kFormats[] = {
    {"fasta", MsaFormat::Auto, MsaFormat::Fasta,
     ">s1 desc one\nACDEF\n-GH\n\n>s2\nac-efkgh\n>s3\r\nMCDEFKG.*\r\n"},
    {"a3m", MsaFormat::Auto, MsaFormat::A2m, ">s1 desc one\nACDEFxy-GH\n>s2\nAC-EFKGH\n>s3\nMCDEFKG-\n"},
    {"a2m", MsaFormat::A2m, MsaFormat::A2m, ">s1 desc one\nACDEFxy-GH\n>s2\nAC-EF..KGH\n>s3\nMCDEF..KG-\n"},
    {"stockholm", MsaFormat::Auto, MsaFormat::Stockholm,
     "# STOCKHOLM 1.0\n#=GF ID test\n#=GS s1 DE desc one\n#=GS s1 AC P12345\n"
     "s1 ACDE\ns2 AC-e\ns3 MCDE\n#=GC SS_cons ....\n\ns1 F-GH\ns2 FKGH\ns3 FKG.\n//\n"},
    {"clustal", MsaFormat::Auto, MsaFormat::Clustal,
     "CLUSTAL W (1.83) multiple sequence alignment\n\ns1      ACDE 4\ns2      AC-E 3\ns3      MCDE 4\n"
     "        ** **\n\ns1      F-GH 6\ns2      FKGH 7\ns3      FKG- 7\n"},
};

// All inputs must reduce to the same eight columns. For s1 in a3m, ACDEFxy-GH loses the insert xy
// and becomes ACDEF-GH; for s3 in FASTA, MCDEFKG.* loses the end mark and its dot becomes a dash.
TEST(PrepAlignment, EveryFormatGivesTheSameRows) {
  for (const FormatCase& c : kFormats) {
    SCOPED_TRACE(c.label);
    const Msa_ msa = ParseMsa(c.text, "in", c.given);
    EXPECT_EQ(msa.format, c.found);
    // An assertion rather than an expectation, since the loop below indexes three records.
    ASSERT_EQ(msa.records.size(), 3u);
    EXPECT_EQ(msa.columns, 8);
    const char* names[] = {"s1", "s2", "s3"};
    const char* rows[] = {"ACDEF-GH", "AC-EFKGH", "MCDEFKG-"};
    for (size_t k = 0; k < 3; k++) {
      EXPECT_EQ(msa.records[k].name, names[k]);
      EXPECT_EQ(msa.records[k].row, rows[k]);
    }
    // The Clustal text has no place for a description. In Stockholm it comes from the DE line, and
    // the AC line after it must not replace it.
    if (c.found != MsaFormat::Clustal) {
      EXPECT_EQ(msa.records[0].description, "desc one");
    }
  }
}

TEST(PrepAlignment, RefusesWhatIsNotAnAlignment) {
  // Lines and columns count from 1 in the raw text, names and spacing included: in the Clustal
  // case '#' is the sixth character of its line. A multi-byte character is reported by its first
  // byte. That literal is split before E because E would otherwise be read as a further hex digit
  // of the escape.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {">a\nAC1E\n>b\nACDE\n", "in: record 'a', line 2, column 3: '1' is not a residue or a gap"},
      {">a\nAC*E\n>b\nACDE\n", "in: record 'a', line 2, column 4: 'E' after the end mark '*'"},
      {">a\nACDE\n>b\nAC\xc3\xa9" "E\n", "in: record 'b', line 4, column 3: byte 0xC3 is not a residue or a gap"},
      {"CLUSTAL\n\na  AC#E\nb  ACDE\n", "in: record 'a', line 3, column 6: '#' is not a residue or a gap"},
      {">a\nACDE\n>b\nACD\n", "in: the rows are of unequal length: 'a' has 4 columns, 'b' 3"},
      {">a\nACDE\n>a\nACDE\n", "in: line 3: the name 'a' is given twice"},
      {"ACDE\n", "in: cannot tell the alignment's format"},
      {"", "in: cannot tell the alignment's format"},
      {"# STOCKHOLM 1.0\n//\n", "in: no sequence in the alignment"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Only the start of the message is compared, so a refusal may go on with further advice after
    // the expected words.
    EXPECT_EQ(refusal([&] { ParseMsa(c.text, "in", MsaFormat::Auto); }).substr(0, std::string(c.message).size()),
              c.message);
  }
}

TEST(PrepAlignment, ResidueNumbersCountTheSequenceItself) {
  // Insert states are residues of the sequence, though not columns.
  Msa_ a3m = ParseMsa(">r\nA-cDE\n>s\nA-DE\n", "in", MsaFormat::Auto);
  // The lower-case c takes number 2 without having a column, so the numbers jump from 1 over the
  // gap's 0 to 3.
  EXPECT_EQ(ResidueNumbers(a3m.records[0], a3m.format), (std::vector<int>{1, 0, 3, 4}));
  Msa_ fasta = ParseMsa(">r\n-Ac.D\n>s\nAAAAA\n", "in", MsaFormat::Auto);
  // In FASTA a lower-case letter is an ordinary column, so here c shows its number 2. Both gap
  // signs give 0.
  EXPECT_EQ(ResidueNumbers(fasta.records[0], fasta.format), (std::vector<int>{0, 1, 2, 0, 3}));
}

// The tree written back with its own tip names.
std::string written(const PrepTree_& tree) {
  std::vector<std::string> names;
  // One name per node, inner nodes included, so that a node's index also finds its name.
  for (const PrepNode_& node : tree.nodes) names.push_back(node.name);
  return WriteNewick(tree, names);
}

TEST(PrepTree, ReadsWhatTreeProgramsWrite) {
  const struct {
    const char* text;
    const char* written;
  } cases[] = {
      // Quoted labels, support values, inner labels, comments, line ends.
      {"[&R] (('Homo sapiens':0.1,'it''s':0.2)95:0.3[note],(C:1,\"D e\":2)label:0.4,\nE:1e-3);",
       "((Homo sapiens:0.1,it's:0.2):0.3,(C:1,D e:2):0.4,E:1e-3);\n"},
      // kovscan reads groups of two, three at the top.
      {"(A:1,B:2,C:3,D:4);", "((A:1,B:2):0,C:3,D:4);\n"},
      {"((A:1,B:1,C:1):2,D:1,E:1);", "(((A:1,B:1):0,C:1):2,D:1,E:1);\n"},
      // A group of one is replaced by its member, the lengths added.
      {"(((A:1):2,B:1):1,C:1,D:1);", "((A:3,B:1):1,C:1,D:1);\n"},
      {"((A:1,B:2,C:3):5);", "(A:1,B:2,C:3);\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The comparison is on exact text: support values, inner labels and comments must be gone, and
    // 1e-3 must come back in that form.
    EXPECT_EQ(written(ParseNewick(c.text, "t")), c.written);
  }
}

TEST(PrepTree, RefusesBrokenTrees) {
  // The column points at the offending word, at the opening quote or bracket if it is never
  // closed, and one past the last character if the text ends early. The word nan needs its own
  // case because common number parsers accept it.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"(A:1,\nB:x);", "t: line 2, column 3: the branch length 'x' is not a number"},
      {"(A:1,B:nan);", "t: line 1, column 8: the branch length 'nan' is not a number"},
      {"(A:2e6,B:1);", "t: line 1, column 4: the branch length 2e6 exceeds 1e6"},
      {"(A:1,,B:1);", "t: line 1, column 6: a tip without a name before ','"},
      {"(A:1,B:1", "t: line 1, column 9: the file ends inside the tree"},
      {"(A:1,A:2);", "t: line 1, column 6: the tip name 'A' is given twice"},
      {"(A,'B:1);", "t: line 1, column 4: a quoted label that is never closed"},
      {"(A,B)[x;", "t: line 1, column 6: a comment '[' that is never closed"},
      {"A;", "t: line 1, column 1: the tree does not start with '('"},
      {"(A,B:);", "t: line 1, column 6: ':' without a branch length"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(refusal([&] { ParseNewick(c.text, "t"); }), c.message);
  }
}

TEST(PrepTree, MissingLengthsAreRefusedOrGiven) {
  PrepTree_ tree = ParseNewick("((A:1,B):1,(C:1,D:1):1,E:1);", "t");
  EXPECT_EQ(refusal([&] { FillMissingLengths(tree, "", "t"); }),
            "t: the branch of tip 'B' has no length (give one with --missing-length X)");
  tree = ParseNewick("((A:1,B:1),(C:1,D:1):1,E:1);", "t");
  EXPECT_EQ(refusal([&] { FillMissingLengths(tree, "", "t"); }),
            "t: the branch above the group of tip 'A' has no length (give one with --missing-length X)");
  // Only the absent length is filled in; the lengths already given stay as they are.
  FillMissingLengths(tree, "0.25", "t");
  EXPECT_EQ(written(tree), "((A:1,B:1):0.25,(C:1,D:1):1,E:1);\n");
}

// The keep vector of the tips named in names.
std::vector<char> tips_named(const PrepTree_& tree, const std::vector<std::string>& names) {
  std::vector<char> keep(tree.nodes.size(), 0);
  // A match is never cleared by a later name that differs. Names absent from the tree are ignored
  // silently, so a misspelt one shows up only as a wrong result.
  for (size_t n = 0; n < tree.nodes.size(); n++)
    for (const std::string& name : names) keep[n] = keep[n] || tree.nodes[n].name == name;
  return keep;
}

TEST(PrepTree, KeepingTipsJoinsTheBranchesLeftAlone) {
  const PrepTree_ tree = ParseNewick("((A:1,B:2):3,(C:4,D:5):6);", "t");
  // Without B, A's group has one member, so its lengths add up to 1 + 3 = 4. In the next check D
  // gets 5 + 6 = 11 in the same way.
  EXPECT_EQ(written(KeepTips(tree, tips_named(tree, {"A", "C", "D"}))), "(A:4,(C:4,D:5):6);\n");
  EXPECT_EQ(written(KeepTips(tree, tips_named(tree, {"A", "B", "D"}))), "((A:1,B:2):3,D:11);\n");
  // One group left at the top: its members become the top's.
  EXPECT_EQ(written(KeepTips(tree, tips_named(tree, {"C", "D"}))), "(C:4,D:5);\n");
}

TEST(PrepTree, SpreadTipsLeavesOutNearDuplicatesFirst) {
  // A2 and B2 sit next to A and B; D is close to the middle.
  const PrepTree_ tree = ParseNewick("(((A:1,A2:0.01):1,(B:1,B2:0.01):1):1,C:3,D:0.5);", "t");
  const std::vector<char> keep = SpreadTips(tree, 3);
  // A and B are 4 apart and both are 6 from C, while D is 3.5 from each of them. A2 is only 1.01
  // from A, so D comes before it when a fourth tip is allowed.
  EXPECT_EQ(keep, tips_named(tree, {"A", "B", "C"}));
  EXPECT_EQ(SpreadTips(tree, 4), tips_named(tree, {"A", "B", "C", "D"}));
  // Asking for more tips than the six there are keeps them all. Inner nodes stay unmarked.
  EXPECT_EQ(SpreadTips(tree, 9), tips_named(tree, {"A", "A2", "B", "B2", "C", "D"}));
  // From a given tip (the reference sequence), which is then kept.
  int d = 0;
  while (tree.nodes[static_cast<size_t>(d)].name != "D") d++;
  // A, B and C are all 3.5 from D, so this result also pins down how ties are broken: the tips
  // that come earlier in the tree win.
  EXPECT_EQ(SpreadTips(tree, 3, d), tips_named(tree, {"A", "B", "D"}));
}

TEST(PrepScale, BothLayoutsInAnyOrderGiveTheScale) {
  Scale_ hydropathy;
  // The rest of the test compares against this scale, so it stops here if the lookup fails.
  ASSERT_TRUE(BuiltinScale("hydropathy", &hydropathy));
  // The bundled example's splitdef is the Kyte-Doolittle scale.
  EXPECT_EQ(SplitdefText(hydropathy), testutil::read_file(std::filesystem::path(KOVSCAN_EXAMPLES) / "splitdef"));
  std::string pairs = "# Kyte-Doolittle, reversed\n", layout, values;
  for (int r = 19; r >= 0; r--) {
    // The pairs run backwards and in lower case, so neither order nor case may matter.
    // std::to_string writes six decimals; a scale with finer values would not compare equal after
    // this round trip.
    pairs += std::string(1, static_cast<char>(std::tolower(AA_List[r]))) + " " +
             std::to_string(hydropathy[static_cast<size_t>(r)]) + "\n";
    layout += std::string(1, AA_List[r]) + "\t";
    values += std::to_string(hydropathy[static_cast<size_t>(r)]) + "\n";
  }
  EXPECT_EQ(ParseScale(pairs, "s"), hydropathy);
  // Second layout: all twenty letters first, then the values in the same order.
  EXPECT_EQ(ParseScale(layout + "\n" + values, "s"), hydropathy);
}

TEST(PrepScale, RefusesIncompleteScales) {
  // Each entry is four characters long, so substr(4) below drops exactly the first residue. Alone
  // that leaves 19 pairs, or 38 words; with a replacement line in front the count is 40 again, and
  // the reader gets as far as the faulty entry.
  std::string twenty;
  for (int r = 0; r < 20; r++) twenty += std::string(1, AA_List[r]) + " 1\n";
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {twenty.substr(4), "s: 38 words: a scale is twenty residue letters and twenty values"},
      {"J 1\n" + twenty.substr(4), "s: 'J' is not one of the twenty residue letters GAVLIMFPSTCNQYWDEHKR"},
      {"A 1\n" + twenty.substr(4), "s: the residue A is given twice"},
      {"G x\n" + twenty.substr(4), "s: the value 'x' of residue G is not a number"},
      {"G inf\n" + twenty.substr(4), "s: the value 'inf' of residue G is not a number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(refusal([&] { ParseScale(c.text, "s"); }), c.message);
  }
  // The list of names and the lookup must agree: a name that is listed but cannot be found fails
  // here.
  for (const std::string& name : BuiltinScaleNames()) {
    Scale_ scale;
    EXPECT_TRUE(BuiltinScale(name, &scale)) << name;
  }
}

}  // namespace
