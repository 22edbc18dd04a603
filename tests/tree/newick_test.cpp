/*
 * Checks how tree text becomes linked nodes, and how faulty text is turned away. Tests of accepted
 * trees use Read and then look nodes up with Find and Parent; tests of faulty trees call GetTree
 * inside a death test, where misplaced syntax ends with status 10 and other refusals with status
 * 1. The nodes of a tree stay in the global NodeList, so a test that reads several trees calls
 * ClearNodeList between them.
 */
#include <gtest/gtest.h>

#include "tree/tree_fixture.h"

namespace {

using NewickTest = TreeTest;

// The top node has no parent, so its up link holds the first member, whose own up link points
// back; left and right hold the second and third. A branch length is stored on the member, leaving
// the top with NO_LENGTH. Ids follow the order of opening: top 0, A 1, B 2, the group 3, C 4, D 5.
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

// A top with two members gets no node of its own: the members point at each other through up, and
// the two lengths become one branch, 3 + 6 = 9. Only the returned node, the second group, holds
// that length. Six nodes remain, four tips and two groups.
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

// The tip is returned as the start node and holds the joined length, 3 + 4 = 7.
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
  // The stored value is only required to lie below NO_LENGTH_LIMIT, whereas getdist must return
  // NO_LENGTH exactly. Code that tests for a missing length on the node itself should therefore
  // compare with the limit.
  EXPECT_LT(start->distance, NO_LENGTH_LIMIT);
  EXPECT_EQ(getdist(a, start), NO_LENGTH);
}

// All three lengths end at 1e-05, but only B's -0.5 counts as negative in the notice; 0 and 1e-7
// are merely short.
TEST_F(NewickTest, ShortLengthsAreRaisedToTheFloor) {
  testing::internal::CaptureStderr();
  Read("(A:0,B:-0.5,C:1e-7);");
  const std::string err = testing::internal::GetCapturedStderr();
  for (const char* name : {"A", "B", "C"}) EXPECT_EQ(Find(name)->distance, 1e-05) << name;
  EXPECT_NE(err.find("1 negative branch length read as 0"), std::string::npos) << err;
}

TEST_F(NewickTest, NegativeLengthsAreReadAsZeroWithOneNotice) {
  const struct {
    const char* text;
    const char* notice;  // "" when none is due
  } cases[] = {
      {"(A:1,B:2,C:-0.0);", ""},
      {"(A:-0.001,B:2,\n(C:-0.25,D:1):-0.01);",
       "kovscan: test.tree: 3 negative branch lengths read as 0; the most negative, \"-0.25\" of tip 'C', at line "
       "2, column 4\n"},
      {"(A:1,B:2,(C:1,D:1):-1e-9);",
       "kovscan: test.tree: 1 negative branch length read as 0; the most negative, \"-1e-9\" of the group closed "
       "before it, at line 1, column 20\n"},
  };
  for (const auto& c : cases) {
    // Otherwise the walk over NodeList below would also visit the nodes of the case before.
    ClearNodeList();
    testing::internal::CaptureStderr();
    Read(c.text);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.notice) << c.text;
    for (TreeNode_* node = NodeList; node; node = node->next)
      EXPECT_TRUE(node->distance == NO_LENGTH || node->distance >= 1e-05) << c.text;
  }
}

// Text ahead of the tree is skipped, and the parenthesis inside the comment there must not be
// taken for the tree's opening one.
TEST_F(NewickTest, WhiteSpaceApostrophesAndCommentsVanishFromNames) {
  Read("label [a comment (not the tree)]\n('Homo sapiens':1,B,\nC);");
  EXPECT_NE(Find("Homosapiens"), nullptr);
  EXPECT_NE(Find("C"), nullptr);
  ClearNodeList();
  // Tabs, carriage returns and comments anywhere, names included.
  Read("(\tA[&support=1]:1,\r\nB\t:\t2,[x]C[y]\r\n);\r\n");
  for (const char* name : {"A", "B", "C"}) EXPECT_NE(Find(name), nullptr) << name;
  EXPECT_EQ(Find("B")->distance, 2.0);
}

