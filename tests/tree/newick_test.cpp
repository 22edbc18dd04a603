#include <gtest/gtest.h>

#include "tree/tree_fixture.h"

namespace {

using NewickTest = TreeTest;

TEST_F(NewickTest, ThreeMemberTopKeepsTopNodeAndReadingOrder) {
  TreeNode_* top = Read("(A:1,B:2,(C:3,D:4):5);");
  TreeNode_ *a = Find("A"), *b = Find("B"), *cd = Parent("C", "D");
  ASSERT_TRUE(a && b && cd);
  EXPECT_EQ(top->name[0], '\0');
  EXPECT_EQ(top->distance, NO_LENGTH);
  EXPECT_EQ(top->up, a);
  EXPECT_EQ(top->left, b);
  EXPECT_EQ(top->right, cd);
  EXPECT_EQ(a->up, top);
  EXPECT_EQ(b->up, top);
  EXPECT_EQ(cd->up, top);
  EXPECT_EQ(getdist(top, a), 1.0);
  EXPECT_EQ(cd->distance, 5.0);
  EXPECT_EQ(NumNodes, 6);
  int id = 0;
  for (TreeNode_* node : {top, a, b, cd, Find("C"), Find("D")}) EXPECT_EQ(node->id, id++);
}

TEST_F(NewickTest, TwoGroupTopBecomesCentralBranch) {
  TreeNode_* start = Read("((A:1,B:2):3,(C:4,D:5):6);");
  TreeNode_ *ab = Parent("A", "B"), *cd = Parent("C", "D");
  EXPECT_EQ(start, cd);
  EXPECT_EQ(cd->up, ab);
  EXPECT_EQ(ab->up, cd);
  EXPECT_EQ(cd->distance, 9.0);
  EXPECT_EQ(ab->distance, NO_LENGTH);
  EXPECT_EQ(NumNodes, 6);
}

TEST_F(NewickTest, GroupAndTipTopReturnsTheTip) {
  TreeNode_* start = Read("((A:1,B:2):3,C:4);");
  EXPECT_EQ(start, Find("C"));
  EXPECT_EQ(start->up, Parent("A", "B"));
  EXPECT_EQ(start->distance, 7.0);
}

TEST_F(NewickTest, TwoTipsWithoutLengthsFaceEachOther) {
  TreeNode_* start = Read("(A,B);");
  TreeNode_* a = Find("A");
  EXPECT_EQ(start, Find("B"));
  EXPECT_EQ(start->up, a);
  EXPECT_EQ(a->up, start);
  EXPECT_LT(start->distance, NO_LENGTH_LIMIT);
  EXPECT_EQ(getdist(a, start), NO_LENGTH);
}

TEST_F(NewickTest, ShortLengthsAreRaisedToTheFloor) {
  Read("(A:0,B:-0.5,C:1e-7);");
  for (const char* name : {"A", "B", "C"}) EXPECT_EQ(Find(name)->distance, 1e-05) << name;
}

TEST_F(NewickTest, BlanksNewlinesAndApostrophesVanishFromNames) {
  Read("[a comment (not here)\n('Homo sapiens':1,B,\nC);");
  // The "(" inside the comment starts the tree; text before it is skipped.
  ClearNodeList();
  NumNodes = 0;
  Read("label ('Homo sapiens':1,B,\nC);");
  EXPECT_NE(Find("Homosapiens"), nullptr);
  EXPECT_NE(Find("C"), nullptr);
}

TEST_F(NewickTest, EmptyGroupClosesTheOutermostGroup) {
  TreeNode_* top = nullptr;
  FILE* stream = testutil::text_stream("(A,(),B);");
  int current = std::fgetc(stream);
  NumNodes = 0;
  top = ReadTree(stream, current, nullptr, 0);
  std::fclose(stream);
  EXPECT_EQ(top->up, Find("A"));
  ASSERT_NE(top->left, nullptr);
  EXPECT_EQ(top->left->name[0], '\0');
  EXPECT_EQ(top->left->left, nullptr);
  EXPECT_EQ(top->right, nullptr);
  EXPECT_EQ(Find("B"), nullptr);
}

TEST_F(NewickTest, EmptyGroupBelowTheTopEndsItsParentGroup) {
  // The ")" of "()" also closes (A,()), whose own ")" then closes the
  // outermost group: B and C are never read, and the empty node is dropped
  // without touching released nodes.
  TreeNode_* start = Read("((A,()),B,C);");
  EXPECT_EQ(Find("B"), nullptr);
  Attach();
  EXPECT_EQ(CountSeqTips(start, nullptr), 1);
}

struct BadTree {
  const char* text;
  int code;
};

class MisplacedSignal : public testing::TestWithParam<BadTree> {};

TEST_P(MisplacedSignal, StopsWithStatusTen) {
  const BadTree& tc = GetParam();
  EXPECT_EXIT(
      {
        FILE* stream = testutil::text_stream(tc.text);
        GetTree(stream, "bad.tree");
      },
      testing::ExitedWithCode(10), "error in tree reading. Misplaced signal " + std::to_string(tc.code) + "\\.");
}

INSTANTIATE_TEST_SUITE_P(NewickSyntax, MisplacedSignal,
                         testing::Values(BadTree{"((A,B)X,C);", 1}, BadTree{"(C,(A,B)X);", 3},
                                         BadTree{"(C,D,(A,B)X);", 4}, BadTree{"(A,(B,C,D),E);", 4},
                                         BadTree{"(A,B,C,D);", 4}, BadTree{"(,A,B);", 2},
                                         BadTree{"(A,B", 3}, BadTree{"(A,(B,C", 4}, BadTree{"(", 2},
                                         BadTree{"((A),B,C);", 1}, BadTree{"(A,(B),C);", 3},
                                         BadTree{"(A,B,(C));", 4}),
                         [](const testing::TestParamInfo<BadTree>& info) {
                           return "Case" + std::to_string(info.index) + "Code" + std::to_string(info.param.code);
                         });

struct RefusedTree {
  const char* text;
  const char* message;
};

class RefusedTreeFile : public testing::TestWithParam<RefusedTree> {};

TEST_P(RefusedTreeFile, StopsWithStatusOne) {
  const RefusedTree& tc = GetParam();
  EXPECT_EXIT(
      {
        FILE* stream = testutil::text_stream(tc.text);
        GetTree(stream, "bad.tree");
      },
      testing::ExitedWithCode(1), tc.message);
}

INSTANTIATE_TEST_SUITE_P(
    NewickLimits, RefusedTreeFile,
    testing::Values(RefusedTree{"no tree here;", "No tree format in treefile!"},
                    RefusedTree{"", "No tree format in treefile!"},
                    RefusedTree{"(A:x,B,C);", "bad.tree: a \":\" is not followed by a branch length"},
                    RefusedTree{"(ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef,B,C);", "bad.tree: the tip name .* longer than 31"},
                    RefusedTree{"(A,B,A);", "bad.tree: the tip name 'A' occurs twice"},
                    RefusedTree{"(());", "bad.tree: It is an empty tree"}),
    [](const testing::TestParamInfo<RefusedTree>& info) { return "Case" + std::to_string(info.index); });

TEST_F(NewickTest, ThirtyOneCharacterNameIsAccepted) {
  Read("(ABCDEFGHIJKLMNOPQRSTUVWXYZabcde,B,C);");
  EXPECT_NE(Find("ABCDEFGHIJKLMNOPQRSTUVWXYZabcde"), nullptr);
}

TEST_F(NewickTest, GetdistAndGetcolorReportMissingNodes) {
  TreeNode_* top = Read("(A:1,B:2,C:3);");
  testing::internal::CaptureStderr();
  EXPECT_EQ(getdist(top, nullptr), NO_LENGTH);
  EXPECT_EQ(getcolor(nullptr, top), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Error: no distance when a node is null ("), std::string::npos);
  EXPECT_NE(err.find("Error: no color when a node is null (0--"), std::string::npos);
  // Branch length and colour are read from whichever end holds them.
  TreeNode_* b = Find("B");
  b->color = 7;
  EXPECT_EQ(getdist(top, b), 2.0);
  EXPECT_EQ(getcolor(top, b), 7);
  EXPECT_EQ(getdist(b, Find("C")), NO_LENGTH);
}

}  // namespace
