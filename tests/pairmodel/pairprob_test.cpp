// Transition probabilities of the pair model by eigen decomposition.
#include "pairmodel/pairprob.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "base/alloc.h"
#include "pair_fixture.h"

namespace {

using pairtest::ModelPtr;
using pairtest::MatPtr;
using pairtest::kNoFlags;

// Builds a model and stores the eigen decomposition of its rate matrix in it, so CalcPWProb can
// follow directly. A test that changes rate or pi afterwards must decompose again, because eval,
// evec and ievec still belong to the old values.
ModelPtr decomposed(double f1, double f2, double r1, double r2) {
  ModelPtr m(makepairmodel(kNoFlags, f1, f2, r1, r2));
  Calc_Eigen(m.get(), GetPQMat(m.get(), 0), 0);
  return m;
}

TEST(CalcEigen, EqualFrequencyModelHasIntegerEigenvalues) {
  // With equal frequencies, one column has eigenvalues 0 and -1 and the other 0 and -2. The pair's
  // are their sums: 0, -1, -2 and -3, expected in that descending order.
  ModelPtr m = decomposed(0.5, 0.5, 1.0, 2.0);
  const double want[4] = {0.0, -1.0, -2.0, -3.0};
  for (int k = 0; k < 4; k++) EXPECT_NEAR(m->eval[k], want[k], 1e-12);
}

// V diag(lambda) V^-1 gives Q back, and ievec is the inverse of evec, for
// models with unequal frequencies and rates.
TEST(CalcEigen, DecompositionReproducesTheRateMatrix) {
  const double cases[][4] = {{0.5, 0.5, 1.0, 2.0}, {0.8, 0.3, 0.4, 1.7}, {0.05, 0.97, 3.0, 0.01}};
  for (const auto& c : cases) {
    ModelPtr m = decomposed(c[0], c[1], c[2], c[3]);
    m->rate[2] *= 1.9;  // away from the product of two columns
    // Q is built after the rate change and stays owned here, since the loops below compare against
    // it once EigenPQ has run.
    MatPtr Q(GetPQMat(m.get(), 0));
    EigenPQ(m.get(), Q.get(), 0);
    for (int i = 0; i < 4; i++)
      for (int j = 0; j < 4; j++) {
        double back = 0.0, identity = 0.0;
        for (int k = 0; k < 4; k++) {
          back += m->evec[i][k] * m->eval[k] * m->ievec[k][j];
          identity += m->evec[i][k] * m->ievec[k][j];
        }
        EXPECT_NEAR(back, Q.get()[i][j], 1e-12) << i << j;
        EXPECT_NEAR(identity, i == j ? 1.0 : 0.0, 1e-12) << i << j;
      }
  }
}

TEST(CalcEigen, LogFlagUndoesTheScaledMatrixOnlyWhenOne) {
  ModelPtr plain = decomposed(0.8, 0.3, 0.4, 1.7);
  for (int flag : {0, 1, 2}) {
    ModelPtr m(makepairmodel(kNoFlags, 0.8, 0.3, 0.4, 1.7));
    Calc_Eigen(m.get(), GetPQMat(m.get(), 1), flag);
    for (int k = 0; k < 4; k++) {
      // The scaled matrix is I + Q/10000, so an eigenvalue x of Q appears as 1 + x/10000. Taking
      // 10000 ln(1 + x/10000) gives x back only to about x^2/20000, for x = -2 an error of 0.0002,
      // hence the looser relative tolerance for flag 1.
      if (flag == 1)
        EXPECT_NEAR(m->eval[k], plain->eval[k], 1e-3 * (1 + std::fabs(plain->eval[k]))) << k;
      else
        EXPECT_NEAR(m->eval[k], 1 + plain->eval[k] / 10000.0, 1e-12) << "flag " << flag;
    }
  }
}

TEST(CalcEigen, ComplexEigenvaluesAreReportedToTheCallerSilently) {
  ModelPtr m(makepairmodel(kNoFlags, 0.5, 0.5, 1.0, 1.0));
  double** M = dmat(4, 4);
  // The upper left block has eigenvalues i and -i; the other two, -1 and -2, are real.
  const double rotation[4][4] = {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, -2}};
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) M[i][j] = rotation[i][j];
  testing::internal::CaptureStderr();
  EXPECT_EQ(Calc_Eigen(m.get(), M, 0), PAIR_EIGEN_FAILED);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(CalcPWProb, RowAaAtTimeOneIsTheProductOfTheColumns) {
  ModelPtr m = decomposed(0.5, 0.5, 1.0, 2.0);
  MatPtr P(CalcPWProb(m.get(), 1.0));
  // Rounded to six decimals, so the tolerance is half a unit of the last one. The second column's
  // state varies fastest: entry 1 keeps the first column and changes the second, 0.683940 *
  // 0.432332 = 0.295689.
  const double want[4] = {0.388250, 0.295689, 0.179417, 0.136643};
  const double e1 = std::exp(-1.0), e2 = std::exp(-2.0);
  const double product[4] = {(1 + e1) / 2 * (1 + e2) / 2, (1 + e1) / 2 * (1 - e2) / 2, (1 - e1) / 2 * (1 + e2) / 2,
                             (1 - e1) / 2 * (1 - e2) / 2};
  for (int j = 0; j < 4; j++) {
    EXPECT_NEAR(P.get()[0][j], want[j], 5e-7) << j;
    EXPECT_NEAR(P.get()[0][j], product[j], 1e-14) << j;
  }
}

