/*
 * Checks the text treeprint and Tree_View write and the sum Tree_Length returns for small trees. A
 * test reads a tree into the global node list, may attach sequences and prune, then prints to a
 * capture file and compares the result with a golden copy or expected fragments. Standard error is
 * captured around treeprint because it can write a trace there.
 */
#include <gtest/gtest.h>

#include "tree/tree_fixture.h"
#include "tree/treeout.h"

namespace {

using TreeOutTest = TreeTest;

std::string Written(TreeNode_* start, int pos = -1) {
  testutil::CaptureFile file;
  testing::internal::CaptureStderr();
  treeprint(file.get(), start, nullptr, pos);
  testing::internal::GetCapturedStderr();
  return file.text();
}

// What follows a tip's name when its colour is written as 1: bfc and bbc carry the colour, so a
// tip coloured 24 does not match.
const char* BRANCH = "[&&treetool:Node:nbc=0:][&&treetool:Branch:bft=10:bfc=1:bbt=10:bbc=1:]";

TEST_F(TreeOutTest, WholeFilesMatchTheirGoldenCopies) {
  const struct {
    const char* tree;
    const char* golden;
  } cases[] = {{"(A:1,B:2,(C:3,D:4):5);", "tree/four_tips.tree.out"},
               {"((A:1,B:2):3,(C:4,D:5):6);", "tree/two_groups.tree.out"},
               {"(A,B,C);", "tree/no_lengths.tree.out"}};
  for (const auto& tc : cases) {
    // SetUp runs once per test, not per case, so the global list and count must be emptied before
    // the next tree is read.
    ClearNodeList();
    NumNodes = 0;
    TreeNode_* start = Read(tc.tree);
    Attach();
    EXPECT_EQ(Written(PruneTree(start)), testutil::read_file(KOVSCAN_GOLDEN_FILE(tc.golden))) << tc.tree;
  }
}

TEST_F(TreeOutTest, TipStartIsWrittenAsMemberOfItsPartnersGroup) {
  TreeNode_* start = Read("((A:1,B:2):3,C:4);");
  ASSERT_EQ(start, Find("C"));  // as read; the pruning hands the start to the partner
  std::string text = Written(start);
  // C gets 7.000 because the two branches at the root, 3 and 4, become one.
  std::string expected = std::string("(C") + BRANCH + ":7.000\n,A" + BRANCH + ":1.000\n,B" + BRANCH + ":2.000\n)";
  EXPECT_EQ(text.substr(0, expected.size()), expected);
  Attach();
  // Pruning moves the start across that branch to the internal node, yet the text must stay the
  // same.
  EXPECT_EQ(Written(PruneTree(start)), text);
}

TEST_F(TreeOutTest, LengthsHaveThreeDecimalsAndAtLeastFourCharacters) {
  TreeNode_* start = Read("(A:0.00001,B:12.3456,C:123.4);");
  std::string text = Written(start);
  EXPECT_NE(text.find(std::string("A") + BRANCH + ":0.000\n"), std::string::npos);
  EXPECT_NE(text.find(std::string("B") + BRANCH + ":12.346\n"), std::string::npos);
  EXPECT_NE(text.find(std::string("C") + BRANCH + ":123.400\n"), std::string::npos);
}

TEST_F(TreeOutTest, ColourOutsideOneToTwentyFourIsWrittenAsOne) {
  TreeNode_* start = Read("(A:1,B:2,C:3);");
  Find("A")->color = 24;
  Find("B")->color = 25;
  Find("C")->color = -2;
  std::string text = Written(start);
  EXPECT_NE(text.find("(A[&&treetool:Node:nbc=0:][&&treetool:Branch:bft=10:bfc=24:bbt=10:bbc=24:]"),
            std::string::npos);
  EXPECT_NE(text.find(std::string(",B") + BRANCH), std::string::npos);
  EXPECT_NE(text.find(std::string(",C") + BRANCH), std::string::npos);
}

TEST_F(TreeOutTest, ResidueLabelsAndTraceOnStandardError) {
  TreeNode_* start = Read("(A:1,B:2,C:3);");
  Attach();
  testutil::CaptureFile file;
  testing::internal::CaptureStderr();
  treeprint(file.get(), start, nullptr, 1);
  std::string err = testing::internal::GetCapturedStderr();
  // One "1 " per call and one "2 " per call with a node: four calls here.
  EXPECT_EQ(err, "1 2 1 2 1 2 1 2 ");
  // Position 1 picks the second character of the attached row AC*, so this C is a residue, not the
  // tip named C.
  EXPECT_EQ(file.text().substr(0, 2), "(C");
}

TEST_F(TreeOutTest, TwoTipTreeIsWrittenWithoutEndlessRecursion) {
  TreeNode_* start = Read("(A:1,B:2);");
  std::string text = Written(start);
  EXPECT_EQ(text.substr(0, 5), "(B,A[");
  // 3.000 is 1 + 2: the two tips share a single branch.
  EXPECT_NE(text.find(":3.000\n)\n[&&treetool:Tree:tty=Boxed]"), std::string::npos);
}

TEST_F(TreeOutTest, TreeViewListsEveryNode) {
  TreeNode_* start = Read("(A:1,B:2,(C:3,D:4):5);");
  testutil::CaptureFile file;
  Tree_View(file.get(), start, nullptr);
  std::string text = file.text();
  int lines = 0;
  for (char ch : text) lines += ch == '\n';
  EXPECT_EQ(lines, 6);
  EXPECT_EQ(text.rfind("Node 0 (", 0), 0u);
  EXPECT_NE(text.find("Distance 5.000000 Seq 0 Name \n"), std::string::npos);
  EXPECT_NE(text.find("Distance 4.000000 Seq 0 Name D\n"), std::string::npos);
}

TEST_F(TreeOutTest, TreeLengthCountsAbsentLengthsAsLargeNegative) {
  // A's missing length is not skipped: NO_LENGTH is added to 2 + 3 like any other value.
  EXPECT_EQ(Tree_Length(Read("(A,B:2,C:3);"), nullptr), 5.0 + NO_LENGTH);
}

}  // namespace
