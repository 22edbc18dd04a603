#include <gtest/gtest.h>

#include "tree/tree_fixture.h"
#include "tree/treeout.h"

namespace {

using PruneTest = TreeTest;

const char* FOUR_TIPS = "(A:1,B:2,(C:3,D:4):5);";
const char* TWO_GROUPS = "((A:1,B:2):3,(C:4,D:5):6);";

TEST_F(PruneTest, CompleteTreeIsUnchanged) {
  TreeNode_* top = Read(FOUR_TIPS);
  Attach();
  TreeNode_* start = PruneTree(top);
  EXPECT_EQ(start, top);
  EXPECT_EQ(start->up, Find("A"));
  EXPECT_EQ(Find("A")->up, start);
  EXPECT_EQ(start->left, Find("B"));
  EXPECT_EQ(start->right, Parent("C", "D"));
  EXPECT_EQ(Tree_Length(start, nullptr), 15.0);
}

TEST_F(PruneTest, MissingTipIsRemovedAndItsParentJoinedPast) {
  TreeNode_* top = Read(FOUR_TIPS);
  Attach({"D"});
  testing::internal::CaptureStderr();
  TreeNode_* start = PruneTree(top);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("deleting node 5 (", 0), 0u) << err;
  EXPECT_NE(err.find(") in TreeWSeqs\n"), std::string::npos);
  TreeNode_* c = Find("C");
  EXPECT_EQ(start, top);
  EXPECT_EQ(c->distance, 8.0);
  EXPECT_EQ(c->up, start);
  EXPECT_EQ(start->right, c);
  EXPECT_EQ(NumNodes, 4);
}

TEST_F(PruneTest, StartNodeLeftWithTwoNeighboursIsRemoved) {
  TreeNode_* top = Read(FOUR_TIPS);
  Attach({"A"});
  testing::internal::CaptureStderr();
  TreeNode_* start = PruneTree(top);
  testing::internal::GetCapturedStderr();
  TreeNode_ *b = Find("B"), *cd = Parent("C", "D");
  EXPECT_EQ(start, cd);  // B's partner: a tip is never the start node
  EXPECT_EQ(b->up, cd);
  EXPECT_EQ(cd->up, b);
  EXPECT_EQ(b->distance, 7.0);
  EXPECT_EQ(cd->distance, 7.0);
}

TEST_F(PruneTest, TwoGroupTreeKeepsCentralBranchOnStartNode) {
  TreeNode_* top = Read(TWO_GROUPS);
  Attach();
  TreeNode_* start = PruneTree(top);
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start, Parent("C", "D"));
  EXPECT_EQ(start->distance, 9.0);
  EXPECT_EQ(Parent("A", "B")->distance, NO_LENGTH);
  EXPECT_EQ(start->up->up, start);
}

// The likelihood walks go down from the start node and stop at tips: a tip
// left at the root (as read, or after pruning) hands the start to its
// partner, which faces it through up.
TEST_F(PruneTest, TipAtTheRootHandsTheStartToItsPartner) {
  const struct {
    const char* tree;
    std::set<std::string> absent;
    const char* tip;  // the tip at the root
    double length;    // of its branch
    int tips;         // with a sequence
  } cases[] = {{"((A:1,B:2):3,C:4);", {}, "C", 7.0, 3},
               {"(((A:1,B:2):3,C:4):5,D:6);", {}, "D", 11.0, 4},
               {"((A:1,B:2):3,(C:4,Gone:5):6);", {"Gone"}, "C", 13.0, 3},
               {"((A:1,(B:2,Gone:1):1):3,C:4);", {"Gone"}, "C", 7.0, 3}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.tree);
    ClearNodeList();
    NumNodes = 0;
    TreeNode_* start = Read(tc.tree);
    Attach(tc.absent);
    testing::internal::CaptureStderr();
    start = PruneTree(start);
    testing::internal::GetCapturedStderr();
    ASSERT_NE(start, nullptr);
    TreeNode_* tip = Find(tc.tip);
    EXPECT_EQ(start->name[0], '\0');
    EXPECT_EQ(start->up, tip);
    EXPECT_EQ(tip->up, start);
    EXPECT_EQ(getdist(start, tip), tc.length);
    EXPECT_EQ(CountSeqTips(start, nullptr), tc.tips);
  }
}

TEST_F(PruneTest, SubtreeWithoutSequencesDisappears) {
  TreeNode_* top = Read("(A:1,(B:2,(C:3,D:4):5):6,E:7);");
  Attach({"C", "D"});
  testing::internal::CaptureStderr();
  TreeNode_* start = PruneTree(top);
  testing::internal::GetCapturedStderr();
  TreeNode_* b = Find("B");
  EXPECT_EQ(b->distance, 8.0);
  EXPECT_EQ(b->up, start);
  EXPECT_EQ(start, top);
  EXPECT_EQ(CountSeqTips(start, nullptr), 3);
}

// The length of the central branch is held by the start node only; joins
// next to it must read it with getdist instead of adding "no length".
TEST_F(PruneTest, JoinsAcrossTheCentralBranchKeepTrueLengths) {
  const struct {
    const char* absent;
    const char* near;  // tip at one end of the new central branch
    double length;     // its length
    double total;
  } cases[] = {{"D", "C", 13.0, 16.0}, {"C", "D", 14.0, 17.0}, {"B", "A", 10.0, 19.0}, {"A", "B", 11.0, 20.0}};
  for (const auto& tc : cases) {
    ClearNodeList();
    NumNodes = 0;
    TreeNode_* top = Read(TWO_GROUPS);
    Attach({tc.absent});
    testing::internal::CaptureStderr();
    TreeNode_* start = PruneTree(top);
    testing::internal::GetCapturedStderr();
    TreeNode_* near = Find(tc.near);
    ASSERT_NE(near, nullptr);
    EXPECT_EQ(getdist(near, near->up), tc.length) << "without " << tc.absent;
    EXPECT_EQ(Tree_Length(start, nullptr), tc.total) << "without " << tc.absent;
    EXPECT_EQ(start->up->up, start) << "without " << tc.absent;
    // Both ends of the central branch agree: each holds its length or none.
    for (TreeNode_* end : {start, start->up}) {
      if (end->distance > NO_LENGTH_LIMIT) {
        EXPECT_EQ(end->distance, getdist(start, start->up)) << tc.absent;
      }
    }
  }
}

TEST_F(PruneTest, TipStartWithoutSequenceMovesStartToItsPartner) {
  TreeNode_* start = Read("((A:1,B:2):3,C:4);");
  Attach({"C"});
  testing::internal::CaptureStderr();
  start = PruneTree(start);
  testing::internal::GetCapturedStderr();
  TreeNode_ *a = Find("A"), *b = Find("B");
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(Find("C"), nullptr);
  EXPECT_EQ(a->up, b);
  EXPECT_EQ(b->up, a);
  EXPECT_EQ(getdist(a, b), 3.0);
}

TEST_F(PruneTest, TreeWithoutSequencesIsEmpty) {
  TreeNode_* top = Read(FOUR_TIPS);
  testing::internal::CaptureStderr();
  TreeNode_* start = PruneTree(top);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(start, nullptr);
  EXPECT_NE(err.find("It is an empty tree\n"), std::string::npos);
}

TEST_F(PruneTest, SingleSequenceLeavesThatTipAsStart) {
  TreeNode_* top = Read(FOUR_TIPS);
  Attach({"A", "B", "D"});
  testing::internal::CaptureStderr();
  TreeNode_* start = PruneTree(top);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(start, Find("C"));
  EXPECT_EQ(CountSeqTips(start, nullptr), 1);
}

}  // namespace
