// Fixed cases of the eigen decomposition and of its stages.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "numeric/eigen.h"
#include "eigen_check.h"

namespace {

using eigencheck::decompose;
using eigencheck::Decomp;

struct KnownSpectrum {
  const char* name;
  int n;
  std::vector<double> a;
  std::vector<double> rr;  // expected, in the sorted order
  std::vector<double> ri;
  int ret;
};

// Matrices with known eigenvalues; every one must also give eigenvectors
// with a small residual and the sorted order.
TEST(Eigen, KnownSpectra) {
  const std::vector<KnownSpectrum> cases = {
      {"pair rate matrix, product of two independent columns",
       4,
       {-1.5, 1.0, 0.5, 0.0, 1.0, -1.5, 0.0, 0.5, 0.5, 0.0, -1.5, 1.0, 0.0, 0.5, 1.0, -1.5},
       {0.0, -1.0, -2.0, -3.0},
       {0, 0, 0, 0},
       0},
      {"rotation by 90 degrees", 2, {0.0, -1.0, 1.0, 0.0}, {0.0, 0.0}, {1.0, -1.0}, 1},
      {"upper triangular",
       4,
       {3.0, 1.0, -2.0, 4.0, 0.0, -1.0, 5.0, 1.0, 0.0, 0.0, 7.0, 2.0, 0.0, 0.0, 0.0, 2.0},
       {7.0, 3.0, 2.0, -1.0},
       {0, 0, 0, 0},
       0},
      {"lower triangular",
       3,
       {-4.0, 0.0, 0.0, 2.0, 6.0, 0.0, 1.0, -3.0, 0.5},
       {6.0, 0.5, -4.0},
       {0, 0, 0},
       0},
      {"1 x 1", 1, {-2.5}, {-2.5}, {0.0}, 0},
      {"zero matrix", 3, std::vector<double>(9, 0.0), {0, 0, 0}, {0, 0, 0}, 0},
      // The first exchange of the sort swaps the real root with the first
      // member of the pair, so the pair ends with its negative half first.
      {"complex pair beside a real root (block diagonal)",
       3,
       {1.0, -2.0, 0.0, 2.0, 1.0, 0.0, 0.0, 0.0, 3.0},
       {3.0, 1.0, 1.0},
       {0.0, -2.0, 2.0},
       1},
      {"imaginary part below 2^-26 counts as real",
       2,
       {0.0, -1e-18, 1e-18, 0.0},
       {0.0, 0.0},
       {1e-18, -1e-18},
       0},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const Decomp d = decompose(tc.a, tc.n);
    EXPECT_EQ(d.ret, tc.ret);
    for (int k = 0; k < tc.n; k++) {
      EXPECT_NEAR(d.rr[k], tc.rr[k], 1e-13) << "k=" << k;
      EXPECT_NEAR(d.ri[k], tc.ri[k], 1e-13) << "k=" << k;
    }
    EXPECT_LT(eigencheck::relative_residual(d), 1e-14);
    // Columns of real eigenvalues have no imaginary part.
    for (int k = 0; k < tc.n; k++) {
      if (d.ri[k] != 0.0) continue;
      for (int i = 0; i < tc.n; i++) EXPECT_EQ(d.vi[i * tc.n + k], 0.0);
    }
  }
}

TEST(Eigen, ComplexPairColumnsAreConjugateWithPositiveImaginaryFirst) {
  const Decomp d = decompose({0.0, -1.0, 1.0, 0.0}, 2);
  ASSERT_EQ(d.ret, 1);
  EXPECT_GT(d.ri[0], 0.0);
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(d.vr[i * 2 + 0], d.vr[i * 2 + 1]);
    EXPECT_EQ(d.vi[i * 2 + 0], -d.vi[i * 2 + 1]);
  }
  EXPECT_GT(eigencheck::column_norm(d, 0), 0.0);
}

// Eigenvalues (1, 1, 2) in columns a, b, c: the first exchange moves a to
// the last place, so the sorted order is c, b, a rather than c, a, b.
TEST(Eigen, SelectionSortIsNotStable) {
  const std::vector<double> a = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 2.0};
  const Decomp d = decompose(a, 3);
  ASSERT_EQ(d.ret, 0);
  EXPECT_EQ(d.rr, (std::vector<double>{2.0, 1.0, 1.0}));
  const int expected_row_of_one[3] = {2, 1, 0};  // columns c, b, a
  for (int k = 0; k < 3; k++) {
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(d.vr[i * 3 + k], i == expected_row_of_one[k] ? 1.0 : 0.0) << "i=" << i << " k=" << k;
    }
  }
}

