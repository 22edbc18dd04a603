/*
 * Pins down how a column's rate and state frequency are climbed, from the step rule up to fits of
 * whole columns. Increment is checked alone on a table of cases, then ClimbRateFreq runs on
 * made-up surfaces through a callback that logs each trial, so that the order of moves can be
 * compared. The later tests build small trees with the SiteTest fixture, hold MaxLikeA against the
 * same climb over a plain recursion, and run SimpleModel2 over all columns.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/noise.h"
#include "alignment/alignstate.h"
#include "sitemodel/site_fixture.h"
#include "sitemodel/sitefit.h"
#include "sitemodel/sitelike.h"
#include "sitemodel/sitemodel.h"

namespace {

TEST(Increment, StepRules) {
  const struct {
    const char* what;
    double value, step, lower, upper;
    int failures, reversed, improved;
    double newStep;
    int newReversed, newImproved;
  } cases[] = {
      {"improvement keeps the step", 1.0, 0.2, 1e-06, 10.0, 0, 0, 1, 0.2, 0, 1},
      {"failure after an improvement quarters", 1.0, 0.2, 1e-06, 10.0, 1, 0, 1, 0.05, 0, 0},
      {"failure after a reversal quarters", 1.0, -0.2, 1e-06, 10.0, 1, 1, 0, -0.05, 0, 0},
      {"failure after a quartering reverses", 1.0, 0.05, 1e-06, 10.0, 2, 0, 0, -0.05, 1, 0},
      {"on the upper bound pointing up", 10.0, 0.5, 1e-06, 10.0, 0, 0, 1, 0.0, 0, 1},
      {"beyond the lower bound pointing down", 5e-07, -0.1, 1e-06, 10.0, 0, 0, 1, 0.0, 0, 1},
      {"on the lower bound pointing up", 1e-06, 0.1, 1e-06, 10.0, 0, 0, 1, 0.1, 0, 1},
      {"shrunk to fit below the upper bound", 9.5, 1.9, 1e-06, 10.0, 0, 0, 1,
       0.48295450738251006, 0, 0},
      // The shrink gives up at a tenth of the lower bound: the trial may then
      // lie beyond the bound by less than that.
      {"shrink gives up", 1.01e-06, -1e-06, 1e-06, 10.0, 0, 0, 1, -1e-06 * std::pow(0.9, 22), 0, 0},
  };
  // In the case shrunk to fit, 1.9 loses a tenth of itself until 9.5 plus the step is within 10:
  // after 13 cuts it is 0.48295, where 12 would leave 0.537. The improved flag is cleared as well.
  for (const auto& tc : cases) {
    double step = tc.step;
    int reversed = tc.reversed, improved = tc.improved;
    Increment(tc.value, &step, tc.lower, tc.upper, tc.failures, &reversed, &improved);
    EXPECT_DOUBLE_EQ(step, tc.newStep) << tc.what;
    EXPECT_EQ(reversed, tc.newReversed) << tc.what;
    EXPECT_EQ(improved, tc.newImproved) << tc.what;
  }
  // Repeats the last case to check where the trial lands. The 22nd power of 0.9, 0.0985, is the
  // first below a tenth, so the trial is at about 9.115e-07, under the bound of 1e-06 by less than
  // 1e-07.
  double step = -1e-06;
  int reversed = 0, improved = 1;
  Increment(1.01e-06, &step, 1e-06, 10.0, 0, &reversed, &improved);
  EXPECT_LE(std::fabs(step), 1e-07);
  EXPECT_LT(1.01e-06 + step, 1e-06);
  EXPECT_GT(1.01e-06 + step, 1e-06 - 1e-07);
}

// Records every trial point the climb asks for and answers from a surface.
struct Recorder {
  double (*surface)(double rate, double freq, int call);
  std::vector<double> rates, freqs;
  // The climb knows the recorder only as an untyped context pointer. The trial is stored before
  // the surface is asked, so call is 1 for the first one.
  static double eval(void* context, double rate, double* freq) {
    Recorder* r = static_cast<Recorder*>(context);
    r->rates.push_back(rate);
    r->freqs.push_back(freq[0]);
    EXPECT_EQ(freq[1], 1 - freq[0]) << "trial " << r->rates.size();
    return r->surface(rate, freq[0], static_cast<int>(r->rates.size()));
  }
};

// Peaks at -5 for rate 2 and frequency 0.3. The call number is ignored, so tests can work out the
// value of a recorded trial again by passing 0.
double bowl(double rate, double freq, int) {
  return -(rate - 2.0) * (rate - 2.0) - 100.0 * (freq - 0.3) * (freq - 0.3) - 5.0;
}

TEST(Climb, FirstMoveIsUpwardByAFifthOfTheStartingRate) {
  Recorder r{bowl, {}, {}};
  double rate = 1.0;
  double freq[2] = {0.5, 0.5};
  ClimbRateFreq(Recorder::eval, &r, &rate, freq);
  ASSERT_GE(r.rates.size(), 3u);
  // The start scores -10 and rate 1.2 scores -9.64, an improvement, so the step of 0.2 is taken
  // again.
  EXPECT_EQ(r.rates[0], 1.0);
  EXPECT_EQ(r.rates[1], 1.0 + 1.0 / 5.0);
  EXPECT_EQ(r.rates[2], 1.0 + 1.0 / 5.0 + 1.0 / 5.0);  // improved: same step again
  EXPECT_EQ(r.freqs[1], 0.5);
}

TEST(Climb, FirstMoveNearTheUpperRateBoundIsShortened) {
  Recorder r{bowl, {}, {}};
  double rate = 9.5;
  double freq[2] = {0.3, 0.7};
  ClimbRateFreq(Recorder::eval, &r, &rate, freq);
  EXPECT_DOUBLE_EQ(r.rates[1], 9.5 + 0.48295450738251006);
}

TEST(Climb, EveryNewPhaseReevaluatesTheBestPointThenStepsDownward) {
  Recorder r{bowl, {}, {}};
  double rate = 1.0;
  double freq[2] = {0.2, 0.8};
  ClimbRateFreq(Recorder::eval, &r, &rate, freq);
  // A trial at the best point found so far starts a new phase; the move
  // after it is the new phase's first step.
  int freqPhases = 0, ratePhases = 0;
  double best = bowl(r.rates[0], r.freqs[0], 0);
  double bestRate = r.rates[0], bestFreq = r.freqs[0];
  // Replays the climb from its trials. Trial 0 is the start and is itself the best point, so the
  // search begins at 1, and it ends one short because t + 1 is read.
  for (size_t t = 1; t + 1 < r.rates.size(); ++t) {
    if (r.rates[t] == bestRate && r.freqs[t] == bestFreq) {
      if (r.freqs[t + 1] != bestFreq) {
        EXPECT_EQ(r.freqs[t + 1], bestFreq - 0.004) << "trial " << t + 1;
        EXPECT_EQ(r.rates[t + 1], bestRate);
        ++freqPhases;
      } else {
        EXPECT_EQ(r.rates[t + 1], bestRate - bestRate / 5.0) << "trial " << t + 1;
        ++ratePhases;
      }
    }
    double L = bowl(r.rates[t], r.freqs[t], 0);
    // Updated after the check above, so a trial that has just become the best is not taken for a
    // return to it.
    if (L > best) best = L, bestRate = r.rates[t], bestFreq = r.freqs[t];
  }
  EXPECT_GE(freqPhases, 1);
  EXPECT_GE(ratePhases, 1);
}

TEST(Climb, ConvergesNearTheOptimumOfASmoothSurface) {
  Recorder r{bowl, {}, {}};
  double rate = 1.0;
  double freq[2] = {0.6, 0.4};
  double best = ClimbRateFreq(Recorder::eval, &r, &rate, freq);
  EXPECT_NEAR(rate, 2.0, 1e-2);
  EXPECT_NEAR(freq[0], 0.3, 1e-3);
  EXPECT_EQ(freq[1], 1 - freq[0]);
  EXPECT_NEAR(best, -5.0, 1e-5);
  EXPECT_EQ(best, bowl(rate, freq[0], 0));
}

TEST(Climb, LikelihoodOneStopsAfterTwoEvaluations) {
  Recorder r{[](double, double, int) { return 0.0; }, {}, {}};
  double rate = 1.0;
  double freq[2] = {0.5, 0.5};
  EXPECT_EQ(ClimbRateFreq(Recorder::eval, &r, &rate, freq), 0.0);
  EXPECT_EQ(r.rates.size(), 2u);
}

TEST(Climb, NoTrialAboveTheStartValueKeepsTheStartingPoint) {
  // None of the three values compares greater than -10000, the value the climb starts from; for
  // not-a-number every such comparison is false.
  for (double value : {-HUGE_VAL, std::nan(""), -20000.0}) {
    Recorder r{nullptr, {}, {}};
    // Static because a lambda that turns into a plain function pointer cannot capture a local.
    static double answer;
    answer = value;
    r.surface = [](double, double, int) { return answer; };
    double rate = 0.0;
    double freq[2] = {0.4, 0.6};
    EXPECT_EQ(ClimbRateFreq(Recorder::eval, &r, &rate, freq), -10000.0) << value;
    EXPECT_EQ(r.rates.size(), 1u) << value;
    EXPECT_EQ(rate, 0.0);
    EXPECT_EQ(freq[0], 0.4);
  }
}

TEST(Climb, TinyStartingRateEndsTheFirstRatePhaseAtOnce) {
  Recorder r{bowl, {}, {}};
  double rate = 4e-06;
  double freq[2] = {0.5, 0.5};
  ClimbRateFreq(Recorder::eval, &r, &rate, freq);
  ASSERT_GE(r.rates.size(), 3u);
  // The first step would be a fifth of 4e-06, or 8e-07, yet the second evaluation is the start
  // again and the third already moves the frequency, to 0.496.
  EXPECT_EQ(r.rates[1], 4e-06);
  EXPECT_EQ(r.freqs[1], 0.5);
  EXPECT_EQ(r.freqs[2], 0.5 - 0.004);
}

TEST(Climb, StopsAfterEightThousandCycles) {
  // Every trial improves a little, so phases keep ending with new values and
  // the climb never converges.
  Recorder r{[](double, double, int call) { return -9000.0 + 0.001 * call; }, {}, {}};
  double rate = 1.0;
  double freq[2] = {0.5, 0.5};
  testing::internal::CaptureStderr();
  double best = ClimbRateFreq(Recorder::eval, &r, &rate, freq);
  // The start and 8001 further trials make 8002 calls, and the last one answers -9000 + 8.002 =
  // -8991.998. As each trial beats the one before, the last point is also the best.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            " 8001 circles reached, stop with mostlike -8991.998000\n");
  EXPECT_EQ(r.rates.size(), 8002u);
  EXPECT_EQ(best, -9000.0 + 0.001 * 8002);
  EXPECT_EQ(rate, r.rates.back());
  EXPECT_EQ(freq[0], r.freqs.back());
  EXPECT_LT(rate, 10.0 + 1e-07);
  EXPECT_LT(freq[0], 0.9999999 + 1e-06);
}

using SiteFitTest = SiteTest;

// Column 0 reads GGKKGK from A to F and has three tips in each state; the other three columns hold
// one state only under Build's default stateOne.
const char* const kTree = "((A:0.1,B:0.2):0.05,(C:0.3,(D:0.15,E:0.25):0.12):0.1,F:0.4);";
const std::map<std::string, std::string> kRows = {
    {"A", "GAGK"}, {"B", "GLAK"}, {"C", "KAGR"}, {"D", "KLAK"}, {"E", "GAAR"}, {"F", "KLGK"}};

// MaxLikeA's evaluation, computed with the plain recursion.
struct RefSite {
  TreeNode_* root;
  const int* split;
  int column;
  static double eval(void* context, double rate, double* freq) {
    RefSite* s = static_cast<RefSite*>(context);
    // The branch matrices must be set for this rate and frequency first, as lnlike reads them from
    // the nodes.
    SiteModelA(s->root, s->column, freq, rate, nullptr);
    return refsite::lnlike(s->root, freq, s->split, s->column);
  }
};

TEST_F(SiteFitTest, MaxLikeAClimbsTheColumnLikelihood) {
  TreeNode_* root = Build(kTree, kRows);
  GetSFreqs(seqs, siteFreqs, siteFreq, siteSplit);
  AddModelA(root, siteFreq, 1.0, nullptr);
  for (int c = 0; c < NumSites; ++c) {
    // The reference climbs on copies and goes first, because MaxLikeA changes siteFreq[c] in
    // place. Both start alike, so the results must agree exactly.
    double refFreq[2] = {siteFreq[c][0], siteFreq[c][1]};
    double refRate = 1.0;
    RefSite ref{root, siteSplit[c], c};
    double expected = ClimbRateFreq(RefSite::eval, &ref, &refRate, refFreq);
    double rate = 1.0;
    double best = MaxLikeA(root, siteSplit[c], c, siteFreq[c], 2, &rate, siteRate);
    EXPECT_EQ(best, expected) << c;
    EXPECT_EQ(rate, refRate) << c;
    EXPECT_EQ(siteRate[c], refRate) << c;
    EXPECT_EQ(siteFreq[c][0], refFreq[0]) << c;
    EXPECT_EQ(siteFreq[c][1], 1 - siteFreq[c][0]) << c;
  }
}

TEST_F(SiteFitTest, StartingRateZeroReturnsTheStartValue) {
  TreeNode_* root = Build(kTree, kRows);
  GetSFreqs(seqs, siteFreqs, siteFreq, siteSplit);
  AddModelA(root, siteFreq, 0.0, nullptr);
  double start = siteFreq[0][0];
  double rate = 0.0;
  EXPECT_EQ(MaxLikeA(root, siteSplit[0], 0, siteFreq[0], 2, &rate, siteRate), -10000.0);
  EXPECT_EQ(rate, 0.0);
  EXPECT_EQ(siteRate[0], 0.0);
  EXPECT_EQ(siteFreq[0][0], start);
}

TEST_F(SiteFitTest, NearInvariantColumnsAreNotFittedWithInclusiveLimits) {
  // Four sequences: state-1 frequencies 0.75, 0.25 and 0.5.
  TreeNode_* root = Build("((A:0.1,B:0.2):0.3,(C:0.15,D:0.25):0.2);",
                          {{"A", "GGG"}, {"B", "GKG"}, {"C", "GKK"}, {"D", "KKK"}});
  ASSERT_EQ(NumSeqs, 4);
  double startRate = 1.0;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  SimpleModel2(root, useMask, siteFreqs, seqs, siteSplit, 0, siteFreq, &startRate, siteLnL,
               siteRate);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  char fitted[128];
  std::snprintf(fitted, sizeof fitted, "site 2 rate %f freq %f likelihood: %11f\n", siteRate[2],
                siteFreq[2][0], siteLnL[2]);
  EXPECT_EQ(out,
            "site 0 rate 1.000000 freq 1.000000 likelihood:    0.000000\n"
            "site 1 rate 1.000000 freq 0.000000 likelihood:    0.000000\n" +
                std::string(fitted));
  // Searching from position 0 makes this a test of how the text begins. For column 0 stderr shows
  // the observed 0.75, where stdout shows 1.
  EXPECT_EQ(err.rfind("\nSimple Model Calculations (Max: 3).\nSite 0 rate 1.000000 freq 0.750000 "
                      "likelihood: ",
                      0),
            0u);
  EXPECT_EQ(siteLnL[0], 0.0);
  EXPECT_EQ(siteLnL[1], 0.0);
  EXPECT_DOUBLE_EQ(siteFreq[0][1], 0.25);  // the observed state-2 frequency stays
  EXPECT_DOUBLE_EQ(siteFreq[1][1], 0.75);
  EXPECT_LT(siteLnL[2], 0.0);
  EXPECT_EQ(siteFreq[2][1], 1 - siteFreq[2][0]);
}

TEST_F(SiteFitTest, FittedColumnsLeaveTheModelAtTheirResult) {
  // Column 0 ends its climb on a failed trial, so its last matrices are not
  // those of its best point.
  TreeNode_* root = Build("((A:0.3,B:0.2):0.4,(C:0.1,D:0.5):0.6);",
                          {{"A", "GKG"}, {"B", "KKG"}, {"C", "GGK"}, {"D", "KGK"}});
  double startRate = 1.0;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  SimpleModel2(root, useMask, siteFreqs, seqs, siteSplit, 0, siteFreq, &startRate, siteLnL,
               siteRate);
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  int fitted = 0;
  for (int c = 0; c < NumSites; ++c) {
    if (siteLnL[c] == 0.0) continue;  // one state only: not fitted
    ++fitted;
    // The matrices are those of the fitted rate and frequency, not of the
    // climb's last trial, so evaluating them again gives the fitted value.
    EXPECT_EQ(CalcLike(root, siteFreq[c], siteSplit[c], c, 2), siteLnL[c]) << c;
  }
  // Each column splits two to two, so none is skipped above and the loop did check all three.
  EXPECT_EQ(fitted, 3);
}

TEST_F(SiteFitTest, LoudRunFitsOnlyTheTestColumn) {
  TreeNode_* root = Build(kTree, kRows);
  double startRate = 0.5;
  loudness = 1;
  // The rows have four columns: 2 is one of them, while -1, 4 and 999 lie outside, 4 just past the
  // last, and must leave stdout empty.
  for (int testSite : {2, -1, 4, 999}) {
    // Not-a-number equals nothing, so the checks on the columns left out pass only if SimpleModel2
    // writes their entries.
    for (int c = 0; c < NumSites; ++c) siteLnL[c] = siteRate[c] = std::nan("");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    SimpleModel2(root, useMask, siteFreqs, seqs, siteSplit, testSite, siteFreq, &startRate,
                 siteLnL, siteRate);
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Only performing analysis on the one test site!\n\n"), std::string::npos);
    if (testSite == 2) {
      EXPECT_EQ(out.rfind("site 2 rate ", 0), 0u);
      EXPECT_EQ(out.find('\n'), out.size() - 1);
      EXPECT_NE(err.find("20 residues split into 2 states at site 2.\n"), std::string::npos);
    } else {
      EXPECT_EQ(out, "") << testSite;
    }
    // The columns left out read as not fitted, ready for the pair scan.
    for (int c = 0; c < NumSites; ++c) {
      if (c == testSite) continue;
      EXPECT_EQ(siteRate[c], startRate) << c;
      EXPECT_EQ(siteLnL[c], 0.0) << c;
    }
  }
}

}  // namespace
