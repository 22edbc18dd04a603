// Tip counts, the node dump and the exchange of subtrees.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "tree/tree_fixture.h"
#include "tree/treeutil.h"

namespace {

// Adds what the swapnodes tests need: nodes found by id, and snapshots whose equality shows that a
// swap changed no link or length.
class TreeUtilTest : public TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    // counttips adds its calls to this global and ends the process at call 101, so a count carried
    // over from an earlier test could stop a later one.
    NumCycles = 0;
  }

  // Null means that no node carries the id, which can happen even below NumNodes once pruning has
  // removed nodes.
  TreeNode_* ById(int id) {
    for (TreeNode_* node = NodeList; node; node = node->next)
      if (node->id == id) return node;
    return nullptr;
  }

  // Every link and length of every node of the list.
  using Links = std::vector<std::tuple<int, TreeNode_*, TreeNode_*, TreeNode_*, double>>;
  // Entries hold node pointers in list order, so snapshots are comparable only while the same tree
  // is loaded. Tip counts and sequences are not covered.
  Links Snapshot() {
    Links links;
    for (TreeNode_* node = NodeList; node; node = node->next)
      links.emplace_back(node->id, node->left, node->right, node->up, node->distance);
    return links;
  }

  // swapnodes with its standard error captured.
  std::string Swap(int id1, int id2) {
    testing::internal::CaptureStderr();
    swapnodes(id1, id2);
    return testing::internal::GetCapturedStderr();
  }
};

TEST_F(TreeUtilTest, CounttipsCountsAwayFromTheCallerAndStoresEveryCount) {
  TreeNode_* start = Read("(A:1,B:2,(C:3,D:4):5);");
  Attach();
  start = PruneTree(start);
  TreeNode_* cd = Parent("C", "D");
  ASSERT_NE(cd, nullptr);
  EXPECT_EQ(counttips(start, nullptr), 4);
  // One call per node: four tips and two internal nodes.
  EXPECT_EQ(NumCycles, 6);
  EXPECT_EQ(start->numtips, 4);
  EXPECT_EQ(cd->numtips, 2);
  for (const char* tip : {"A", "B", "C", "D"}) EXPECT_EQ(Find(tip)->numtips, 1) << tip;

  const struct {
    TreeNode_* node;
    TreeNode_* from;
    int tips;
  } cases[] = {{cd, start, 2}, {start, cd, 2}, {Find("C"), cd, 1}, {cd, nullptr, 4}};
  // The second argument is the neighbour not to walk back into: from start away from cd only A and
  // B remain, giving 2, while null holds nothing back, so cd sees all 4. The stored numtips
  // therefore belongs to the latest direction asked for.
  for (const auto& tc : cases) {
    EXPECT_EQ(counttips(tc.node, tc.from), tc.tips) << "node " << tc.node->id;
    EXPECT_EQ(tc.node->numtips, tc.tips);
  }
}

TEST_F(TreeUtilTest, TheHundredAndFirstCounttipsCallStopsTheProcess) {
  TreeNode_* start = Read("(A:1,B:2,C:3);");
  // The tree has four nodes, so one full walk brings the counter to exactly 100, the last value
  // allowed.
  NumCycles = 96;
  EXPECT_EQ(counttips(start, nullptr), 3);  // calls 97 to 100
  EXPECT_EQ(NumCycles, 100);
  // The call runs in a child process, so the test itself goes on. It must exit with status 3 and
  // write nothing to standard error.
  EXPECT_EXIT(counttips(Find("A"), start), testing::ExitedWithCode(3), "^$");
}

