/*
 * Checks how each branch's likelihood is split into a part with a change and a part without one,
 * and how that split is turned into colours and statistics. The branch tests build a tree, fit its
 * columns with SimpleModel2 and pass the fitted siteFreq to CalcLikeChange, which fills lnLChange
 * and lnLNoChange on the nodes; the fit therefore has to come first. The colour tests skip the fit
 * and write these two values by hand on a single node.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "base/noise.h"
#include "alignment/alignstate.h"
#include "sitemodel/site_fixture.h"
#include "sitemodel/sitefit.h"
#include "sitemodel/likechange.h"
#include "tree/treenode.h"

namespace {

// Returns log(exp(a) + exp(b)) with the larger term factored out, so very negative logs do not
// underflow. For a = b = -1000, high is -1000 and log1p(exp(0)) adds 0.693, giving -999.307, where
// exp(-1000) itself would be 0.
double log_sum(double a, double b) {
  double high = std::max(a, b);
  return high + std::log1p(std::exp(std::min(a, b) - high));
}

class LikeChangeTest : public SiteTest {
 protected:
  // Fits every column and computes the branch changes as the driver does.
  TreeNode_* FitAndChange(TreeNode_* root) {
    double startRate = 1.0;
    // The output is captured only to keep it out of the test log. Google Test allows one capture
    // per stream at a time, so a caller must not hold one of its own here.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    SimpleModel2(root, useMask, siteFreqs, seqs, siteSplit, 0, siteFreq, &startRate, siteLnL,
                 siteRate);
    CalcLikeChange(root, nullptr, siteFreq, 2);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    return root;
  }
};

// On a branch the end states either differ or agree, so the two likelihoods must add up to the
// column's likelihood whichever branch is looked at. The tolerance is relative: a column at -20
// may be off by 2e-11.
TEST_F(LikeChangeTest, ChangeAndNoChangeAddUpToTheColumnLikelihoodOnEveryBranch) {
  const struct {
    const char* tree;
    std::map<std::string, std::string> rows;
  } cases[] = {
      // Internal start node, nodes several levels below it, missing data.
      {"((A:0.1,B:0.2):0.05,(C:0.3,(D:0.15,E:0.25):0.12):0.1,(F:0.4,(G:0.2,H:0.3):0.1):0.2);",
       {{"A", "GAGKL-"}, {"B", "GLAKLK"}, {"C", "KAGRKL"}, {"D", "KLAKLR"}, {"E", "GAARKA"},
        {"F", "KLGKLL"}, {"G", "GLGRKA"}, {"H", "KAGKK."}}},
      // Two-member outermost group: the start node's partner holds no length.
      {"((A:0.3,B:0.2):0.4,(C:0.1,D:0.5):0.6);",
       {{"A", "GKG"}, {"B", "KKG"}, {"C", "GGK"}, {"D", "KGK"}}},
  };
  for (const auto& tc : cases) {
    // The address comparison is false only for the first case, for which the framework has already
    // run SetUp.
    if (&tc != cases) {  // a fresh store and tree for each case
      TearDown();
      SetUp();
    }
    TreeNode_* root = FitAndChange(Build(tc.tree, tc.rows));
    std::vector<TreeNode_*> nodes;
    collect_nodes(root, nullptr, &nodes);
    int fitted = 0;
    for (int c = 0; c < NumSites; ++c) {
      if (siteLnL[c] == 0.0) continue;  // not fitted
      ++fitted;
      for (TreeNode_* node : nodes)
        EXPECT_NEAR(log_sum(node->lnLChange[c], node->lnLNoChange[c]), siteLnL[c],
                    1e-12 * std::fabs(siteLnL[c]))
            << tc.tree << " node " << node->id << " column " << c;
    }
    // Without this count the test would pass with nothing compared if the columns were skipped as
    // not fitted.
    EXPECT_GE(fitted, 2) << tc.tree;
  }
}

TEST_F(LikeChangeTest, TipStartNodeKeepsTheInvariantOfItsOwnLikelihood) {
  // C is the start node; the column likelihood is that of C alone.
  TreeNode_* root = FitAndChange(
      Build("((A:1,B:2):3,(D:0.5,C:4):0.1);", {{"A", "GK"}, {"B", "KK"}, {"C", "KG"}, {"D", "GG"}}));
  std::vector<TreeNode_*> nodes;
  collect_nodes(root, nullptr, &nodes);
  for (int c = 0; c < NumSites; ++c) {
    if (siteLnL[c] == 0.0) continue;
    for (TreeNode_* node : nodes)
      EXPECT_NEAR(log_sum(node->lnLChange[c], node->lnLNoChange[c]), siteLnL[c], 1e-12)
          << "node " << node->id << " column " << c;
  }
}

// At loudness 1 nothing may be printed. At loudness 2 the listing must hold one blank line per
// node and one "site " line for each node and column where lnLChange exceeds lnLNoChange.
TEST_F(LikeChangeTest, LoudRunListsEachNodeAndTheColumnsWhereChangeWins) {
  TreeNode_* root = Build("(A:2,B:3,(C:2.5,D:4):2);", {{"A", "GK"}, {"B", "KK"}, {"C", "GG"}, {"D", "KG"}});
  double startRate = 1.0;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  SimpleModel2(root, useMask, siteFreqs, seqs, siteSplit, 0, siteFreq, &startRate, siteLnL, siteRate);
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  loudness = 1;
  testing::internal::CaptureStdout();
  CalcLikeChange(root, nullptr, siteFreq, 2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  loudness = 2;
  testing::internal::CaptureStdout();
  CalcLikeChange(root, nullptr, siteFreq, 2);
  std::istringstream lines(testing::internal::GetCapturedStdout());
  std::vector<TreeNode_*> nodes;
  collect_nodes(root, nullptr, &nodes);
  int blank = 0, site = 0, expected = 0;
  for (TreeNode_* node : nodes)
    for (int c = 0; c < NumSites; ++c) expected += node->lnLChange[c] > node->lnLNoChange[c];
  for (std::string line; std::getline(lines, line);) {
    if (line.empty())
      ++blank;
    else
      site += line.rfind("site ", 0) == 0;
  }
  EXPECT_EQ(blank, static_cast<int>(nodes.size()));
  EXPECT_EQ(site, expected);
  EXPECT_GT(expected, 0);
}

// A lone node carrying the change values of one column.
class ColourTest : public testing::Test {
 protected:
  void SetUp() override {
    NumSites = 1;
    node = MakeTNode();
    node->lnLChange = dvec(0);
    node->lnLNoChange = dvec(0);
    // With this value at 0 the difference between the two equals lnLChange[0], which each test
    // sets before colouring.
    node->lnLNoChange[0] = 0.0;
  }
  void TearDown() override { freeTNode(node); }
  TreeNode_* node = nullptr;
};

// The cases reach past both ends of the scale: -12 and -10 both give 0, 8 and 10.5 both give 20.
// The difference d appears twice in the expected line, as C and as C-NC, because NC is 0.
TEST_F(ColourTest, FixedScale) {
  const struct {
    double d;
    int color;
  } cases[] = {{-12.0, 0}, {-3.0, 2}, {0.0, 6}, {5.5, 18}, {8.0, 20}, {10.5, 20}, {-10.0, 0}, {2.0, 9}};
  for (const auto& tc : cases) {
    node->lnLChange[0] = tc.d;
    testing::internal::CaptureStderr();
    ColorLC(node, nullptr, 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(node->color, tc.color) << tc.d;
    char line[128];
    std::snprintf(line, sizeof line, "%4d %4d %11f %11f %11f %11f %3c %s\n", node->id, tc.color, tc.d,
                  0.0, tc.d, NO_LENGTH, ' ', "");
    EXPECT_EQ(err, std::string("\nSite: 0\n  ID  CLR      C           NC          C-NC       dist  AA Name \n") +
                       line);
  }
}

// The colour is g cut to a whole number and held within 1 to 24: 19.625 gives 19, 24.125 gives 24,
// and 0.125 and -2.875 both give 1. The last printed field is the range, 4 - (-4) = 8, divided by
// 24 and then by 4.
TEST_F(ColourTest, ScaledToARange) {
  const struct {
    double d;
    double g;
    int color;
  } cases[] = {{-4.0, 0.125, 1}, {4.0, 24.125, 24}, {-6.0, -2.875, 1}, {1.0, 19.625, 19}};
  for (const auto& tc : cases) {
    node->lnLChange[0] = tc.d;
    testing::internal::CaptureStdout();
    ColorLC2(node, nullptr, 0, 4.0, -4.0);
    char line[128];
    std::snprintf(line, sizeof line, "%d %f %d %f %f %f %f\n", node->id, tc.g, tc.color, tc.d, -4.0,
                  4.0, 8.0 / 24 / 4);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), line) << tc.d;
    EXPECT_EQ(node->color, tc.color) << tc.d;
  }
}

TEST_F(ColourTest, UndefinedDifferencesAndColumnsOutsideTheVectorsAreSafe) {
  // Both sums 0 (a column outside the mask) give an undefined difference.
  node->lnLChange[0] = node->lnLNoChange[0] = -HUGE_VAL;
  testing::internal::CaptureStderr();
  // Here -inf minus -inf is NaN, which has no defined conversion to int, so a fixed colour of 0 is
  // expected.
  ColorLC(node, nullptr, 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(node->color, 0);
  // An empty range or an infinite difference still gives a colour in 1..24.
  node->lnLChange[0] = 1.0;
  node->lnLNoChange[0] = 0.0;
  testing::internal::CaptureStdout();
  // Maximum and minimum are equal, so the width of a colour step is 0.
  ColorLC2(node, nullptr, 0, 2.0, 2.0);
  node->lnLChange[0] = HUGE_VAL;
  // Kept now, because the next call overwrites node->color.
  int first = node->color;
  ColorLC2(node, nullptr, 0, 4.0, -4.0);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(first >= 1 && first <= 24) << first;
  EXPECT_EQ(node->color, 24);
  // A column beyond the vectors is not read.
  node->color = 7;
  // The node's difference is infinite at this point, so reading it would raise max above -1. sum
  // has no initial value, so the 0 expected below has to be written by LikeChangeMeanVar, which
  // still counts the node and returns 1.
  double max = -1.0, min = 1.0, sum, squares;
  testing::internal::CaptureStderr();
  ColorLC(node, nullptr, 5);
  testing::internal::GetCapturedStderr();
  LikeChangeMaxMin(node, nullptr, 5, &max, &min);
  EXPECT_EQ(LikeChangeMeanVar(node, nullptr, 5, &sum, &squares), 1);
  EXPECT_EQ(node->color, 7);
  EXPECT_EQ(max, -1.0);
  EXPECT_EQ(sum, 0.0);
}

TEST_F(LikeChangeTest, RangeAndMomentsOfTheDifferences) {
  TreeNode_* root = FitAndChange(
      Build("(A:0.2,B:0.3,(C:0.25,D:0.4):0.2);", {{"A", "GK"}, {"B", "KK"}, {"C", "GG"}, {"D", "KG"}}));
  std::vector<TreeNode_*> nodes;
  collect_nodes(root, nullptr, &nodes);
  double high = -1e300, low = 1e300, sum = 0.0, squares = 0.0;
  for (TreeNode_* node : nodes) {
    double d = node->lnLChange[1] - node->lnLNoChange[1];
    high = std::max(high, d);
    low = std::min(low, d);
    sum += d;
    squares += d * d;
  }
  double max = -1e300, min = 1e300;
  LikeChangeMaxMin(root, nullptr, 1, &max, &min);
  // The extremes are compared exactly, being single differences, while the sums get a tolerance
  // because the order of addition may change their rounding. LikeChangeMaxMin works from the
  // caller's starting values, hence the ±1e300 above.
  EXPECT_EQ(max, high);
  EXPECT_EQ(min, low);
  double gotSum = 99.0, gotSquares = 99.0;  // reset by the top call
  EXPECT_EQ(LikeChangeMeanVar(root, nullptr, 1, &gotSum, &gotSquares), static_cast<int>(nodes.size()));
  EXPECT_NEAR(gotSum, sum, 1e-12);
  EXPECT_NEAR(gotSquares, squares, 1e-12);
}

}  // namespace