TEST(CalcPWProb, IdentityAtZeroWithTheFloorInPlaceOfZeros) {
  ModelPtr m = decomposed(0.8, 0.3, 0.4, 1.7);
  MatPtr P(CalcPWProb(m.get(), 0.0));
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) {
      if (i == j)
        EXPECT_NEAR(P.get()[i][j], 1.0, 1e-14);
      else
        EXPECT_LE(P.get()[i][j], 1e-15);
      EXPECT_GE(P.get()[i][j], 1e-20);
    }
}

// Rows sum to 1, approach the frequencies at long times, and every entry is
// at least 1e-20; the border row holds the frequencies and column 4 ones.
TEST(CalcPWProb, RowsAndBorder) {
  ModelPtr m = decomposed(0.8, 0.3, 0.4, 1.7);
  m->rate[1] *= 2.5;
  Calc_Eigen(m.get(), GetPQMat(m.get(), 0), 0);
  for (double t : {0.01, 0.3, 2.0, 500.0}) {
    MatPtr P(CalcPWProb(m.get(), t));
    double** p = P.get();
    for (int i = 0; i < 4; i++) {
      double sum = 0.0;
      for (int j = 0; j < 4; j++) {
        sum += p[i][j];
        EXPECT_GE(p[i][j], 1e-20);
        // A term with eigenvalue x has shrunk by exp(500 x), so 1e-12 needs the slowest nonzero
        // rate to be above roughly 0.055.
        if (t == 500.0) {
          EXPECT_NEAR(p[i][j], m->pi[j], 1e-12);
        }
      }
      EXPECT_NEAR(sum, 1.0, 1e-12) << "t " << t;
      EXPECT_EQ(p[i][4], 1.0);
      EXPECT_EQ(p[4][i], m->pi[i]);
    }
    EXPECT_EQ(p[4][4], 1.0);
  }
}

TEST(CalcPWProb, MatchesTheMatrixExponential) {
  ModelPtr m = decomposed(0.65, 0.2, 0.7, 1.3);
  // Moving 0.05 from one state to another keeps the sum at 1 but makes the frequencies no longer a
  // product of two columns.
  m->pi[0] += 0.05;
  m->pi[3] -= 0.05;
  m->rate[3] = 2.2;
  Calc_Eigen(m.get(), GetPQMat(m.get(), 0), 0);
  const auto q = pairtest::refpair::rate_matrix(*m);
  for (double t : {0.05, 0.4, 3.0}) {
    MatPtr P(CalcPWProb(m.get(), t));
    const auto ref = pairtest::refpair::expm(q, t);
    for (int i = 0; i < 4; i++)
      for (int j = 0; j < 4; j++) EXPECT_NEAR(P.get()[i][j], static_cast<double>(ref[i][j]), 1e-13) << t;
  }
}

// The round trip alone would also pass if both functions transposed. The check of a[5] fixes the
// order as row by row: column by column, it would hold 21.
TEST(MatrixLayouts, RoundTrip) {
  double** M = dmat(3, 3);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) M[i][j] = 10 * i + j;
  double a[9];
  pmat2amat(M, a, 3);
  EXPECT_EQ(a[5], 12.0);  // row 1, column 2
  double** back = dmat(3, 3);
  amat2pmat(a, back, 3);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) EXPECT_EQ(back[i][j], M[i][j]);
  freedmat(M, 3, 3);
  freedmat(back, 3, 3);
}

}  // namespace
