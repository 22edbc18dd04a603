// The pair likelihood on small trees whose value can be written out.
#include "pairmodel/pairlike.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "base/alloc.h"
#include "base/limits.h"
#include "base/noise.h"
#include "pairmodel/pairprob.h"
#include "support/testutil.h"
#include "tree/newick.h"
#include "tree/prune.h"
#include "tree/treenode.h"
#include "pair_fixture.h"

namespace {

using pairtest::ModelPtr;
using pairtest::kNoFlags;

// A tree read from text, its tips given two-column rows; column 0 splits
// G (state 1) from A (state 2), column 1 splits V (state 1) from L (state 2).
class SmallTree : public testing::Test {
 protected:
  void SetUp() override {
    // NodeList, NumNodes and loudness are globals shared with other tests, so each test starts by
    // resetting them; build() finds tips by walking the whole NodeList.
    ClearNodeList();
    NumNodes = 0;
    loudness = 0;
    std::memset(split1, 0, sizeof split1);
    std::memset(split2, 0, sizeof split2);
    split1[0] = 1;  // G
    split1[1] = 2;  // A
    split2[2] = 1;  // V
    split2[3] = 2;  // L
    // The model starts as a product of two columns, with frequencies 0.28, 0.42, 0.12, 0.18 and
    // rates 1.6, 0.9, 0.9, 1.6.
    model.reset(makepairmodel(kNoFlags, 0.7, 0.4, 0.9, 1.6));
    model->rate[1] = 2.1;  // not the product of two columns
    // Moving 0.03 from Pi3 to Pi0 keeps the sum at 1 but breaks independence: Pi0 * Pi3 becomes
    // 0.31 * 0.15 = 0.0465, while Pi1 * Pi2 stays 0.0504.
    model->pi[0] += 0.03;
    model->pi[3] -= 0.03;
  }
  void TearDown() override {
    ClearNodeList();
    loudness = 0;
  }

  // Tips point into the fixture's seqs buffer, so a test can alter a tip after the build by
  // writing to seqs. Rows are stored in the map's name order, not in tree order. The buffer holds
  // at most four rows, each of up to six characters plus the '*' and the terminator.
  TreeNode_* build(const std::string& newick, const std::map<std::string, std::string>& rows) {
    FILE* stream = testutil::text_stream(newick);
    TreeNode_* start = GetTree(stream, "test.tree");
    std::fclose(stream);
    int i = 0;
    for (const auto& [name, row] : rows) {
      std::snprintf(seqs[i], sizeof seqs[i], "%s*", row.c_str());
      for (TreeNode_* node = NodeList; node; node = node->next)
        if (name == node->name) node->seq = seqs[i];
      i++;
    }
    start = TreeTrim(start, nullptr, start);
    return RemRoot(start);
  }

  TreeNode_* find(const char* name) {
    for (TreeNode_* node = NodeList; node; node = node->next)
      if (std::strcmp(node->name, name) == 0) return node;
    return nullptr;
  }

  // P of the branch between a and b for the model's current eigen system.
  double prob(TreeNode_* a, TreeNode_* b, int i, int j) {
    // The eigen system must belong to the current parameters, so like() has to run before this
    // after a model change. The returned matrix is the caller's to free, hence the entry is copied
    // out first.
    double** P = CalcPWProb(model.get(), getdist(a, b));
    const double p = P[i][j];
    freedmat(P, 4, 4);
    return p;
  }

  double like(TreeNode_* root) { return CalcPWLike(root, split1, split2, 0, 1, model.get()); }
  // The work record is rebuilt on every call, so a changed tip is picked up. firstpass is set
  // after MakePairWork and before the evaluation that reads it.
  double like_flat(TreeNode_* root, int firstpass = 0) {
    PairWork_ work;
    MakePairWork(work, root, split1, split2, 0, 1);
    work.firstpass = firstpass;
    return CalcPWLikeW(work, model.get());
  }

