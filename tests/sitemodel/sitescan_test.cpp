// The alternative single-column tools: the scans, the second fitting stage,
// and the likelihood with the outside pass.
#include "sitemodel/sitescan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "base/limits.h"
#include "base/alphabet.h"
#include "base/noise.h"
#include "alignment/alignstate.h"
#include "sitemodel/site_fixture.h"
#include "sitemodel/sitefit.h"
#include "sitemodel/sitelike.h"
#include "sitemodel/sitemodel.h"
#include "sitemodel/likechange.h"

namespace {

// Internal start node, internal nodes at several depths, tips at several
// depths, and a column with missing data.
const char* const kTree = "((A:0.1,B:0.2):0.05,(C:0.3,(D:0.15,E:0.25):0.12):0.1,F:0.4);";
const std::map<std::string, std::string> kRows = {
    {"A", "GAGKK"}, {"B", "GLA.K"}, {"C", "KAGKR"}, {"D", "KLAGK"}, {"E", "GAAGR"}, {"F", "KLG-K"}};

// The numbers of every line of a scan file.
std::vector<std::vector<double>> ScanLines(const std::filesystem::path& file) {
  std::istringstream text(testutil::read_file(file));
  std::vector<std::vector<double>> lines;
  for (std::string line; std::getline(text, line);) {
    // strtod, unlike a stream, reads the "-inf" of a likelihood of 0.
    std::vector<double> values;
    const char* at = line.c_str();
    for (char* end = nullptr;; at = end) {
      double v = std::strtod(at, &end);
      if (end == at) break;
      values.push_back(v);
    }
    lines.push_back(values);
  }
  return lines;
}

// A value as "%lf" writes it, read back.
double AsWritten(double x) {
  char text[64];
  std::snprintf(text, sizeof text, "%lf", x);
  return std::atof(text);
}

class SiteScanTest : public SiteTest {
 protected:
  // Runs stage with both streams captured; returns its standard output.
  static std::string Quiet(const std::function<void()>& stage) {
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    stage();
    std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    return out;
  }
  void SetUp() override {
    SiteTest::SetUp();
    inside = std::make_unique<InFolder>(dir.path());
  }
  void TearDown() override {
    inside.reset();
    SiteTest::TearDown();
  }

  // The tree of kTree with every sequence marked as in the tree.
  TreeNode_* Tree() {
    TreeNode_* root = Build(kTree, kRows);
    for (int i = 0; i < NumSeqs; ++i) SeqsInTree[i] = 1;
    return root;
  }

  // The tree of kTree with its model at rate 1.0 and the observed pairs.
  TreeNode_* Model() {
    TreeNode_* root = Tree();
    GetSFreqs(seqs, siteFreqs, siteFreq, siteSplit);
    AddModelA(root, siteFreq, 1.0, nullptr);
    return root;
  }

  double LnL(TreeNode_* root, int c, const double* freq, double rate) {
    SiteModelA(root, c, freq, rate, nullptr);
    return CalcLike(root, freq, siteSplit[c], c, 2);
  }

