// The pair hill climb: parameter order under the restriction flags, the
// step rule, and the climb's trials as its evaluation trace shows them.
#include "pairmodel/pairfit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/limits.h"
#include "base/noise.h"
#include "pairmodel/pairlike.h"
#include "support/testutil.h"
#include "tree/newick.h"
#include "tree/prune.h"
#include "tree/treenode.h"
#include "pair_fixture.h"

namespace {

using pairtest::ModelPtr;

std::vector<int> visits(const int* flags) {
  std::vector<int> out = {0};
  for (int k = NextPairParam(0, flags); k <= 7; k = NextPairParam(k, flags)) out.push_back(k);
  return out;
}

TEST(NextPairParam, ParametersVisitedUnderEachFlagCombination) {
  struct Case {
    int flags[5];
    std::vector<int> order;
  } cases[] = {
      {{0, 0, 0, 0, 0}, {0, 1, 2, 3, 4, 5, 6, 7}},
      {{1, 0, 0, 0, 0}, {0, 1, 4, 5, 6, 7}},
      {{0, 1, 0, 0, 0}, {0, 1, 2, 3, 4, 5, 6}},
      {{0, 0, 1, 0, 0}, {0, 1, 2, 3, 4, 5, 7}},
      {{0, 1, 1, 0, 0}, {0, 1, 2, 3, 4, 5}},
      {{0, 0, 0, 1, 0}, {0, 1, 2, 3, 4}},
      {{0, 0, 0, 0, 1}, {0, 1, 2, 3}},
      {{1, 0, 0, 0, 1}, {0, 1}},
      {{1, 1, 1, 0, 0}, {0, 1, 4, 5}},
      {{1, 0, 0, 1, 0}, {0, 1, 4}},
      {{0, 1, 1, 1, 1}, {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    std::ostringstream name;
    for (int f : c.flags) name << f;
    EXPECT_EQ(visits(c.flags), c.order) << "flags " << name.str();
  }
}

struct Step {
  double step;
  int reversed, improved;
};

Step increment(double value, int k, double step, int fails, int reversed, int improved) {
  const int flags[5] = {0, 0, 0, 0, 0};
  ModelPtr m(makepairmodel(flags, 0.5, 0.5, 1.0, 1.0));
  if (k < 4)
    m->pi[k] = value;
  else
    m->rate[k - 4] = value;
  Step s = {step, reversed, improved};
  IncrementPW(m.get(), k, &s.step, fails, &s.reversed, &s.improved);
  return s;
}

TEST(IncrementPW, StepRules) {
  struct Case {
    const char* what;
    double value;
    int k;
    double step;
    int fails, reversed, improved;
    Step want;
  } cases[] = {
      {"kept after a gain", 0.25, 1, 0.004, 0, 0, 1, {0.004, 0, 1}},
      {"first rejection reverses", 0.25, 1, 0.004, 1, 0, 0, {-0.004, 1, 0}},
      {"rejection after reversal quarters", 0.25, 1, -0.004, 2, 1, 0, {-0.001, 0, 0}},
      {"rejection after gain quarters", 0.25, 1, 0.004, 1, 0, 1, {0.001, 0, 0}},
      {"reversal below zero quarters", 0.003, 2, 0.004, 1, 0, 0, {0.001, 1, 0}},
      {"rate reverses", 2.0, 5, 0.4, 1, 0, 0, {-0.4, 1, 0}},
      {"frequency on lower bound", 1e-5, 0, -0.001, 0, 0, 1, {0.0, 0, 1}},
      {"frequency below lower bound", 5e-6, 0, 0.0, 0, 0, 1, {0.0, 0, 1}},
      {"rate on upper bound", 10.0, 4, 0.5, 0, 0, 1, {0.0, 0, 1}},
      {"rate on lower bound quartered, not reversed", 1e-6, 6, 1e-3, 1, 0, 0, {2.5e-4, 1, 0}},
      {"reversal out of the upper bound", 10.0, 7, -0.5, 1, 0, 0, {0.0, 1, 0}},
      {"within bounds unchanged", 0.9, 3, 0.05, 0, 0, 1, {0.05, 0, 1}},
  };
  for (const Case& c : cases) {
    const Step s = increment(c.value, c.k, c.step, c.fails, c.reversed, c.improved);
    EXPECT_DOUBLE_EQ(s.step, c.want.step) << c.what;
    EXPECT_EQ(s.reversed, c.want.reversed) << c.what;
    EXPECT_EQ(s.improved, c.want.improved) << c.what;
  }
}

TEST(IncrementPW, RateNearTheUpperBoundShrinks29Times) {
  const Step s = increment(9.9, 4, 1.98, 0, 0, 1);
  double want = 1.98;
  for (int n = 0; n < 29; n++) want *= 0.9;
  EXPECT_EQ(s.step, want);
  EXPECT_NEAR(s.step, 0.0933, 5e-5);
  EXPECT_LT(9.9 + s.step, 10.0);
  EXPECT_GE(9.9 + s.step / 0.9, 10.0);
  EXPECT_EQ(s.improved, 0);
}

TEST(IncrementPW, ShrinkingStopsAtOneTenthOfAMillionth) {
  // A frequency just above the lower bound and a step towards it: the step
  // shrinks until it is no longer above 1e-7, and is then taken as it is.
  const Step s = increment(1.00000005e-5, 0, -0.01, 0, 0, 1);
  EXPECT_LE(std::fabs(s.step), 1e-6 / 10.0);
  EXPECT_GT(std::fabs(s.step), 0.9 * 1e-7);
  EXPECT_LT(s.step, 0.0);
}

// Trial points of a climb, read from the loudness 1 line of each
// evaluation: "c1 c2: v0 v1 v2 v3; L (lnL); Pi0..Pi3; R0..R3".
struct Trial {
  double lnL;
  double pi[4];
  double rate[4];
};

std::vector<Trial> parse_trials(const std::string& err) {
  std::vector<Trial> out;
  std::istringstream in(err);
  std::string line;
  while (std::getline(in, line)) {
    Trial t;
    int c1, c2;
    double v[4], L;
    if (std::sscanf(line.c_str(), "%d %d: %lf %lf %lf %lf; %lf (%lf); %lf %lf %lf %lf; %lf %lf %lf %lf", &c1, &c2,
                    &v[0], &v[1], &v[2], &v[3], &L, &t.lnL, &t.pi[0], &t.pi[1], &t.pi[2], &t.pi[3], &t.rate[0],
                    &t.rate[1], &t.rate[2], &t.rate[3]) == 16)
      out.push_back(t);
  }
  return out;
}

// A five-tip tree whose two columns change together, so the fit gains.
class ClimbTree : public testing::Test {
 protected:
  void SetUp() override {
    ClearNodeList();
    NumNodes = 0;
    loudness = 0;
    std::memset(splitRows, 0, sizeof splitRows);
    splitRows[0][0] = 1;  // column 0: G | A
    splitRows[0][1] = 2;
    splitRows[1][2] = 1;  // column 1: V | L
    splitRows[1][3] = 2;
    split[0] = splitRows[0];
    split[1] = splitRows[1];
  }
  void TearDown() override {
    ClearNodeList();
    loudness = 0;
  }

  TreeNode_* build(const char* rows[5]) {
    FILE* stream = testutil::text_stream("((T0:0.2,T1:0.3):0.1,(T2:0.15,T3:0.25):0.2,T4:0.4);");
    TreeNode_* start = GetTree(stream, "climb.tree");
    std::fclose(stream);
    for (int i = 0; i < 5; i++) {
      std::snprintf(seqs[i], sizeof seqs[i], "%s*", rows[i]);
      char name[4];
      std::snprintf(name, sizeof name, "T%d", i);
      for (TreeNode_* node = NodeList; node; node = node->next)
        if (std::strcmp(node->name, name) == 0) node->seq = seqs[i];
    }
    return PruneTree(start);
  }

  // Runs MaxLikePW at loudness 1 and returns its trials (the start first).
  std::vector<Trial> climb(TreeNode_* root, Model_* m, const int* flags, double* best, double* start) {
    loudness = 1;
    testing::internal::CaptureStderr();
    *best = MaxLikePW(root, 0, 1, split, m, flags, start);
    err = testing::internal::GetCapturedStderr();
    loudness = 0;
    return parse_trials(err);
  }

  int splitRows[2][NUMRES + 1];
  int* split[2];
  char seqs[5][8];
  std::string err;
};

const char* kCorrelated[5] = {"GV", "GV", "AL", "AL", "GV"};

TEST_F(ClimbTree, FirstTrialsFollowTheStepRules) {
  TreeNode_* root = build(kCorrelated);
  const int flags[5] = {0, 0, 0, 0, 0};
  ModelPtr m(makepairmodel(flags, 0.6, 0.6, 0.8, 0.8));
  const double pi0 = m->pi[0];
  double best, start;
  const std::vector<Trial> trials = climb(root, m.get(), flags, &best, &start);
  ASSERT_GE(trials.size(), 4u);
  EXPECT_NE(err.find("; Starting Pairwise Likelihood: "), std::string::npos);
  // Start, the start again (first loop trial), then Pi0 + 0.02 normalised.
  EXPECT_EQ(trials[0].pi[0], trials[1].pi[0]);
  EXPECT_NEAR(trials[2].pi[0], (pi0 + 0.02) / 1.02, 1e-6);
  EXPECT_NEAR(trials[2].pi[1], 0.24 / 1.02, 1e-6);
  EXPECT_GE(best, start);
  EXPECT_GT(best, start + 0.1) << "the correlated columns gain";
  // The best trial is the value returned, and the model holds its point.
  double top = -1e300;
  for (const Trial& t : trials) top = std::max(top, t.lnL);
  EXPECT_NEAR(top, best, 1e-6);
  PairWork_ work;
  MakePairWork(work, root, split[0], split[1], 0, 1);
  EXPECT_EQ(CalcPWLikeW(work, m.get()), best);
}

TEST_F(ClimbTree, RestrictionFlagsHoldInEveryTrial) {
  TreeNode_* root = build(kCorrelated);
  struct Case {
    int flags[5];
  } cases[] = {{{0, 0, 0, 0, 1}}, {{0, 0, 0, 1, 0}}, {{0, 1, 0, 0, 0}}, {{0, 0, 1, 0, 0}}, {{1, 0, 0, 0, 0}}};
  for (const Case& c : cases) {
    ModelPtr m(makepairmodel(c.flags, 0.6, 0.6, 0.8, 0.5));
    double best, start;
    const std::vector<Trial> trials = climb(root, m.get(), c.flags, &best, &start);
    ASSERT_GT(trials.size(), 10u);
    // The start and its first re-evaluation are the caller's model; every
    // later trial has been through UpDatePW.
    for (size_t n = 2; n < trials.size(); n++) {
      const Trial& t = trials[n];
      if (c.flags[4]) {
        EXPECT_EQ(t.rate[0], 0.5);
        EXPECT_EQ(t.rate[1], 0.8);
      }
      if (c.flags[3]) {
        EXPECT_EQ(t.rate[1], t.rate[0]);
        EXPECT_EQ(t.rate[2], t.rate[0]);
        EXPECT_EQ(t.rate[3], t.rate[0]);
      }
      if (c.flags[1]) {
        EXPECT_EQ(t.rate[3], t.rate[0]);
      }
      if (c.flags[2]) {
        EXPECT_EQ(t.rate[2], t.rate[1]);
      }
      if (c.flags[0]) {
        EXPECT_NEAR(t.pi[0] * t.pi[3], t.pi[1] * t.pi[2], 2e-6);
      }
    }
    EXPECT_GE(best, start);
  }
}

// Every tip missing: the likelihood is 1, each trial moves on, and the
// second cycle gains nothing: 16 loop trials after the start.
TEST_F(ClimbTree, LikelihoodOfOneEndsAfterTwoCycles) {
  const char* missing[5] = {"-V", "G-", "--", "..", "-L"};
  TreeNode_* root = build(missing);
  const int flags[5] = {0, 0, 0, 0, 0};
  ModelPtr m(makepairmodel(flags, 0.6, 0.3, 0.8, 1.2));
  const Model_ before = *m;
  double best, start;
  const std::vector<Trial> trials = climb(root, m.get(), flags, &best, &start);
  ASSERT_EQ(trials.size(), 17u);
  EXPECT_EQ(best, 0.0);
  // Every trial is the start moved on one parameter by its first step: 0.004
  // for a frequency (Pi0 too in the second cycle), a fifth for a rate.
  for (size_t n = 2; n < trials.size(); n++) {
    const int k = static_cast<int>((n - 1) % 8);
    for (int p = 0; p < 4; p++) {
      const double pi = p == k ? before.pi[p] + 0.004 : before.pi[p];
      EXPECT_NEAR(trials[n].pi[p], k < 4 ? pi / 1.004 : before.pi[p], 1e-6) << "trial " << n << " Pi" << p;
      const double rate = p == k - 4 ? before.rate[p] * 1.2 : before.rate[p];
      EXPECT_NEAR(trials[n].rate[p], rate, 1e-6) << "trial " << n << " R" << p;
    }
  }
  EXPECT_EQ(start, 0.0);
  for (int k = 0; k < 4; k++) {
    EXPECT_EQ(m->pi[k], before.pi[k]);
    EXPECT_EQ(m->rate[k], before.rate[k]);
  }
}

}  // namespace