// A label after a closing parenthesis is dropped, so the group's name stays empty. Only a number
// after a colon is a length: 95:0.5 gives 0.5, while 0.95 alone gives NO_LENGTH.
TEST_F(NewickTest, SupportValuesAndInnerLabelsAreReadAndIgnored) {
  const struct {
    const char* text;
    double abLength;  // the length of the group (A,B), NO_LENGTH when none is given
  } cases[] = {{"((A:1,B:2)95:0.5,C:3,D:4);", 0.5},
               {"((A:1,B:2)label:0.5,C:3,D:4);", 0.5},
               {"((A:1,B:2)'Inner node'[&x]:0.5,C:3,D:4)root;", 0.5},
               {"((A:1,B:2)0.95,C:3,D:4);", NO_LENGTH}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.text);
    Read(tc.text);
    TreeNode_* ab = Parent("A", "B");
    ASSERT_NE(ab, nullptr);
    EXPECT_EQ(ab->name[0], '\0');
    EXPECT_NE(Find("D"), nullptr);
    EXPECT_EQ(ab->distance, tc.abLength);
    ClearNodeList();
  }
}

// The final semicolon may be missing, as in the last two texts, and an extra pair of parentheses
// around the whole tree is accepted.
TEST_F(NewickTest, TheTopGroupMayEndWithLabelLengthSemicolonAndComments) {
  for (const char* text : {"(A:1,B:2,C:3)root:0.5;\n[a comment]\n", "((A:1,B:2):1,C:3)95 ; \r\n", "((A,B))",
                           "(A,B)[x]:2"}) {
    SCOPED_TRACE(text);
    ClearNodeList();
    Read(text);
    EXPECT_NE(Find("A"), nullptr);
    EXPECT_NE(Find("B"), nullptr);
  }
}

struct BadTree {
  const char* text;
  // The number printed after "Misplaced signal", not the exit status, which is 10 for each of
  // these trees.
  int code;
};

class MisplacedSignal : public testing::TestWithParam<BadTree> {};

TEST_P(MisplacedSignal, StopsWithStatusTen) {
  const BadTree& tc = GetParam();
  // The statement runs in a child process, so the exit does not end the test program. The expected
  // text is a regular expression, hence the escaped full stop.
  EXPECT_EXIT(
      {
        FILE* stream = testutil::text_stream(tc.text);
        GetTree(stream, "bad.tree");
      },
      testing::ExitedWithCode(10), "error in tree reading. Misplaced signal " + std::to_string(tc.code) + "\\.");
}

// The number depends on where reading stopped. A semicolon after an inner group gives 1, 3 or 4
// when that group is the first, second or third member of the top, and an inner group with a
// single tip gives the same three. Inner groups need exactly two members, so (B,C,D) is refused as
// well, while the top takes no more than three.
INSTANTIATE_TEST_SUITE_P(NewickSyntax, MisplacedSignal,
                         testing::Values(BadTree{"((A,B);C);", 1}, BadTree{"(C,(A,B);D);", 3},
                                         BadTree{"(C,D,(A,B);E);", 4}, BadTree{"(A,(B,C,D),E);", 4},
                                         BadTree{"(A,B,C,D);", 4}, BadTree{"(,A,B);", 2},
                                         BadTree{"(A,B", 3}, BadTree{"(A,(B,C", 4}, BadTree{"(", 2},
                                         BadTree{"((A),B,C);", 1}, BadTree{"(A,(B),C);", 3},
                                         BadTree{"(A,B,(C));", 4}),
                         [](const testing::TestParamInfo<BadTree>& info) {
                           // Test names must be unique and several cases share a code, so the
                           // index goes in too, as in Case0Code1.
                           return "Case" + std::to_string(info.index) + "Code" + std::to_string(info.param.code);
                         });