  testutil::ScratchDir dir;
  std::unique_ptr<InFolder> inside;
};

// --- The outside pass, against a sum over every assignment of states ---

// Joint probability of the column's observations and one assignment of
// states to the nodes (index in nodes), rooted at the start node: the start
// node's frequency times, for every other node X, siteP of X from the state
// of X.up to the state of X, times the observation indicator of every tip.
double Joint(const std::vector<TreeNode_*>& nodes, const std::vector<int>& state,
             const double* freq, const int* split, int c) {
  auto index = [&](const TreeNode_* node) {
    for (size_t k = 0; k < nodes.size(); ++k)
      if (nodes[k] == node) return static_cast<int>(k);
    return -1;
  };
  double p = freq[state[0]];
  for (size_t k = 1; k < nodes.size(); ++k) {
    TreeNode_* x = nodes[k];
    p *= x->siteP[c][state[index(x->up)]][state[k]];
    if (x->seq) p *= refsite::observation(x, split, c)[state[k]];
  }
  if (nodes[0]->seq) p *= refsite::observation(nodes[0], split, c)[state[0]];
  return p;
}

TEST_F(SiteScanTest, OutsideTimesInsideGivesTheSumOverAllStateAssignments) {
  TreeNode_* root = Model();
  std::vector<TreeNode_*> nodes;
  collect_nodes(root, nullptr, &nodes);  // the start node first
  ASSERT_EQ(nodes[0], root);
  const size_t count = nodes.size();
  for (int c = 0; c < NumSites; ++c) {
    SCOPED_TRACE(testing::Message() << "column " << c);
    const double freq[2] = {0.35, 0.65};
    SiteModelA(root, c, freq, 1.3 + 0.2 * c, nullptr);
    double L = CalcLike2(root, freq, siteSplit[c], c, 2);
    // Brute force: the likelihood and, for every node and state, the joint
    // probability of the data and that state at the node.
    double total = 0.0;
    std::vector<std::vector<double>> marginal(count, std::vector<double>(2, 0.0));
    for (unsigned bits = 0; bits < (1u << count); ++bits) {
      std::vector<int> state(count);
      for (size_t k = 0; k < count; ++k) state[k] = (bits >> k) & 1;
      double p = Joint(nodes, state, freq, siteSplit[c], c);
      total += p;
      for (size_t k = 0; k < count; ++k) marginal[k][state[k]] += p;
    }
    EXPECT_NEAR(L, total, 1e-15 + 1e-12 * total);
    for (size_t k = 0; k < count; ++k) {
      TreeNode_* x = nodes[k];
      for (int i = 0; i < 2; ++i) {
        // Inside: the observation at a tip, else the sides away from the
        // start node; outside: the side toward it (nothing at the start node).
        double in = x->seq ? x->likeLeft[c][i]
                    : x == root ? x->likeLeft[c][i] * x->likeRight[c][i] * x->likeUp[c][i]
                                : x->likeLeft[c][i] * x->likeRight[c][i];
        double out = x == root ? 1.0 : x->likeUp[c][i];
        EXPECT_NEAR(freq[i] * out * in, marginal[k][i], 1e-15 + 1e-12 * total)
            << "node " << x->id << " state " << i;
      }
    }
  }
}

TEST_F(SiteScanTest, BranchChangeReadsTheRowsTheOutsidePassLeaves) {
  TreeNode_* root = Model();
  double* pairs[5];
  double pairRows[5][2];
  for (int c = 0; c < NumSites; ++c) {
    pairRows[c][0] = 0.4;
    pairRows[c][1] = 0.6;
    pairs[c] = pairRows[c];
    SiteModelA(root, c, pairs[c], 0.9, nullptr);
  }
  std::vector<double> likes;
  for (int c = 0; c < NumSites; ++c) likes.push_back(CalcLike2(root, pairs[c], siteSplit[c], c, 2));
  CalcLikeChange(root, nullptr, pairs, 2);
  std::vector<TreeNode_*> nodes;
  collect_nodes(root, nullptr, &nodes);
  for (TreeNode_* node : nodes)
    for (int c = 0; c < NumSites; ++c)
      EXPECT_NEAR(std::exp(node->lnLChange[c]) + std::exp(node->lnLNoChange[c]), likes[c],
                  1e-12 * likes[c])
          << "node " << node->id << " column " << c;
}

TEST_F(SiteScanTest, PostTraverseTracesEveryVisitOnlyAboveLoudnessOne) {
  TreeNode_* root = Model();
  std::vector<TreeNode_*> nodes;
  collect_nodes(root, nullptr, &nodes);
  const double freq[2] = {0.5, 0.5};
  for (int level : {0, 1, 2}) {
    loudness = level;
    testing::internal::CaptureStderr();
    CalcLike2(root, freq, siteSplit[0], 0, 2);
    std::string err = testing::internal::GetCapturedStderr();
    size_t visits = 0;
    for (size_t at = err.find("PostTraverse visiting node"); at != std::string::npos;
         at = err.find("PostTraverse visiting node", at + 1))
      ++visits;
    EXPECT_EQ(visits, level > 1 ? nodes.size() : 0u) << "loudness " << level;
    if (level > 1) {
      char first[128];
      std::snprintf(first, sizeof first, "PostTraverse visiting node %d\n2 states, priors: %lf %lf\n",
                    root->id, freq[0], freq[1]);
      EXPECT_NE(err.find(first), std::string::npos);
    }
  }
}

// --- Grid scans ---

TEST_F(SiteScanTest, ScanRatesTriesTwoHundredRatesFromATenthOfTheStart) {
  TreeNode_* root = Model();
  const int c = 0;
  const struct {
    double factor;
  } cases[] = {{1.0}, {1.05}, {0.97}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.factor);
    double freq[2] = {0.45, 0.55};
    double rate = 2.0;
    testing::internal::CaptureStderr();
    double best = ScanRates(root, siteSplit, c, freq, &rate, tc.factor);
    std::string err = testing::internal::GetCapturedStderr();
    auto lines = ScanLines("test.out");
    ASSERT_EQ(lines.size(), 200u);
    double expectedRate = 0.2;
    double bestSeen = -10000.0;
    double bestRate = 2.0;
    for (const auto& line : lines) {
      ASSERT_EQ(line.size(), 2u);
      EXPECT_EQ(line[0], AsWritten(expectedRate));
      EXPECT_EQ(line[1], AsWritten(LnL(root, c, freq, expectedRate)));
      double L = LnL(root, c, freq, expectedRate);
      if (L > bestSeen) {
        bestSeen = L;
        bestRate = expectedRate;
      }
      expectedRate *= tc.factor;
    }
    EXPECT_EQ(best, bestSeen);
    EXPECT_EQ(rate, bestRate);
    if (tc.factor == 1.0) {
      EXPECT_EQ(rate, 0.2);  // the same rate 200 times: the first is kept
    }
    char summary[128];
    std::snprintf(summary, sizeof summary, "bestrate = %lf (L= %lf).\n", bestRate, bestSeen);
    EXPECT_EQ(err, summary);
    EXPECT_EQ(freq[0], 0.45);
  }
}

