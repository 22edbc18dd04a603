/*
 * Checks the likelihood of one alignment column on a tree under a two-state model. Tests build a
 * tree, supply or derive a frequency pair per column, and let AddModelA fill the branch matrices
 * of the nodes. CalcLike then works inward to the start node and leaves partial likelihoods in the
 * nodes' like tables, while FillSiteTables also fills the rows that look back toward the start
 * node. SiteModelA can swap one column's matrices in between, and CalcLike is then given the same
 * frequency pair. Results are held against hand sums, the plain recursion in refsite, and each
 * other.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/limits.h"
#include "base/alphabet.h"
#include "base/noise.h"
#include "alignment/alignstate.h"
#include "sitemodel/site_fixture.h"
#include "sitemodel/sitelike.h"
#include "sitemodel/sitemodel.h"
#include "support/testutil.h"
#include "tree/treenode.h"

namespace {

using SiteLikeTest = SiteTest;

// A tree with every kind of node: an internal start node, internal nodes
// below it, tips at several depths, and columns with missing data.
const char* const kTree = "((A:0.1,B:0.2):0.05,(C:0.3,(D:0.15,E:0.25):0.12):0.1,F:0.4);";
// Read downward, the columns are GGKKGK, ALALAL, GAGAAG, -.-?-- and KKRKRK, so column 3 has no
// residue at all and column 0 needs at least one change of state.
const std::map<std::string, std::string> kRows = {
    {"A", "GAG-K"}, {"B", "GLA.K"}, {"C", "KAG-R"}, {"D", "KLA?K"}, {"E", "GAA-R"}, {"F", "KLG-K"}};

TEST_F(SiteLikeTest, ThreeTipStarMatchesTheHandComputedLikelihood) {
  // A in state 1, B and C in state 2; f = (0.3, 0.7), rate 1.5.
  TreeNode_* root = Build("(A:0.1,B:0.2,C:0.3);", {{"A", "G"}, {"B", "K"}, {"C", "R"}});
  const double freq[2] = {0.3, 0.7};
  double* freqs[1] = {const_cast<double*>(freq)};
  AddModelA(root, freqs, 1.5, nullptr);
  EXPECT_NEAR(CalcLike(root, freq, siteSplit[0], 0, 2), -3.3103253418473906, 1e-13);
}

// The nodes are linked by hand, so the sequences, split and NumSites that Build would otherwise
// supply are set here too. The start node has no up neighbour, and that empty side must act as a
// factor of 1: 0.1049 + 0.0552 = 0.1601, whose log is -1.8319.
TEST_F(SiteLikeTest, StartNodeWithTwoTipsIsTheSumOverItsStates) {
  // S with tips A (state 1, length 0.4) and B (state 2, length 0.7), both
  // having S as up: L = sum_i f_i M_A[i][0] M_B[i][1].
  std::strcpy(seqs[0], "G*");
  std::strcpy(seqs[1], "K*");
  siteSplit[0][frombase('G')] = 1;
  siteSplit[0][frombase('K')] = 2;
  NumSites = 1;
  TreeNode_* s = MakeTNode();
  TreeNode_* a = MakeTNode();
  TreeNode_* b = MakeTNode();
  for (TreeNode_* node : {s, a, b}) AddNodeList(node, node->id);
  s->left = a, s->right = b;
  a->up = b->up = s;
  a->seq = seqs[0], a->distance = 0.4;
  b->seq = seqs[1], b->distance = 0.7;
  const double freq[2] = {0.6, 0.4};
  double* freqs[1] = {const_cast<double*>(freq)};
  AddModelA(s, freqs, 1.0, nullptr);
  EXPECT_NEAR(CalcLike(s, freq, siteSplit[0], 0, 2), -1.8318883295684358, 1e-14);
}

// A tip without a residue is compatible with both states, so its row is (1, 1). Matrix rows sum to
// 1, which carries that 1 through every branch, and the pair 0.35 + 0.65 then gives a likelihood
// of 1 at any rate.
TEST_F(SiteLikeTest, AllPunctuationColumnHasLogLikelihoodZero) {
  TreeNode_* root = Build(kTree, kRows);
  GetSFreqs(seqs, siteFreqs, siteFreq, siteSplit);
  AddModelA(root, siteFreq, 1.0, nullptr);
  const double freq[2] = {0.35, 0.65};
  for (double rate : {0.01, 1.0, 7.0}) {
    // Replaces the pair and rate of column 3 alone. AddModelA has to come first, because
    // SiteModelA only changes matrices that already exist.
    SiteModelA(root, 3, freq, rate, nullptr);
    EXPECT_EQ(CalcLike(root, freq, siteSplit[3], 3, 2), 0.0) << rate;
  }
}

// At rate 0 every branch matrix is the identity, so the whole tree must share one state. Column 0
// shows both G and K, which makes each term of the sum exactly 0 and its log minus infinity, not
// merely a very low number.
TEST_F(SiteLikeTest, RateZeroWithBothStatesHasLikelihoodZero) {
  TreeNode_* root = Build(kTree, kRows);
  GetSFreqs(seqs, siteFreqs, siteFreq, siteSplit);
  AddModelA(root, siteFreq, 0.0, nullptr);
  EXPECT_EQ(CalcLike(root, siteFreq[0], siteSplit[0], 0, 2), -INFINITY);
}

TEST_F(SiteLikeTest, AgreesBitForBitWithThePlainRecursion) {
  TreeNode_* root = Build(kTree, kRows);
  GetSFreqs(seqs, siteFreqs, siteFreq, siteSplit);
  AddModelA(root, siteFreq, 1.0, nullptr);
  // Each trial is a rate followed by the two frequencies; the last one combines a high rate with a
  // pair close to the edge.
  const double trials[][3] = {{0.37, 0.2, 0.8}, {2.5, 0.61, 0.39}, {9.0, 0.01, 0.99}};
  for (int c = 0; c < NumSites; ++c)
    for (const auto& t : trials) {
      const double freq[2] = {t[1], t[2]};
      SiteModelA(root, c, freq, t[0], nullptr);
      double fast = CalcLike(root, freq, siteSplit[c], c, 2);
      // Exact equality is intended: multiplying the same factors in another order can change the
      // last bit and fail here, even where the mathematics is unchanged.
      EXPECT_EQ(fast, refsite::lnlike(root, freq, siteSplit[c], c)) << c;
      // Every row pointing away from the start node is the partial
      // likelihood beyond that side.
      std::vector<TreeNode_*> nodes;
      collect_nodes(root, nullptr, &nodes);
      for (TreeNode_* node : nodes) {
        // A tip has no sides to recurse into; its rows hold its own observation.
        if (node->seq) continue;
        const struct {
          TreeNode_* link;
          NodeRow_* table;
        } sides[] = {{node->left, node->likeLeft}, {node->right, node->likeRight}, {node->up, node->likeUp}};
        for (const auto& side : sides) {
          // Below the start node, up leads back toward it, and the inward pass has no result for
          // that direction. The start node itself keeps all three sides, since each of them points
          // away from it.
          if (!side.link || (node != root && side.link == node->up)) continue;
          std::vector<double> ref = refsite::partial(side.link, node, siteSplit[c], c);
          EXPECT_EQ(side.table[c][0], ref[0]) << "node " << node->id << " column " << c;
          EXPECT_EQ(side.table[c][1], ref[1]) << "node " << node->id << " column " << c;
        }
      }
    }
}

// The tables are reused in place, so a second pass must overwrite its rows and not multiply into
// what the first one left. The rows are copied by value before the second call for the same
// reason.
TEST_F(SiteLikeTest, CalcLikeTwiceGivesTheSameValueAndRows) {
  TreeNode_* root = Build(kTree, kRows);
  GetSFreqs(seqs, siteFreqs, siteFreq, siteSplit);
  AddModelA(root, siteFreq, 1.3, nullptr);
  double first = CalcLike(root, siteFreq[1], siteSplit[1], 1, 2);
  std::vector<TreeNode_*> nodes;
  collect_nodes(root, nullptr, &nodes);
  std::vector<double> rows;
  for (TreeNode_* node : nodes)
    for (NodeRow_* table : {node->likeLeft, node->likeRight, node->likeUp})
      rows.insert(rows.end(), table[1], table[1] + 2);
  EXPECT_EQ(CalcLike(root, siteFreq[1], siteSplit[1], 1, 2), first);
  std::vector<double> again;
  for (TreeNode_* node : nodes)
    for (NodeRow_* table : {node->likeLeft, node->likeRight, node->likeUp})
      again.insert(again.end(), table[1], table[1] + 2);
  EXPECT_EQ(again, rows);
}

// A tip at the root (C, written last) hands the start node to its partner:
// the likelihood is the whole tree's, as with C written first or the root
// written as three branches.
TEST_F(SiteLikeTest, TipAtTheRootGivesTheLikelihoodOfTheWholeTree) {
  const double freq[2] = {0.3, 0.7};
  double* freqs[2] = {const_cast<double*>(freq), const_cast<double*>(freq)};
  // All three describe one unrooted tree: the root with two branches disappears and its lengths
  // join, so C sits at 3 + 4 = 7 from the node joining A and B.
  const char* writings[] = {"((A:1,B:2):3,C:4);", "(C:4,(A:1,B:2):3);", "(A:1,B:2,C:7);"};
  double lnL[3][2];
  for (int w = 0; w < 3; ++w) {
    // Three trees are built within one test, so the nodes of the previous one have to leave the
    // node list first.
    ClearNodeList();
    TreeNode_* root = Build(writings[w], {{"A", "GK"}, {"B", "KG"}, {"C", "K-"}});
    // Tips carry names, so an empty name shows that the start node is the internal node and not C.
    ASSERT_EQ(root->name[0], '\0') << writings[w];
    AddModelA(root, freqs, 1.0, nullptr);
    for (int c = 0; c < 2; ++c) lnL[w][c] = CalcLike(root, freq, siteSplit[c], c, 2);
  }
  for (int c = 0; c < 2; ++c) {
    EXPECT_EQ(lnL[0][c], lnL[1][c]) << "column " << c;
    // The three-branch writing may multiply the sides in a different order, hence a tolerance here
    // and exact equality above.
    EXPECT_NEAR(lnL[0][c], lnL[2][c], 1e-14) << "column " << c;
  }
  EXPECT_LT(lnL[0][0], std::log(0.7));  // more than C's own observation
}

TEST_F(SiteLikeTest, OutsidePassStoresThePartialLikelihoodTowardTheStartNode) {
  TreeNode_* root = Build(kTree, kRows);
  GetSFreqs(seqs, siteFreqs, siteFreq, siteSplit);
  AddModelA(root, siteFreq, 1.0, nullptr);
  for (int c = 0; c < NumSites; ++c) {
    const double freq[2] = {0.4, 0.6};
    SiteModelA(root, c, freq, 1.7, nullptr);
    double lnL = FillSiteTables(root, freq, siteSplit[c], c, 2);
    // CalcLike runs again before the up rows are read below, so these checks also require that it
    // leaves them as the outside pass wrote them.
    EXPECT_EQ(lnL, CalcLike(root, freq, siteSplit[c], c, 2));
    std::vector<TreeNode_*> nodes;
    collect_nodes(root, nullptr, &nodes);
    for (TreeNode_* node : nodes) {
      if (node == root) continue;
      // Below the start node the up side leads toward it.
      std::vector<double> ref = refsite::partial(node->up, node, siteSplit[c], c);
      EXPECT_EQ(node->likeUp[c][0], ref[0]) << "node " << node->id << " column " << c;
      EXPECT_EQ(node->likeUp[c][1], ref[1]) << "node " << node->id << " column " << c;
      // Re-rooted at any node the likelihood is the same.
      double L = 0.0;
      // The model is reversible, so the frequencies can be applied at any node. At a tip this
      // product holds only if its left and right rows together give the observation.
      for (int k = 0; k < 2; ++k)
        L += freq[k] * node->likeLeft[c][k] * node->likeRight[c][k] * node->likeUp[c][k];
      EXPECT_NEAR(std::log(L), lnL, 1e-12) << "node " << node->id << " column " << c;
    }
  }
}

TEST_F(SiteLikeTest, BrokenLinksAndBadStateCountsAreReportedSilently) {
  TreeNode_* root = Build("(A:0.1,B:0.2,C:0.3);", {{"A", "G"}, {"B", "K"}, {"C", "R"}});
  GetSFreqs(seqs, siteFreqs, siteFreq, siteSplit);
  AddModelA(root, siteFreq, 1.0, nullptr);
  double out[2];
  testing::internal::CaptureStderr();
  // The state counts are tested while the links are still intact, so a broken link cannot be the
  // cause of the status.
  EXPECT_EQ(GetLike(root, siteSplit[0], 0, 3, nullptr, out), SITE_BAD_STATES);
  EXPECT_EQ(OutsideLikes(root, siteFreq[0], 0, 0, nullptr, false), SITE_BAD_STATES);
  root->left->up = root->right;  // B no longer points back at the start node
  int status = SITE_OK;
  EXPECT_TRUE(std::isnan(CalcLike(root, siteFreq[0], siteSplit[0], 0, 2, &status)));
  EXPECT_EQ(status, SITE_BROKEN_LINK);
  // Reset so that the second status must come from FillSiteTables and not from the call before it.
  status = SITE_OK;
  FillSiteTables(root, siteFreq[0], siteSplit[0], 0, 2, &status);
  EXPECT_EQ(status, SITE_BROKEN_LINK);
  // The calculation only returns statuses; the text is fetched separately through
  // SiteStatusMessage.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_STREQ(SiteStatusMessage(SITE_BROKEN_LINK), "Error in tree connectivity, likelihood calcs.\n");
}

TEST_F(SiteLikeTest, PrintLikesWritesOnlyTheHeaderBelowLoudnessTwo) {
  TreeNode_* root = Build("(A:0.1,B:0.2,C:0.3);", {{"A", "G"}, {"B", "K"}, {"C", "R"}});
  GetSFreqs(seqs, siteFreqs, siteFreq, siteSplit);
  AddModelA(root, siteFreq, 1.0, nullptr);
  std::string header = "20 residues split into 2 states at site 0.\nResidues:\n";
  // Six spaces, the letter and one space make eight characters, the width of a "%7.5f " field such
  // as "0.25000 ", so letters, frequencies and states line up.
  for (char letter : std::string(AA_List)) header += std::string(6, ' ') + letter + ' ';
  header += "\nFrequencies:\n";
  for (int r = 0; r < NUMRES; ++r) {
    char field[16];
    std::snprintf(field, sizeof field, "%7.5f ", siteFreqs[0][r]);
    header += field;
  }
  header += "\nSplit categories:\n";
  for (int r = 0; r < NUMRES; ++r) header += std::string(6, ' ') + std::to_string(siteSplit[0][r]) + ' ';
  header += "\n";
  loudness = 1;
  testutil::CaptureFile out;
  PrintLikes(out.get(), root, siteFreqs[0], siteSplit[0], 2, 0, nullptr);
  EXPECT_EQ(out.text(), header);
  loudness = 2;
  testutil::CaptureFile loud;
  testing::internal::CaptureStderr();
  CalcLike(root, siteFreq[0], siteSplit[0], 0, 2);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("GetLike visiting node"), std::string::npos);
  PrintLikes(loud.get(), root, siteFreqs[0], siteSplit[0], 2, 0, nullptr);
  std::string text = loud.text();
  // At loudness 2 the same header comes first and the node tables follow, so only the beginning is
  // compared.
  EXPECT_EQ(text.compare(0, header.size(), header), 0);
  EXPECT_NE(text.find("\nModel: 0: "), std::string::npos);
  EXPECT_NE(text.find("likelhood from up"), std::string::npos);
}

}  // namespace
