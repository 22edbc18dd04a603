// The single-column stage on the bundled example: branch changes, and the
// result file read back by a later run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "support/example_run.h"
#include "sitemodel/site_fixture.h"
#include "sitemodel/siteresults.h"
#include "support/testutil.h"
#include "sitemodel/likechange.h"

namespace {

// SetUp loads the example and fits it anew for each test, so a test may overwrite the run's arrays
// without harming the next one.
class ExampleTest : public testing::Test {
 protected:
  void SetUp() override {
    loudness = 0;
    run = std::make_unique<ExampleRun>();
    // Loading gets a capture of its own, which must be closed before the next one starts, since
    // stderr can have only one capture at a time.
    testing::internal::CaptureStderr();
    bool loaded = run->Load(KOVSCAN_EXAMPLES);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(loaded) << "the example is missing from " << KOVSCAN_EXAMPLES;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    run->Fit(1.0);
    stdoutLines = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
  }
  void TearDown() override { run.reset(); }

  int Fitted() const {
    int fitted = 0;
    // A log-likelihood of exactly 0.0 marks a column that was not fitted.
    for (int c = 0; c < NumSites; ++c) fitted += run->useMask[c] > 0 && run->siteLnL[c] != 0.0;
    return fitted;
  }

  std::unique_ptr<ExampleRun> run;
  std::string stdoutLines;
};

TEST_F(ExampleTest, BranchChangesAddUpToTheColumnLikelihoodEverywhere) {
  CalcLikeChange(run->root, nullptr, run->siteFreq, 2);
  std::vector<TreeNode_*> nodes;
  collect_nodes(run->root, nullptr, &nodes);
  // An unrooted tree with n tips and three links at each inner node has n - 2 inner nodes, so 2n -
  // 2 in all: 10 for six tips.
  ASSERT_EQ(static_cast<int>(nodes.size()), 2 * NumSeqs - 2);
  ASSERT_GT(Fitted(), 10);
  for (int c = 0; c < NumSites; ++c) {
    if (run->useMask[c] <= 0 || run->siteLnL[c] == 0.0) continue;
    for (TreeNode_* node : nodes) {
      double a = node->lnLChange[c], b = node->lnLNoChange[c];
      double high = std::max(a, b);
      // Adds the two likelihoods in log space, since exp of a large negative value would give 0.
      // For -800 and -802 this is -800 + log1p(exp(-2)), about -799.873.
      double total = high + std::log1p(std::exp(std::min(a, b) - high));
      EXPECT_NEAR(total, run->siteLnL[c], 1e-12 * std::fabs(run->siteLnL[c]))
          << "node " << node->id << " column " << c;
    }
  }
}

TEST_F(ExampleTest, ALaterRunReadsBackTheFitsAsWritten) {
  testutil::ScratchDir dir;
  InFolder in(dir.path());
  printsitecorr(run->siteSplit, run->siteRate, run->siteFreq, run->siteLnL, 0, NumSites,
                run->useMask);
  // What the file holds: each value printed with six decimals.
  auto rounded = [](double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", v);
    return std::strtod(text, nullptr);
  };
  std::vector<double> rate(NumSites), freq(NumSites), lnL(NumSites);
  for (int c = 0; c < NumSites; ++c) {
    rate[c] = rounded(run->siteRate[c]);
    freq[c] = rounded(run->siteFreq[c][0]);
    lnL[c] = rounded(run->siteLnL[c]);
    // Overwrites what the fit left, so that a value can match below only if ReadSiteLikes has put
    // it back.
    run->siteRate[c] = run->siteLnL[c] = run->siteFreq[c][0] = run->siteFreq[c][1] = -1.0;
  }
  testing::internal::CaptureStderr();
  ReadSiteLikes(run->useMask, run->siteFreq, run->siteLnL, run->siteRate, run->siteSplit, NumSites);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Reading Site Likes " + std::to_string(NumSites) + ".\n");
  int read = 0;
  for (int c = 0; c < NumSites; ++c) {
    if (run->useMask[c] <= 0) continue;
    ++read;
    EXPECT_EQ(run->siteRate[c], rate[c]) << c;
    EXPECT_EQ(run->siteFreq[c][0], freq[c]) << c;
    // The second frequency is expected as 1 minus the rounded first, bit for bit, not as a value
    // rounded by itself.
    EXPECT_EQ(run->siteFreq[c][1], 1 - freq[c]) << c;
    EXPECT_EQ(run->siteLnL[c], lnL[c]) << c;
  }
  EXPECT_GT(read, 10);
}

TEST_F(ExampleTest, AFileFromAnotherPropertyVectorStopsTheRun) {
  testutil::ScratchDir dir;
  InFolder in(dir.path());
  printsitecorr(run->siteSplit, run->siteRate, run->siteFreq, run->siteLnL, 0, NumSites,
                run->useMask);
  // The reversed property keeps the same columns but swaps their states.
  for (int r = 0; r < NUMRES; ++r) run->splitDef[r] = -run->splitDef[r];
  std::vector<int> before(run->useMask, run->useMask + NumSites + 1);
  // GetMask2 gets the address of the pointer, so the array it held is remembered here and freed
  // after the call.
  int* old = run->useMask;
  testing::internal::CaptureStderr();
  GetMask2(&run->useMask, run->splitDef, run->seqs);
  testing::internal::GetCapturedStderr();
  freeivec(old);
  // With the same columns in the mask, the mismatch can come only from the swapped states that
  // GetSplit2 puts into siteSplit.
  ASSERT_EQ(std::vector<int>(run->useMask, run->useMask + NumSites + 1), before);
  GetSplit2(run->siteSplit, run->splitDef, run->seqs, run->useMask);
  EXPECT_EXIT(ReadSiteLikes(run->useMask, run->siteFreq, run->siteLnL, run->siteRate, run->siteSplit,
                            NumSites),
              testing::ExitedWithCode(1),
              "Mismatching first ressplit to read:(.|\n)*[0-9]+ errors while reading site "
              "likelihoods\\.  Program Terminated\\.\n$");
}

}  // namespace