TEST_F(SiteScanTest, ScanFreqsTriesZeroButNeverOne) {
  TreeNode_* root = Model();
  const int c = 2;
  double freq[2] = {0.5, 0.5};
  double rate = 1.4;
  testing::internal::CaptureStderr();
  double best = ScanFreqs(root, siteSplit, c, freq, &rate);
  testing::internal::GetCapturedStderr();
  auto lines = ScanLines("test_pi.out");
  ASSERT_EQ(lines.size(), 100u);
  EXPECT_EQ(lines.front()[0], 0.0);
  EXPECT_EQ(lines.back()[0], 0.99);
  double x = 0.0;
  double bestSeen = -10000.0;
  double bestX = -1.0;
  for (const auto& line : lines) {
    EXPECT_LT(line[0], 1.0);
    const double trialFreq[2] = {x, 1 - x};
    double L = LnL(root, c, trialFreq, rate);
    EXPECT_EQ(line[1], AsWritten(L));
    if (L > bestSeen) {
      bestSeen = L;
      bestX = x;
    }
    x = x + 0.01;
  }
  EXPECT_EQ(best, bestSeen);
  EXPECT_EQ(freq[0], bestX);
  EXPECT_EQ(freq[1], 1 - bestX);
  EXPECT_EQ(rate, 1.4);
}