// With job 0 the sort still exchanges the columns of vr and vi, and nothing
// else touches them.
TEST(Eigen, JobZeroMovesCallerColumnsOnly) {
  std::vector<double> a = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 2.0};
  std::vector<double> rr(3), ri(3), vr(9), vi(9), work(6);
  for (int i = 0; i < 3; i++) {
    for (int k = 0; k < 3; k++) {
      vr[i * 3 + k] = k;
      vi[i * 3 + k] = 10 + k;
    }
  }
  EXPECT_EQ(eigen(0, a.data(), 3, rr.data(), ri.data(), vr.data(), vi.data(), work.data()), 0);
  EXPECT_EQ(rr, (std::vector<double>{2.0, 1.0, 1.0}));
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(vr[i * 3 + 0], 2.0);
    EXPECT_EQ(vr[i * 3 + 1], 1.0);
    EXPECT_EQ(vr[i * 3 + 2], 0.0);
    EXPECT_EQ(vi[i * 3 + 0], 12.0);
    EXPECT_EQ(vi[i * 3 + 2], 10.0);
  }
}

// Without a split of the matrix during the iteration, the eigenvalue stage
// gives the same bits whether or not vectors are asked for: the extra
// updates of job 1 lie outside the active block.
TEST(Eigen, JobZeroAndJobOneGiveIdenticalEigenvaluesWithoutSplits) {
  const std::vector<double> a = {4.0, -2.0, 1.0, 3.0, 0.5, 1.0, -1.0, 2.0,
                                 2.0, 0.0, -3.0, 1.0, 1.0, 5.0, 2.0, 0.25};
  const Decomp values = decompose(a, 4, 0);
  const Decomp vectors = decompose(a, 4, 1);
  EXPECT_EQ(values.ret, vectors.ret);
  EXPECT_EQ(values.rr, vectors.rr);
  EXPECT_EQ(values.ri, vectors.ri);
}

TEST(Eigen, OrderBelowOneTouchesNothing) {
  double a = 5.0, rr = 6.0, ri = 7.0, vr = 8.0, vi = 9.0, work = 10.0;
  EXPECT_EQ(eigen(1, &a, 0, &rr, &ri, &vr, &vi, &work), 0);
  EXPECT_EQ(eigen(1, &a, -3, &rr, &ri, &vr, &vi, &work), 0);
  EXPECT_EQ(a + rr + ri + vr + vi + work, 45.0);
  EXPECT_EQ(eigen(1, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

// The iteration limit. The finite matrices carry exactly defective blocks
// (multiple zero or complex eigenvalues), on which the shifted iteration
// creeps: the first needs exactly 30 sweeps for one eigenvalue and still
// succeeds, the others need more and give -1 (the second needs 31). A NaN
// never lets any subdiagonal element become negligible. (Orders 1 and 2
// need no iteration and cannot fail.)
TEST(Eigen, ThirtySweepsPerEigenvalueAndNoMore) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* name;
    int n;
    std::vector<double> a;
    bool converges;
  } cases[] = {
      {"needs 30 sweeps", 4, {0, 0, 0, -1, 1, -1, 0, 0, 0, 0, 0, -1, -1, 0, 1, 0}, true},
      {"needs 31 sweeps", 4, {0, -1, -1, 1, -1, 0, 1, 0, 0, -1, 0, 0, 0, -1, 0, 0}, false},
      {"nilpotent block", 4, {0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, -1, 0, -1, -1, 0}, false},
      {"fivefold zero", 5, {0, 0, 0, 0, 0, 0, 0, -1, 1, 0, -1, -1, 0, 0, 0, 1, -1, 0, 0, 0, 0, 0, 0, 0, 1},
       false},
      {"NaN, 3 x 3", 3, {1.0, 1.0, 0.0, nan, 0.0, 1.0, 1.0, 0.0, 0.0}, false},
      {"NaN, 4 x 4", 4, {1.0, 2.0, 0.0, 1.0, 2.0, 1.0, 1.0, 3.0, 0.0, 1.0, 1.0, nan, 1.0, 0.0, 2.0, 1.0},
       false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const Decomp d = decompose(tc.a, tc.n);
    if (tc.converges) {
      EXPECT_EQ(d.ret, eigencheck::expected_code(d));
      EXPECT_LT(eigencheck::relative_residual(d), 1e-10);
    } else {
      EXPECT_EQ(d.ret, -1);
    }
    EXPECT_EQ(decompose(tc.a, tc.n, 0).ret == -1, !tc.converges);
  }
}

TEST(Balance, IsolatesRowsAndColumnsAndScalesByPowersOfTwo) {
  // Row 2 has no off-diagonal entry: it is isolated and exchanged to the
  // bottom; row/column 0..1 remain, with very unequal row and column sums.
  std::vector<double> a = {1.0, 1024.0, 3.0,  //
                           1.0 / 1024.0, 2.0, 4.0,  //
                           0.0, 0.0, 5.0};
  std::vector<double> scale(3, -1.0);
  int low = -1, high = -1;
  balance(a.data(), 3, &low, &high, scale.data());
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 1);
  // Row 2 was exchanged with itself; row 0 is scaled by 2^10, which makes
  // its off-diagonal row and column sums equal.
  EXPECT_EQ(scale, (std::vector<double>{1024.0, 1.0, 2.0}));
  EXPECT_EQ(a[1], 1.0);
  EXPECT_EQ(a[3], 1.0);
  EXPECT_EQ(a[2], 3.0 / 1024.0);
  EXPECT_EQ(a[5], 4.0);
  // The diagonal is unchanged by a diagonal similarity.
  EXPECT_EQ(a[0], 1.0);
  EXPECT_EQ(a[4], 2.0);
  EXPECT_EQ(a[8], 5.0);
}

TEST(Balance, TriangularMatrixIsolatesEveryRowWithUnitFactorForTheFirst) {
  std::vector<double> a = {2.0, 1.0, 1.0, 0.0, 3.0, 1.0, 0.0, 0.0, 4.0};
  std::vector<double> scale(3, -1.0);
  int low = -1, high = -1;
  balance(a.data(), 3, &low, &high, scale.data());
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 0);
  EXPECT_EQ(scale, (std::vector<double>{1.0, 1.0, 2.0}));
}

