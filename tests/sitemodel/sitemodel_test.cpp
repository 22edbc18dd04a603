/*
 * Checks how the two-state model is built, from a single branch matrix up to the matrices of a
 * whole tree. GetSFreqs condenses residue frequencies into one pair per column, AddModelA passes
 * each pair with the rate and branch length to branch_probs for every node, and SiteModelA later
 * recomputes one column in place. That order matters, since SiteModelA refuses a node that has no
 * model yet. Branch lengths may be missing on one of two facing nodes, in which case AddModelA
 * takes the partner's.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/alloc.h"
#include "alignment/alignstate.h"
#include "sitemodel/sitemodel.h"
#include "sitemodel/site_fixture.h"
#include "tree/treenode.h"

namespace {

// With e = exp(-rate * distance), the expected off-diagonal entries are (1 - e) times the
// frequency of the target state, and each diagonal entry is 1 minus its neighbour. In the general
// case e = exp(-1) = 0.3679, so p01 = 0.6321 * 0.75 = 0.4741. Taking the diagonal as a remainder
// also explains the identity for the pair (0, 0).
TEST(BranchProbs, MatchesTheTwoStateFormula) {
  const struct {
    const char* what;
    double distance, rate, f0, f1;
    double p00, p01, p10, p11;
  } cases[] = {
      {"general", 0.5, 2.0, 0.25, 0.75, 0.5259095808785818, 0.47409041912141825,
       0.15803013970713942, 0.8419698602928606},
      {"length 0", 0.0, 2.0, 0.25, 0.75, 1.0, 0.0, 0.0, 1.0},
      {"rate 0", 0.7, 0.0, 0.25, 0.75, 1.0, 0.0, 0.0, 1.0},
      {"pair (0, 0)", 0.7, 3.0, 0.0, 0.0, 1.0, 0.0, 0.0, 1.0},
      {"pair (1, 0)", 1.0, 1.0, 1.0, 0.0, 1.0, 0.0, 1 - std::exp(-1.0), std::exp(-1.0)},
  };
  // One matrix serves all cases, so every call has to write all four entries or values of the
  // previous case would show.
  NodeMatrix_ P;
  for (const auto& tc : cases) {
    const double f[2] = {tc.f0, tc.f1};
    branch_probs(P, f, tc.rate, tc.distance);
    EXPECT_DOUBLE_EQ(P[0][0], tc.p00) << tc.what;
    EXPECT_DOUBLE_EQ(P[0][1], tc.p01) << tc.what;
    EXPECT_DOUBLE_EQ(P[1][0], tc.p10) << tc.what;
    EXPECT_DOUBLE_EQ(P[1][1], tc.p11) << tc.what;
  }
}

TEST(BranchProbs, RowsSumToOneAndLongBranchesReachTheFrequencies) {
  NodeMatrix_ P;
  const double f[2] = {0.3, 0.7};
  for (double t : {0.01, 0.5, 3.0}) {
    branch_probs(P, f, 1.3, t);
    EXPECT_NEAR(P[0][0] + P[0][1], 1.0, 1e-15);
    EXPECT_NEAR(P[1][0] + P[1][1], 1.0, 1e-15);
    // Detailed balance: f0 P01 = f1 P10.
    EXPECT_NEAR(f[0] * P[0][1], f[1] * P[1][0], 1e-15);
  }
  // exp(-60) is about 9e-27, far below the tolerance, so the starting state is forgotten and both
  // rows equal the frequencies.
  branch_probs(P, f, 1.0, 60.0);
  EXPECT_NEAR(P[0][0], f[0], 1e-15);
  EXPECT_NEAR(P[1][0], f[0], 1e-15);
}

using SiteModelTest = SiteTest;

// Only a few entries are set; the test relies on the fixture's tables holding 0 elsewhere.
TEST_F(SiteModelTest, GetSFreqsNormalisesOnlyWhenBothStatesArePresent) {
  std::strcpy(seqs[0], "AAA*");
  // Column 0: state 1 residues sum 0.3, state 2 residues 0.5.
  siteSplit[0][0] = 1, siteFreqs[0][0] = 0.1;
  siteSplit[0][1] = 1, siteFreqs[0][1] = 0.2;
  siteSplit[0][2] = 2, siteFreqs[0][2] = 0.5;
  siteFreqs[0][3] = 0.2;  // residue without a state: not counted
  // Column 1: only state 1, sum 0.6.
  siteSplit[1][4] = 1, siteFreqs[1][4] = 0.6;
  // Column 2: split row all 0.
  siteFreqs[2][5] = 1.0;
  GetSFreqs(seqs, siteFreqs, siteFreq, siteSplit);
  // 0.3 / (0.3 + 0.5) = 0.375. Counting the residue without a state would lower it to 0.3.
  EXPECT_DOUBLE_EQ(siteFreq[0][0], 0.375);
  EXPECT_DOUBLE_EQ(siteFreq[0][1], 1 - 0.375);
  // With a single state present the sum is kept as it is; scaling would have turned 0.6 into 1.
  EXPECT_DOUBLE_EQ(siteFreq[1][0], 0.6);
  EXPECT_DOUBLE_EQ(siteFreq[1][1], 0.0);
  // No residue has a state, so the total is 0 and the pair must stay (0, 0) instead of becoming
  // the result of a division by 0.
  EXPECT_DOUBLE_EQ(siteFreq[2][0], 0.0);
  EXPECT_DOUBLE_EQ(siteFreq[2][1], 0.0);
}

TEST_F(SiteModelTest, AddModelAGivesEveryNodeTablesAndMatricesForEachColumn) {
  // The two-branch root is not kept as a node: its lengths join into one central branch of 0.3 +
  // 0.6 = 0.9 between two internal nodes. That leaves four tips and two internal nodes.
  TreeNode_* root = Build("((A:0.1,B:0.2):0.3,(C:0.4,D:0.5):0.6);",
                          {{"A", "GA"}, {"B", "GL"}, {"C", "KA"}, {"D", "KL"}});
  GetSFreqs(seqs, siteFreqs, siteFreq, siteSplit);
  AddModelA(root, siteFreq, 0.8, nullptr);
  std::vector<TreeNode_*> nodes;
  collect_nodes(root, nullptr, &nodes);
  ASSERT_EQ(nodes.size(), 6u);
  NodeMatrix_ expected;
  for (TreeNode_* node : nodes) {
    ASSERT_NE(node->siteP, nullptr);
    ASSERT_NE(node->likeUp, nullptr);
    ASSERT_NE(node->lnLChange, nullptr);
    for (int c = 0; c < NumSites; ++c) {
      // The length is read after AddModelA, so the central node is checked with the length it took
      // over from its partner.
      branch_probs(expected, siteFreq[c], 0.8, node->distance);
      for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) EXPECT_EQ(node->siteP[c][i][j], expected[i][j]);
    }
  }
  // The central branch's length (0.9) is taken by the node that lacked it.
  EXPECT_DOUBLE_EQ(root->distance, 0.9);
  EXPECT_DOUBLE_EQ(root->up->distance, 0.9);
}

// Column 0 must stay identical to the last bit, while column 1 follows the new pair and rate: for
// a length of 0.1 the entry is (1 - exp(-0.2)) * 0.5 = 0.0906.
TEST_F(SiteModelTest, SiteModelAChangesOnlyItsColumn) {
  TreeNode_* root = Build("(A:0.1,B:0.2,C:0.3);", {{"A", "GA"}, {"B", "GL"}, {"C", "KA"}});
  GetSFreqs(seqs, siteFreqs, siteFreq, siteSplit);
  AddModelA(root, siteFreq, 1.0, nullptr);
  TreeNode_* tip = root->left;
  double before = tip->siteP[0][0][1];
  const double freq[2] = {0.5, 0.5};
  SiteModelA(root, 1, freq, 2.0, nullptr);
  EXPECT_EQ(tip->siteP[0][0][1], before);
  EXPECT_DOUBLE_EQ(tip->siteP[1][0][1], (1 - std::exp(-2.0 * tip->distance)) * 0.5);
}

TEST_F(SiteModelTest, UnsetLengthsAreTakenFromThePartnerOrReported) {
  // Two columns need two frequency rows, and they are also why the message below appears twice for
  // a single node.
  NumSites = 2;
  const double pair[2] = {0.5, 0.5};
  double* freqs[2] = {const_cast<double*>(pair), const_cast<double*>(pair)};
  // Two nodes facing each other, both without a length: each takes the
  // other's negative value silently.
  TreeNode_* a = MakeTNode();
  TreeNode_* b = MakeTNode();
  AddNodeList(a, a->id);
  AddNodeList(b, b->id);
  a->up = b;
  b->up = a;
  testing::internal::CaptureStderr();
  AddModelA(a, freqs, 1.0, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(a->distance, NO_LENGTH);
  // A node without a length whose up does not point back is reported once
  // per computation, the messages running together.
  TreeNode_* c = MakeTNode();
  AddNodeList(c, c->id);
  // The node c points to a, but a's up is still b, so the two do not face each other and c has no
  // partner to take a length from.
  a->left = c;
  c->up = a;
  testing::internal::CaptureStderr();
  AddModelA(a, freqs, 1.0, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error in up up match (distance).Error in up up match (distance).");
}

// The node never went through AddModelA, so it has no matrices to change; the call reports this
// through its return value.
TEST_F(SiteModelTest, ChangingAModelThatWasNeverBuiltIsReported) {
  TreeNode_* node = MakeTNode();
  AddNodeList(node, node->id);
  const double freq[2] = {0.5, 0.5};
  EXPECT_EQ(SiteModelA(node, 0, freq, 1.0, nullptr), SITE_NO_MODEL);
  EXPECT_STREQ(SiteStatusMessage(SITE_NO_MODEL), "Error--Modifying Site Model which doesn't exist.\n");
}

}  // namespace