TEST_F(SiteScanTest, GridScansWithNoTrialAboveTheFloorKeepTheirStartingValues) {
  TreeNode_* root = Model();
  const int c = 0;  // both states at the tips
  testing::internal::CaptureStderr();
  // A frequency pair (0, 0) gives every trial a likelihood of 0.
  double zero[2] = {0.0, 0.0};
  double rate = 2.0;
  EXPECT_EQ(ScanRates(root, siteSplit, c, zero, &rate, 1.1), -10000.0);
  EXPECT_EQ(rate, 2.0);
  // At rate 0 no state changes, so no frequency explains both states.
  double freq[2] = {0.3, 0.6};
  double still = 0.0;
  EXPECT_EQ(ScanFreqs(root, siteSplit, c, freq, &still), -10000.0);
  EXPECT_EQ(freq[0], 0.3);
  EXPECT_EQ(freq[1], 0.6);
  testing::internal::GetCapturedStderr();
}

// --- The random search ---

TEST_F(SiteScanTest, RanRateFreqsRepeatsForAFixedSeed) {
  TreeNode_* root = Model();
  const int c = 1;
  auto search = [&](unsigned seed, double* freq, double* rate) {
    srandom(seed);
    testing::internal::CaptureStderr();
    double best = RanRateFreqs(root, siteSplit, c, freq, rate, 2.0);
    testing::internal::GetCapturedStderr();
    return best;
  };
  double freq1[2] = {0.4, 0.6}, rate1 = 1.0;
  double best1 = search(99, freq1, &rate1);
  std::string file1 = testutil::read_file("test_ran.out");
  double freq2[2] = {0.4, 0.6}, rate2 = 1.0;
  double best2 = search(99, freq2, &rate2);
  EXPECT_EQ(testutil::read_file("test_ran.out"), file1);
  EXPECT_EQ(best1, best2);
  EXPECT_EQ(rate1, rate2);
  EXPECT_EQ(freq1[0], freq2[0]);

  // The first trial perturbs the starting point with two draws.
  srandom(99);
  double u = random() / 2147483647.0;
  double v = random() / 2147483647.0;
  auto lines = ScanLines("test_ran.out");
  ASSERT_EQ(lines.size(), 100u);
  EXPECT_EQ(lines[0][0], AsWritten(0.4 * (1 + (u - 0.5) / 8.0)));
  EXPECT_EQ(lines[0][1], AsWritten(1.0 * (1 + (v - 0.5) / 2.0)));
  // The result is the best line of the file.
  size_t bestLine = 0;
  for (size_t k = 1; k < lines.size(); ++k)
    if (lines[k][2] > lines[bestLine][2]) bestLine = k;
  EXPECT_EQ(AsWritten(freq1[0]), lines[bestLine][0]);
  EXPECT_EQ(AsWritten(rate1), lines[bestLine][1]);
  EXPECT_EQ(AsWritten(best1), lines[bestLine][2]);
  EXPECT_EQ(freq1[1], 1 - freq1[0]);
}

