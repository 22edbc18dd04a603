// Property correlation of a column pair.
#include "propcorr/propcorr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "base/limits.h"
#include "alignment/alignstate.h"
#include "support/testutil.h"

namespace {

// Sequences given as rows of column characters; v[G] = 0, v[A] = 1 and
// every other residue a distinct value.
class PropCorr : public testing::Test {
 protected:
  void SetUp() override {
    seqs = cmat(MAXSEQS, 8);
    for (int r = 0; r < NUMRES; r++) v[r] = 0.5 * r - 2.0;
    v[0] = 0.0;  // G
    v[1] = 1.0;  // A
    keepSeqs = NumSeqs;
  }
  void TearDown() override {
    freecmat(seqs, MAXSEQS, 8);
    NumSeqs = keepSeqs;
  }
  void rows(const std::vector<std::string>& text) {
    for (size_t i = 0; i < text.size(); i++) std::snprintf(seqs[i], 9, "%s*", text[i].c_str());
    NumSeqs = static_cast<int>(text.size());
  }
  int corr(int kind, double* r, int c1 = 0, int c2 = 1) { return Calc_Corr3(c1, c2, seqs, kind, r, v); }

  char** seqs = nullptr;
  double v[NUMRES + 1];
  int keepSeqs = 0;
};

TEST_F(PropCorr, IdenticalColumnsGiveTheShiftedPearsonCoefficient) {
  rows({"GG", "GG", "AA", "AA"});
  struct Case {
    int kind;
    int count;
    double r;
  } cases[] = {{0, 4, 3 / 3.001}, {1, 16, 15 / 15.001}, {2, 12, 11 / 11.001}};
  for (const Case& c : cases) {
    double r = -5;
    EXPECT_EQ(corr(c.kind, &r), c.count) << c.kind;
    EXPECT_NEAR(r, c.r, 1e-12) << c.kind;
  }
  double mean, sd;
  double** M = dmat(NUMRES, NUMRES);
  Vec2Mat(M, v);
  Site_Averages2(0, seqs, M, v, &mean, &sd, 0);
  EXPECT_DOUBLE_EQ(mean, 0.5);
  EXPECT_NEAR(sd, std::sqrt(1.0 / 3.0), 1e-15);
  EXPECT_NEAR(sd, 0.57735, 1e-5);
  for (int kind : {1, 2}) {
    Site_Averages2(0, seqs, M, v, &mean, &sd, kind);
    EXPECT_NEAR(mean, 0.0, 1e-15) << kind;
    EXPECT_GT(sd, 0.0);
  }
  freedmat(M, NUMRES, NUMRES);
}

TEST_F(PropCorr, OppositeColumnsNegateTheCoefficient) {
  rows({"GA", "GA", "AG", "AG"});
  const double want[3] = {-3 / 3.001, -15 / 15.001, -11 / 11.001};
  const int counts[3] = {4, 16, 12};
  for (int kind = 0; kind < 3; kind++) {
    double r = 0;
    EXPECT_EQ(corr(kind, &r), counts[kind]);
    EXPECT_NEAR(r, want[kind], 1e-12);
  }
}

TEST_F(PropCorr, ConstantColumnGivesNoCoefficient) {
  rows({"GA", "GG", "GA", "GG"});
  for (int kind = 0; kind < 4; kind++) {
    double r = 7;
    EXPECT_EQ(corr(kind, &r), 0);
    EXPECT_EQ(r, 0.0);
  }
}

// Kind 3 counts at a column only the pairs whose residues differ there, and
// in the correlation only the pairs that differ at both columns.
TEST_F(PropCorr, KindThreeCountsOnlyDifferingPairs) {
  rows({"GG", "AA", "AG", "GA", "AA"});
  double r;
  // The pairs t < s that differ at both columns are (1,0), (3,2) and (4,0),
  // each counted in both orders.
  EXPECT_EQ(corr(3, &r), 6);
  double** M = dmat(NUMRES, NUMRES);
  Vec2Mat(M, v);
  double mean, sd;
  Site_Averages2(0, seqs, M, v, &mean, &sd, 3);
  // Column 0 is G A A G A: 2 x 3 ordered pairs differ in each direction.
  EXPECT_NEAR(mean, 0.0, 1e-15);
  EXPECT_NEAR(sd, std::sqrt(12.0 / 11.0), 1e-14);
  freedmat(M, NUMRES, NUMRES);
}

// A character outside the alphabet (gap, X, lower case) leaves its sequence
// out of that column's sums, and out of the pair sums when it is at either
// column. A sequence without a residue at both columns changes nothing.
TEST_F(PropCorr, CharactersOutsideTheAlphabetAreSkipped) {
  const std::vector<std::string> base = {"GV", "AL", "AV", "GL", "AL", "GV"};
  double** M = dmat(NUMRES, NUMRES);
  Vec2Mat(M, v);
  for (const char* extra : {"-L", "AX", "gV", "A.", "**", "X-"}) {
    for (int kind = 0; kind < 4; kind++) {
      rows(base);
      double without = 0;
      const int countWithout = corr(kind, &without);
      double mean1, sd1;
      Site_Averages2(0, seqs, M, v, &mean1, &sd1, kind);
      std::vector<std::string> more = base;
      more.insert(more.begin() + 2, extra);
      rows(more);
      double with = 0;
      EXPECT_EQ(corr(kind, &with), countWithout) << extra << " kind " << kind;
      EXPECT_TRUE(std::isfinite(with));
      const bool none = std::string(extra) == "**" || std::string(extra) == "X-";
      if (none) {
        EXPECT_EQ(with, without) << extra << " kind " << kind;
      }
      if (extra[0] == 'A' || extra[0] == 'G') continue;
      double mean, sd;
      Site_Averages2(0, seqs, M, v, &mean, &sd, kind);
      EXPECT_EQ(mean, mean1) << extra << " kind " << kind;
      EXPECT_EQ(sd, sd1) << extra << " kind " << kind;
    }
  }
  freedmat(M, NUMRES, NUMRES);
}

TEST_F(PropCorr, ColumnOfOneResidueAndGapsDoesNotVary) {
  rows({"GA", "-G", "GA", "GG"});
  double r = 3;
  EXPECT_EQ(corr(0, &r), 0);
  EXPECT_EQ(r, 0.0);
}

TEST(VMAdjust, TurnsSumsIntoStandardDeviationAndMean) {
  double sumsq = 1 + 4 + 9, sum = 6;
  VM_Adjust(&sumsq, &sum, 3);
  EXPECT_DOUBLE_EQ(sum, 2.0);
  EXPECT_DOUBLE_EQ(sumsq, 1.0);
  double flatsq = 4, flat = 4;  // four values of 1: variance 0
  VM_Adjust(&flatsq, &flat, 4);
  EXPECT_EQ(flatsq, 0.0);
  EXPECT_EQ(flat, 1.0);
  // Three values of 0.1: rounding leaves a tiny negative variance, which
  // stays as it is instead of becoming NaN.
  double roundsq = 0.030000000000000006, round = 0.30000000000000004;
  VM_Adjust(&roundsq, &round, 3);
  EXPECT_EQ(roundsq, -1.734723475976807e-18);
}

TEST(PrintDistMat, LettersAsHeadingsAndTwoDecimals) {
  double v[NUMRES + 1] = {};
  v[1] = 1.8;  // A
  v[0] = -0.4;  // G
  double** M = dmat(NUMRES, NUMRES);
  Vec2Mat(M, v);
  EXPECT_DOUBLE_EQ(M[1][0], 2.2);
  EXPECT_DOUBLE_EQ(M[0][1], -2.2);
  testutil::CaptureFile out;
  Print_Dist_Mat(out.get(), M);
  const std::string text = out.text();
  EXPECT_EQ(text.rfind("\n   ", 0), 0u);
  EXPECT_NE(text.find("      G      A      V"), std::string::npos);
  EXPECT_NE(text.find("      R\n\nG      0.00  -2.20  -0.40"), std::string::npos) << text;
  EXPECT_NE(text.find("\nA      2.20   0.00   1.80"), std::string::npos);
  freedmat(M, NUMRES, NUMRES);
}

TEST(GetMetric, ReadsTheNamedPropertyFile) {
  testutil::ScratchDir dir;
  dir.write("Taylor.q", "G A V L I M F P S T C N Q Y W D E H K R\n1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20\n");
  const std::filesystem::path back = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  double v[NUMRES + 1] = {};
  double** M = dmat(NUMRES, NUMRES);
  EXPECT_EQ(getmetric(4, v, M), 0);
  EXPECT_EQ(v[19], 20.0);
  EXPECT_EQ(M[19][0], 19.0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(getmetric(6, v, M), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("kind 6"), std::string::npos);
  EXPECT_EXIT(getmetric(5, v, M), testing::ExitedWithCode(1), "");
  std::filesystem::current_path(back);
  freedmat(M, NUMRES, NUMRES);
}

}  // namespace