TEST_F(TreeUtilTest, Treeprint2ListsEveryNodeAndWritesTipNames) {
  TreeNode_* start = Read("(A:1,B:2,C:3);");
  counttips(start, nullptr);
  std::string expected;
  char line[256];
  // The dump visits the start, then its left, right and up neighbours, and each neighbour is
  // reported with start as its From node.
  std::vector<TreeNode_*> order = {start, start->left, start->right, start->up};
  for (TreeNode_* node : order) {
    TreeNode_* from = node == start ? nullptr : start;
    std::snprintf(line, sizeof line,
                  "\nHead %d From %d Name %s\n  left %d right %d up %d\n  prev %d next %d\n"
                  " %d distance %lf  ID %d  Numtips %d\n",
                  chop(node_number(node)), chop(node_number(from)), node->name,
                  chop(node_number(node->left)), chop(node_number(node->right)),
                  chop(node_number(node->up)), chop(node_number(node->prev)),
                  chop(node_number(node->next)), chop(node_number(node)), node->distance,
                  node->id, node->numtips);
    expected += line;
  }
  testutil::CaptureFile file;
  testing::internal::CaptureStderr();
  treeprint2(file.get(), start, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
  // Only the names reach the file, in visiting order; the node details go to standard error.
  EXPECT_EQ(file.text(), std::string(start->left->name) + start->right->name + start->up->name);
}

TEST_F(TreeUtilTest, ChopKeepsTheLastThreeDigitsWithTheSign) {
  // chop acts as the remainder by 1000, which in C++ keeps the sign: -1234 gives -234 and 1000
  // gives 0. Leading zeros vanish, so a value ending in 012 gives 12.
  const struct {
    long value;
    int chopped;
  } cases[] = {{0, 0}, {999, 999}, {1000, 0}, {1234, 234}, {-1234, -234}, {140723456789012L, 12}};
  for (const auto& tc : cases) EXPECT_EQ(chop(tc.value), tc.chopped) << tc.value;
  TreeNode_* start = Read("(A:1,B:2,C:3);");
  EXPECT_EQ(innode(start, nullptr, nullptr), 0);
  EXPECT_EQ(innode(nullptr, start, nullptr), 1);
}

TEST_F(TreeUtilTest, SwappingTwoChildrenOfOneNodeDependsOnWhichComesFirst) {
  TreeNode_* start = Read("(E:1,F:2,(A:3,B:4):5);");
  TreeNode_* u = Parent("A", "B");
  TreeNode_* a = Find("A");
  TreeNode_* b = Find("B");
  // A is the left child: both links of the parent change.
  EXPECT_EQ(Swap(a->id, b->id), "swapping nodes " + std::to_string(a->id) + " and " +
                                    std::to_string(b->id) + ".\n");
  EXPECT_EQ(u->left, b);
  EXPECT_EQ(u->right, a);
  EXPECT_EQ(a->up, u);
  EXPECT_EQ(b->up, u);
  // Now A is the right child: the parent's right link is set to B and then
  // straight back to A, so the parent keeps its children.
  Links before = Snapshot();
  Swap(a->id, b->id);
  EXPECT_EQ(Snapshot(), before);
  (void)start;
}

TEST_F(TreeUtilTest, SubtreesInDifferentPartsOfTheTreeChangePlacesWithTheirLengths) {
  TreeNode_* start = Read("((A:1,B:2):3,C:4,(D:5,E:6):7);");
  Attach();
  start = PruneTree(start);
  TreeNode_* ab = Parent("A", "B");
  TreeNode_* de = Parent("D", "E");
  TreeNode_* b = Find("B");
  ASSERT_TRUE(ab && de && b);
  std::string err = Swap(b->id, de->id);
  EXPECT_EQ(err.find("unlinked"), std::string::npos);
  EXPECT_EQ(ab->right, de);
  EXPECT_EQ(de->up, ab);
  EXPECT_EQ(b->up != ab, true);
  // B takes the old place of the (D,E) node, which may be any of the three links of its new
  // neighbour, so all are accepted.
  EXPECT_TRUE(b->up->left == b || b->up->right == b || b->up->up == b);
  EXPECT_EQ(b->distance, 2.0);
  EXPECT_EQ(de->distance, 7.0);
  // Still one tree with all five tips, every link answered from the other side.
  EXPECT_EQ(counttips(start, nullptr), 5);
  EXPECT_EQ(counttips(de, ab), 2);
  // A together with D and E; before the swap this side held only A and B.
  EXPECT_EQ(counttips(ab, ab->up), 3);
}

TEST_F(TreeUtilTest, SwapsThatGiveNoTreeLeaveItUnchanged) {
  // E has no sequence: pruning removes E and the (D,E) node, whose id stays
  // below NumNodes but is carried by no node.
  TreeNode_* start = Read("((A:1,B:2):3,C:4,(D:5,E:6):7);");
  Attach({"E"});
  TreeNode_* removed = Parent("D", "E");
  int removedId = removed->id;
  start = PruneTree(start);
  // Pruning lowers NumNodes from 8 to 6. The removed id must still lie below it, or swapnodes
  // would end the process on its range check instead of reporting that no node has the id.
  ASSERT_LT(removedId, NumNodes);
  ASSERT_EQ(ById(removedId), nullptr);
  TreeNode_* ab = Parent("A", "B");
  TreeNode_* a = Find("A");
  TreeNode_* c = Find("C");
  TreeNode_* partner = start->up;
  // The last case needs two nodes that face each other through up, so that neither is the other's
  // left or right child.
  ASSERT_EQ(partner->up, start);
  const struct {
    const char* what;
    int id1, id2;
    const char* message;
  } cases[] = {
      {"first id carried by no node", removedId, a->id, "no node has id"},
      {"second id carried by no node", c->id, removedId, "no node has id"},
      {"first holds the second", ab->id, a->id, "one subtree holds the other"},
      {"second holds the first", a->id, ab->id, "one subtree holds the other"},
      {"the two ends of the central branch", start->id, partner->id, "ends of one branch"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    Links before = Snapshot();
    std::string err = Swap(tc.id1, tc.id2);
    EXPECT_NE(err.find(tc.message), std::string::npos) << err;
    EXPECT_NE(err.find("the tree is unchanged"), std::string::npos) << err;
    EXPECT_EQ(Snapshot(), before);
  }
}

TEST_F(TreeUtilTest, IdsOutsideTheNodeCountStopTheProcess) {
  Read("(A:1,B:2,C:3);");
  // Four nodes carry the ids 0 to 3, so 4 is the first value past the end; it is tried in both
  // positions.
  for (auto [id1, id2] : {std::pair{-1, 0}, std::pair{0, 4}, std::pair{4, 1}}) {
    SCOPED_TRACE(testing::Message() << id1 << " " << id2);
    // The announcement is written before the range check, so it is the only text left when the
    // process ends with status 1.
    EXPECT_EXIT(swapnodes(id1, id2), testing::ExitedWithCode(1),
                "^swapping nodes " + std::to_string(id1) + " and " + std::to_string(id2) + ".\n$");
  }
}

TEST_F(TreeUtilTest, AParentThatDoesNotLinkBackIsReported) {
  Read("(E:1,F:2,(A:3,B:4):5);");
  TreeNode_* u = Parent("A", "B");
  TreeNode_* a = Find("A");
  TreeNode_* f = Find("F");
  TreeNode_* top = f->up;
  u->left = nullptr;  // A still points at u, u no longer at A
  std::string err = Swap(a->id, f->id);
  // Node 1 is the first argument, A. F's parent still links to F, so node 2 is not reported. The
  // exchange is carried out all the same: A moves to top and F to u.
  EXPECT_NE(err.find("unlinked up node 1 in swapnodes."), std::string::npos);
  EXPECT_EQ(err.find("unlinked up node 2"), std::string::npos);
  EXPECT_EQ(a->up, top);
  EXPECT_EQ(f->up, u);
  EXPECT_TRUE(top->left == a || top->right == a || top->up == a);
  u->left = a;  // let the fixture release a whole tree
}

}  // namespace