TEST_F(SiteScanTest, RanRateFreqsHoldsTheFrequencyButNotTheRate) {
  TreeNode_* root = Model();
  // A small spread throws most perturbations far beyond the bounds.
  srandom(5);
  double freq[2] = {0.5, 0.5};
  double rate = 1.0;
  testing::internal::CaptureStderr();
  RanRateFreqs(root, siteSplit, 1, freq, &rate, 0.01);
  bool negativeRate = false;
  for (const auto& line : ScanLines("test_ran.out")) {
    EXPECT_GT(line[0], 0.0);
    EXPECT_LE(line[0], 0.99999);
    negativeRate = negativeRate || line[1] < 0;
  }
  EXPECT_TRUE(negativeRate);
  // From rate 0 every trial keeps rate 0, where no frequency explains both
  // states of column 0: the search stays at its start and the perturbed
  // frequencies meet both bounds.
  rate = 0.0;
  freq[0] = freq[1] = 0.5;
  EXPECT_EQ(RanRateFreqs(root, siteSplit, 0, freq, &rate, 0.01), -10000.0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(freq[0], 0.5);
  bool high = false, low = false;
  for (const auto& line : ScanLines("test_ran.out")) {
    EXPECT_TRUE(line[0] == 0.99999 || line[0] == 0.00001 || (line[0] > 0 && line[0] < 0.99999));
    high = high || line[0] == 0.99999;
    low = low || line[0] == 0.00001;
  }
  EXPECT_TRUE(high);
  EXPECT_TRUE(low);
}

// --- The exploratory analysis and its failures ---

TEST_F(SiteScanTest, SimpleModelSplitsByAlternationAndEndsWithTheRandomSearch) {
  TreeNode_* root = Tree();
  srandom(17);
  double rate = 1.0;
  testing::internal::CaptureStderr();
  double best = SimpleModel(root, siteFreqs, seqs, siteSplit, 1, siteFreq, &rate, 1.1);
  std::string err = testing::internal::GetCapturedStderr();
  // Columns 1 (A, L) and 2 (G, A): the fixture put both residues of each in
  // state 1; the alternation in AA_List order gives the second one state 2.
  EXPECT_EQ(siteSplit[1][frombase('A')], 1);
  EXPECT_EQ(siteSplit[1][frombase('L')], 2);
  EXPECT_EQ(siteSplit[2][frombase('G')], 1);
  EXPECT_EQ(siteSplit[2][frombase('A')], 2);
  EXPECT_EQ(ScanLines("test.out").size(), 200u);
  EXPECT_EQ(ScanLines("test_pi.out").size(), 100u);
  auto lines = ScanLines("test_ran.out");
  ASSERT_EQ(lines.size(), 100u);
  size_t bestLine = 0;
  for (size_t k = 1; k < lines.size(); ++k)
    if (lines[k][2] > lines[bestLine][2]) bestLine = k;
  EXPECT_EQ(AsWritten(best), lines[bestLine][2]);
  EXPECT_EQ(AsWritten(rate), lines[bestLine][1]);
  EXPECT_EQ(AsWritten(siteFreq[1][0]), lines[bestLine][0]);
  // The reports of the column and of each scan, in order.
  size_t header = err.find("20 residues split into 2 states at site 1.\n");
  size_t start = err.find("Site 1 rate 1.000000 likelihood: ");
  size_t rates = err.find("bestrate = ");
  size_t freqs = err.find("bestfreq = ");
  size_t random = err.find("bestrate = ", rates + 1);
  EXPECT_LT(header, start);
  EXPECT_LT(start, rates);
  EXPECT_LT(rates, freqs);
  EXPECT_NE(random, std::string::npos);
}

TEST_F(SiteScanTest, ScanFilesThatCannotBeCreatedStopTheRun) {
  TreeNode_* root = Model();
  const struct {
    const char* file;
    void (*scan)(TreeNode_*, int**);
  } cases[] = {
      {"test.out",
       [](TreeNode_* r, int** s) {
         double freq[2] = {0.5, 0.5}, rate = 1.0;
         ScanRates(r, s, 0, freq, &rate, 1.1);
       }},
      {"test_pi.out",
       [](TreeNode_* r, int** s) {
         double freq[2] = {0.5, 0.5}, rate = 1.0;
         ScanFreqs(r, s, 0, freq, &rate);
       }},
      {"test_ran.out",
       [](TreeNode_* r, int** s) {
         double freq[2] = {0.5, 0.5}, rate = 1.0;
         RanRateFreqs(r, s, 0, freq, &rate, 1.1);
       }},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.file);
    std::filesystem::create_directory(tc.file);  // a folder in the way
    EXPECT_EXIT(tc.scan(root, siteSplit), testing::ExitedWithCode(1),
                std::string("^kovscan: ") + tc.file + ": cannot create the file: ");
  }
  double freq[2] = {0.5, 0.5}, rate = 1.0;
  EXPECT_EXIT(ScanFreqs(root, siteSplit, NumSites, freq, &rate), testing::ExitedWithCode(1),
              "kovscan: column 5 is not a column of the alignment \\(0 to 4\\)");
}

// --- The second fitting stage ---