  int split1[NUMRES + 1];
  int split2[NUMRES + 1];
  char seqs[4][8];
  ModelPtr model;
};

TEST_F(SmallTree, TipStatesCombineTheTwoSplits) {
  // The joint state is 2 * (group in column 0 - 1) + (group in column 1 - 1), so AV gives 2 * 1 +
  // 0 = 2. W has no group in split1 (value 0) yet is read like group 1, whereas punctuation, X or
  // a lower-case letter in either column makes the whole tip missing.
  struct Case {
    const char* row;
    int state;
  } cases[] = {{"GV", 0}, {"GL", 1}, {"AV", 2}, {"AL", 3}, {"-L", PAIR_MISSING}, {"A.", PAIR_MISSING},
               {"XL", PAIR_MISSING}, {"Gl", PAIR_MISSING}, {"WV", 0}, {"?V", PAIR_MISSING}};
  for (const Case& c : cases) EXPECT_EQ(PairTipState(c.row, split1, split2, 0, 1), c.state) << c.row;
}

TEST_F(SmallTree, StarTreeIsTheSumOverTheCentreState) {
  TreeNode_* root = build("(X:0.1,Y:0.25,Z:0.6);", {{"X", "GL"}, {"Y", "AV"}, {"Z", "AL"}});
  const double value = like(root);  // decomposes the model
  TreeNode_* X = find("X");
  TreeNode_* Y = find("Y");
  TreeNode_* Z = find("Z");
  double L = 0.0;
  // X, Y and Z show the joint states 1, 2 and 3, which are the column indices used here. Given the
  // centre state i the three branches are independent, so their probabilities multiply.
  for (int i = 0; i < 4; i++) L += model->pi[i] * prob(root, X, i, 1) * prob(root, Y, i, 2) * prob(root, Z, i, 3);
  EXPECT_NEAR(value, std::log(L), 1e-14);
  const double flat = like_flat(root);
  // Comparing bytes asks for identical bits, so the flattened evaluation must do its arithmetic in
  // an order that rounds exactly as the recursion does.
  EXPECT_EQ(std::memcmp(&flat, &value, sizeof value), 0);
}

// A tip missing one of its two characters counts as missing for the pair.
TEST_F(SmallTree, PunctuationInOneColumnMakesTheTipMissing) {
  TreeNode_* root = build("(X:0.1,Y:0.25,Z:0.6);", {{"X", "G-"}, {"Y", "AV"}, {"Z", "AL"}});
  const double value = like(root);
  TreeNode_* X = find("X");
  double L = 0.0;
  for (int i = 0; i < 4; i++) {
    double rowX = 0.0;
    // A missing tip sums over all four end states. That row sum is 1 up to rounding, so X neither
    // favours nor excludes a centre state, although its G was observed.
    for (int j = 0; j < 4; j++) rowX += prob(root, X, i, j);
    L += model->pi[i] * rowX * prob(root, find("Y"), i, 2) * prob(root, find("Z"), i, 3);
  }
  EXPECT_NEAR(value, std::log(L), 1e-14);
  EXPECT_EQ(like_flat(root), value);
}

// A tip at the root (C, written last) hands the start node to its partner:
// the pair likelihood is the whole tree's, as with C written first or the
// root written as three branches.
TEST_F(SmallTree, TipAtTheRootGivesTheLikelihoodOfTheWholeTree) {
  // All three describe one unrooted tree: the third joins the branches of 3 and 4 around the old
  // root into a single branch of 7.
  const char* writings[] = {"((A:1,B:2):3,C:4);", "(C:4,(A:1,B:2):3);", "(A:1,B:2,C:7);"};
  double value[3], flat[3];
  for (int w = 0; w < 3; ++w) {
    // Every build refills seqs from row 0 and looks up A, B and C by name, so nodes of the
    // previous writing must be gone first.
    ClearNodeList();
    NumNodes = 0;
    TreeNode_* root = build(writings[w], {{"A", "GV"}, {"B", "AV"}, {"C", "AL"}});
    ASSERT_EQ(root->name[0], '\0') << writings[w];
    value[w] = like(root);
    flat[w] = like_flat(root);
  }
  EXPECT_EQ(value[0], value[1]);
  EXPECT_NEAR(value[0], value[2], 1e-14);
  EXPECT_EQ(flat[0], value[0]);
  // The probability of all three tips cannot exceed that of C alone, here Pi3 = 0.15. Reaching
  // that value would mean that A and B had been left out.
  EXPECT_LT(value[0], std::log(model->pi[3]));  // more than C's own joint state
}

TEST_F(SmallTree, SingleTipTreeIsTheFrequencyOfItsState) {
  // B gets no row, and after pruning only the tip A is left as the root, so there is no branch and
  // the likelihood is just the frequency of state 3.
  TreeNode_* root = build("(A:1,B:2);", {{"A", "AL"}});
  root = PruneTree(root);
  ASSERT_STREQ(root->name, "A");
  EXPECT_EQ(like(root), std::log(model->pi[3]));
  EXPECT_EQ(like_flat(root), std::log(model->pi[3]));
  // The node reads this buffer, so the edit turns AL into -L without a new build. The tip is then
  // missing, its likelihood is 1 and the logarithm is 0.
  seqs[0][0] = '-';
  EXPECT_EQ(like(root), 0.0);
  EXPECT_EQ(like_flat(root), 0.0);
}

TEST_F(SmallTree, EvaluationLeavesParametersAndRepeats) {
  TreeNode_* root = build("((X:0.1,W:0.3):0.2,Y:0.25,Z:0.6);", {{"W", "GV"}, {"X", "GL"}, {"Y", "AV"}, {"Z", "AL"}});
  Model_ before = *model;
  const double first = like(root);
  // Repeating the call shows that nothing the first evaluation leaves in the model, its eigen
  // system included, feeds into the next result.
  EXPECT_EQ(like(root), first);
  EXPECT_EQ(like_flat(root), first);
  for (int k = 0; k < 4; k++) {
    EXPECT_EQ(model->pi[k], before.pi[k]);
    EXPECT_EQ(model->rate[k], before.rate[k]);
  }
}

TEST_F(SmallTree, LoudnessOneWritesOneLinePerEvaluation) {
  TreeNode_* root = build("(X:0.1,Y:0.25,Z:0.6);", {{"X", "GL"}, {"Y", "AV"}, {"Z", "AL"}});
  loudness = 1;
  testing::internal::CaptureStderr();
  const double value = like_flat(root);
  like(root);
  const std::string err = testing::internal::GetCapturedStderr();
  char expected[512];
  std::snprintf(expected, sizeof expected, "(%lf); %lf %lf %lf %lf; %lf %lf %lf %lf\n", value, model->pi[0],
                model->pi[1], model->pi[2], model->pi[3], model->rate[0], model->rate[1], model->rate[2],
                model->rate[3]);
  EXPECT_EQ(err.rfind("0 1: ", 0), 0u);
  ASSERT_NE(err.find(expected), std::string::npos) << err;
  // With exactly two lines of equal length, the second match lies half the output further on than
  // the first. An extra line, or one of another length, breaks the equality.
  EXPECT_EQ(err.find(expected), err.rfind(expected) - err.size() / 2) << "two identical lines";
}

TEST_F(SmallTree, TracesOfTheFirstPass) {
  TreeNode_* root = build("(X:0.1,Y:0.25,Z:0.6);", {{"X", "GL"}, {"Y", "AV"}, {"Z", "AL"}});
  loudness = 3;
  testing::internal::CaptureStderr();
  const double traced = like_flat(root, 1);
  std::string err = testing::internal::GetCapturedStderr();
  // For tip X this gives the two residues, their indices in the split tables (G is 0, L is 3) and
  // the groups found there (1 and 2).
  EXPECT_NE(err.find("Sequence G L : 0 3 : 1 2\n"), std::string::npos) << err;
  EXPECT_NE(err.find("Prelike:0 "), std::string::npos);
  EXPECT_NE(err.find("Returnlike:0 1: 1 :"), std::string::npos);
  EXPECT_NE(err.find("no single-column tables"), std::string::npos);
  loudness = 0;
  // The same tree evaluated without traces and without firstpass must give the same value, so
  // tracing may not disturb the arithmetic.
  EXPECT_EQ(like_flat(root), traced);
}

}  // namespace