struct RefusedTree {
  // A std::string because one case contains a NUL byte, at which a plain C string would end.
  std::string text;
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

// A caterpillar tree whose deepest tips sit levels groups down.
std::string Caterpillar(int levels) {
  // Caterpillar(2) gives "(t0,(t1,x));": each level opens a group with one tip, x is the innermost
  // tip, and as many parentheses close as were opened.
  std::string text;
  for (int i = 0; i < levels; ++i) text += "(t" + std::to_string(i) + ",";
  return text + "x" + std::string(levels, ')') + ";";
}

// The messages are regular expressions, so literal parentheses are escaped. Positions count from 1
// and point at the offending character: the 31-letter name is reported at column 32, its 31st
// letter after the opening parenthesis. The NUL case passes its length of 9 explicitly, since the
// string would otherwise stop at the NUL. A length of 1e308 is refused although a double can hold
// it.
INSTANTIATE_TEST_SUITE_P(
    NewickLimits, RefusedTreeFile,
    testing::Values(RefusedTree{"no tree here;", "No tree format in treefile!\nkovscan: bad.tree: no \"\\(\" opens"},
                    RefusedTree{"", "No tree format in treefile!"},
                    RefusedTree{"(A:x,B,C);", "bad.tree: line 1, column 4: the branch length \"x\" of tip 'A' is not a number"},
                    RefusedTree{"(A:,B,C);", "bad.tree: line 1, column 4: a \":\" is not followed by a branch length"},
                    RefusedTree{"(A:1,\nB:nan,C:1);", "bad.tree: line 2, column 3: the branch length \"nan\" of tip 'B' is not a finite"},
                    RefusedTree{"(A:1,B:1,C:inf);", "bad.tree: line 1, column 12: the branch length \"inf\" of tip 'C'"},
                    RefusedTree{"(A:1,B:1,(C:1,D:1):1e308);", "the branch length \"1e308\" of the group closed before it"},
                    RefusedTree{"(A:1,B:1,C:1e999);", "the branch length \"1e999\" of tip 'C' is not a finite"},
                    RefusedTree{"(ABCDEFGHIJKLMNOPQRSTUVWXYZabcde,B,C);", "bad.tree: line 1, column 32: the tip name .* longer than 30"},
                    RefusedTree{"(A,B,A);", "bad.tree: the tip name 'A' occurs twice"},
                    RefusedTree{"(A,B[never closed,C);", "bad.tree: line 1, column 5: the comment opened here is never closed"},
                    RefusedTree{std::string("(A,B,\0C);", 9), "bad.tree: line 1, column 6: a NUL byte; this is a binary file"},
                    RefusedTree{Caterpillar(MAX_TREE_DEPTH + 1), "bad.tree: line 1, column [0-9]+: the tree is nested deeper than 2000 levels"},
                    // An empty group, which would end its parent group early.
                    RefusedTree{"(());", "bad.tree: line 1, column 2: an empty group \"\\(\\)\""},
                    RefusedTree{"(A,(),B);", "bad.tree: line 1, column 4: an empty group"},
                    RefusedTree{"((A,()),B,C);", "bad.tree: line 1, column 5: an empty group"},
                    // Anything after the tree but its label, length and ";".
                    RefusedTree{"(A,B,C);(D,E,F);", "bad.tree: line 1, column 9: \"\\(\" after the end of the tree"},
                    RefusedTree{"(A,B,C);\n;", "bad.tree: line 2, column 1: \";\" after the end of the tree"},
                    RefusedTree{"((A,B),C) x;y", "bad.tree: line 1, column 13: \"y\" after the end of the tree"},
                    RefusedTree{"((A,B)):1:2;", "bad.tree: line 1, column 10: \":\" after the end of the tree"},
                    RefusedTree{"(A,B,C),", "bad.tree: line 1, column 8: \",\" after the end of the tree"}),
    [](const testing::TestParamInfo<RefusedTree>& info) { return "Case" + std::to_string(info.index); });

// When the text runs out, the position is that of the last character read: "(A,B" is reported at
// column 4, the B.
TEST(MisplacedSignalMessage, NamesTheFileLineColumnAndWhatWasFound) {
  const struct {
    const char* text;
    const char* where;
  } cases[] = {{"((A,B)\n;C);", "bad.tree: line 2, column 1: found \";\"\n"},
               {"(A,B", "bad.tree: line 1, column 4: found the end of the file\n"},
               {"(,A,B);", "bad.tree: line 1, column 2: found \",\"\n"}};
  for (const auto& tc : cases)
    EXPECT_EXIT(
        {
          FILE* stream = testutil::text_stream(tc.text);
          GetTree(stream, "bad.tree");
        },
        testing::ExitedWithCode(10), std::string("Misplaced signal [0-9]\\.\nkovscan: ") + tc.where)
        << tc.text;
}

// 26 capitals and 4 small letters make exactly 30, the longest name allowed; one letter more is
// among the refused trees.
TEST_F(NewickTest, ThirtyCharacterNameIsAccepted) {
  Read("(ABCDEFGHIJKLMNOPQRSTUVWXYZabcd,B,C);");
  EXPECT_NE(Find("ABCDEFGHIJKLMNOPQRSTUVWXYZabcd"), nullptr);
}

// The deepest nesting allowed, the counterpart of the refused tree with MAX_TREE_DEPTH + 1 levels.
TEST_F(NewickTest, TreesUpToTheDepthLimitAreRead) {
  Read(Caterpillar(MAX_TREE_DEPTH));
  EXPECT_NE(Find("x"), nullptr);
}

// A null node gives an error on stderr and a neutral result, NO_LENGTH or colour 0, instead of a
// crash.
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
  // B and C are both joined to the top but not to each other, so there is no branch whose length
  // could be returned.
  EXPECT_EQ(getdist(b, Find("C")), NO_LENGTH);
}

}  // namespace