TEST_F(SiteScanTest, SimpleModel3RefitsOnlyColumnsAboveTheMeanEarlierRate) {
  TreeNode_* root = Build(kTree, kRows);
  double startRate = 1.0;
  // Reference: the first fitting stage, from the same start.
  Quiet([&] {
    SimpleModel2(root, useMask, siteFreqs, seqs, siteSplit, 0, siteFreq, &startRate, siteLnL,
                 siteRate);
  });
  std::vector<double> fittedLnL(siteLnL, siteLnL + NumSites);
  std::vector<double> fittedRate(siteRate, siteRate + NumSites);
  std::vector<double> fittedFreq;
  for (int c = 0; c < NumSites; ++c) fittedFreq.push_back(siteFreq[c][0]);

  // Earlier fits: mean rate of the columns with a log likelihood is
  // (0.5 + 3.0 + 1.0 + 4.0) / 4 = 2.125.
  const struct {
    double lnL, rate;
    bool refit;
    const char* why;
  } columns[] = {
      {-3.0, 0.5, false, "below the mean"},
      {-4.0, 3.0, true, "above the mean"},
      {0.0, 9.0, false, "no earlier fit"},
      {-2.0, 1.0, false, "the starting rate"},
      {-5.0, 4.0, true, "above the mean"},
  };
  for (int c = 0; c < NumSites; ++c) {
    siteLnL[c] = columns[c].lnL;
    siteRate[c] = columns[c].rate;
  }
  double** observed = dmat(MAXSITES, 1);
  GetSFreqs(seqs, siteFreqs, observed, siteSplit);
  std::string out = Quiet([&] {
    SimpleModel3(root, useMask, siteFreqs, seqs, siteSplit, 0, siteFreq, &startRate, siteLnL,
                 siteRate);
  });
  for (int c = 0; c < NumSites; ++c) {
    SCOPED_TRACE(testing::Message() << "column " << c << ": " << columns[c].why);
    char line[128];
    if (columns[c].refit) {
      EXPECT_EQ(siteLnL[c], fittedLnL[c]);
      EXPECT_EQ(siteRate[c], fittedRate[c]);
      EXPECT_EQ(siteFreq[c][0], fittedFreq[c]);
      std::snprintf(line, sizeof line, "site %d rate %f freq %f likelihood: %11f\n", c,
                    fittedRate[c], fittedFreq[c], fittedLnL[c]);
    } else {
      EXPECT_EQ(siteLnL[c], 0.0);
      EXPECT_EQ(siteRate[c], startRate);
      double rounded = observed[c][0] > 0.5 ? 1.0 : 0.0;
      EXPECT_EQ(siteFreq[c][0], rounded);
      EXPECT_EQ(siteFreq[c][1], 1 - rounded);
      std::snprintf(line, sizeof line, "site %d rate %f freq %f likelihood: %11f\n", c, startRate,
                    rounded, 0.0);
    }
    EXPECT_NE(out.find(line), std::string::npos) << out;
  }
  freedmat(observed, MAXSITES, 1);
}

TEST_F(SiteScanTest, SimpleModel3WithNoEarlierFitFitsNothing) {
  TreeNode_* root = Build(kTree, kRows);
  double startRate = 0.8;
  for (int c = 0; c < NumSites; ++c) {
    siteLnL[c] = 0.0;
    siteRate[c] = 2.0 + c;
  }
  std::string out = Quiet([&] {
    SimpleModel3(root, useMask, siteFreqs, seqs, siteSplit, 0, siteFreq, &startRate, siteLnL,
                 siteRate);
  });
  for (int c = 0; c < NumSites; ++c) {
    EXPECT_EQ(siteLnL[c], 0.0);
    EXPECT_EQ(siteRate[c], 0.8);
    EXPECT_TRUE(siteFreq[c][0] == 0.0 || siteFreq[c][0] == 1.0);
    EXPECT_EQ(siteFreq[c][1], 1 - siteFreq[c][0]);
  }
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), NumSites);
}

}  // namespace