TEST(Unbalance, ScalesBlockRowsThenExchangesOutsideRows) {
  // n = 3, block 1..1 with factor 4; row 0 was exchanged with row 2 and row
  // 2 with itself.
  const double scale[3] = {2.0, 4.0, 2.0};
  std::vector<double> vr = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  std::vector<double> vi = {0, 0, 1, 0, 0, 1, 0, 0, 1};
  unbalance(3, vr.data(), vi.data(), 1, 1, scale);
  EXPECT_EQ(vr, (std::vector<double>{7, 8, 9, 16, 20, 24, 1, 2, 3}));
  EXPECT_EQ(vi, (std::vector<double>{0, 0, 1, 0, 0, 4, 0, 0, 1}));
}

TEST(Elemhess, ReducesToHessenbergAndAccumulatesTheSimilarity) {
  const int n = 4;
  const std::vector<double> a0 = {1.0, 2.0, 3.0, 4.0, 2.0, -1.0, 0.5, 1.0,
                                  8.0, 1.0, 2.0, -3.0, -4.0, 2.0, 1.0, 0.0};
  std::vector<double> a = a0, vr(n * n, 7.0), vi(n * n, 7.0), perm(n);
  elemhess(1, a.data(), n, 0, n - 1, vr.data(), vi.data(), perm.data());
  // Column 0's pivot is the largest below the diagonal: row 2 (8.0).
  EXPECT_EQ(perm[1], 2.0);
  // H = vr^-1 A vr, i.e. A vr = vr H with H the upper Hessenberg part.
  for (int i = 0; i < n; i++) {
    for (int j = 0; j < n; j++) {
      double avr = 0.0, vrh = 0.0;
      for (int k = 0; k < n; k++) {
        avr += a0[i * n + k] * vr[k * n + j];
        if (k <= j + 1) vrh += vr[i * n + k] * a[k * n + j];
      }
      EXPECT_NEAR(avr, vrh, 1e-13) << i << "," << j;
    }
  }
  for (double x : vi) EXPECT_EQ(x, 0.0);
  // With job 0 the caller's vr and vi stay as they are.
  std::vector<double> b = a0, untouched(n * n, 7.0), untouched_i(n * n, 7.0);
  elemhess(0, b.data(), n, 0, n - 1, untouched.data(), untouched_i.data(), perm.data());
  for (int i = 0; i < n * n; i++) EXPECT_EQ(untouched[i] + untouched_i[i], 14.0);
}

}  // namespace
