// Complex arithmetic, complex Gauss-Jordan inversion and the real inverse.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "numeric/complex.h"

namespace {

// The call under test runs while the table is being built, so got already holds the result; re and
// im are the parts it must have.
struct ScalarCase {
  const char* name;
  complex got;
  double re, im;
};

TEST(Complex, ScalarOperations) {
  const double pi = std::acos(-1.0);
  // In the last row the imaginary part is 2 * sin(pi), not 0: pi is rounded, so its sine is about
  // 1.2e-16, and a comparison within a few units in the last place would not accept 0 for it.
  const ScalarCase cases[] = {
      {"formcom", formcom(1.5, -2.0), 1.5, -2.0},
      {"conj", conj(formcom(2.0, -3.0)), 2.0, 3.0},
      {"cplus", cplus(formcom(1, 2), formcom(3, -5)), 4.0, -3.0},
      {"cminus", cminus(formcom(1, 2), formcom(3, -5)), -2.0, 7.0},
      {"cby", cby(formcom(1, 2), formcom(3, 4)), -5.0, 10.0},
      {"cfactor", cfactor(formcom(1, -2), -1.5), -1.5, 3.0},
      {"cdiv 1 / 2i", cdiv(formcom(1, 0), formcom(0, 2)), 0.0, -0.5},
      {"cdiv by itself", cdiv(formcom(1, 1), formcom(1, 1)), 1.0, 0.0},
      {"cdiv, |im| >= |re| branch", cdiv(formcom(-5, 10), formcom(3, 4)), 1.0, 2.0},
      {"cdiv, |im| < |re| branch", cdiv(formcom(10, 5), formcom(4, 3)), 2.2, -0.4},
      // A naive |b|^2 would overflow here.
      {"cdiv without overflow", cdiv(formcom(1e300, 1e300), formcom(1e300, 1e300)), 1.0, 0.0},
      {"cdiv without underflow", cdiv(formcom(3e-300, 4e-300), formcom(3e-300, 4e-300)), 1.0, 0.0},
      {"cexp of a real", cexp(formcom(std::log(2.0), 0.0)), 2.0, 0.0},
      {"cexp of i pi / 2", cexp(formcom(1.0, pi / 2)), std::exp(1.0) * std::cos(pi / 2), std::exp(1.0)},
      {"cexp of log 2 + i pi", cexp(formcom(std::log(2.0), pi)), -2.0, 2.0 * std::sin(pi)},
  };
  for (const auto& tc : cases) {
    // EXPECT_DOUBLE_EQ allows 4 units in the last place, which covers quotients such as 55 / 25 =
    // 2.2 from (10 + 5i) / (4 + 3i).
    EXPECT_DOUBLE_EQ(tc.got.re, tc.re) << tc.name;
    EXPECT_DOUBLE_EQ(tc.got.im, tc.im) << tc.name;
  }
}

TEST(Complex, SignsOfZeroImaginaryParts) {
  // conj flips the sign of a zero; cexp of a zero imaginary part of either
  // sign gives +0.
  EXPECT_TRUE(std::signbit(conj(formcom(1.0, 0.0)).im));
  EXPECT_FALSE(std::signbit(conj(formcom(1.0, -0.0)).im));
  const complex e = cexp(formcom(0.0, -0.0));
  EXPECT_EQ(e.re, 1.0);
  // This comparison also holds for -0, so the sign needs the separate signbit check below.
  EXPECT_EQ(e.im, 0.0);
  EXPECT_FALSE(std::signbit(e.im));
}

TEST(Complex, DivisionByZeroGivesNaN) {
  const complex z = cdiv(formcom(1.0, 2.0), formcom(0.0, 0.0));
  // NaN compares unequal even to itself, so isnan is the only usable test here.
  EXPECT_TRUE(std::isnan(z.re));
  EXPECT_TRUE(std::isnan(z.im));
}

TEST(Complex, MatrixProductOfNonSquareMatrices) {
  // (1 x 2) times (2 x 3).
  const complex a[2] = {formcom(1, 1), formcom(2, -1)};
  const complex b[6] = {formcom(1, 0), formcom(0, 1), formcom(2, 0),
                        formcom(3, 0), formcom(0, 0), formcom(0, -1)};
  complex c[3];
  // The sizes are the rows of a, the shared dimension and the columns of b, all stored row by row.
  // First entry: (1 + i) * 1 + (2 - i) * 3 = 7 - 2i. The values are small integers, so exact
  // comparison is sound.
  EXPECT_EQ(cmatby(a, b, c, 1, 2, 3), 0);
  const double expected[3][2] = {{7, -2}, {-1, 1}, {1, 0}};
  for (int j = 0; j < 3; j++) {
    EXPECT_EQ(c[j].re, expected[j][0]) << j;
    EXPECT_EQ(c[j].im, expected[j][1]) << j;
  }
}

// One call of cmatinv on the n x m matrix x, stored row by row. With m > n the columns after the
// first n are right-hand sides. An empty expected list means the entries are not compared one by
// one.
struct InverseCase {
  const char* name;
  int n, m;
  std::vector<complex> x;
  int ret;
  std::vector<complex> expected;  // left as it is after the call
  int first_pivot;                // pivot row of step 0, or -1 when not checked
  std::string out;                // standard output
};

std::vector<complex> real_matrix(std::initializer_list<double> values) {
  std::vector<complex> out;
  for (double v : values) out.push_back(formcom(v, 0.0));
  return out;
}

// Size here is |re| + |im|, not the modulus: 3+4i and 5+2i tie at 7, although their moduli are 5
// and about 5.4, so a pivot search by modulus would fail the tie case. With 5+3i the lower row has
// 8 and must win.
TEST(Cmatinv, FixedCases) {
  const std::vector<InverseCase> cases = {
      {"1 x 1", 1, 1, real_matrix({2}), 0, real_matrix({0.5}), 0, ""},
      {"exchange undone on the columns", 2, 2, real_matrix({0, 1, 1, 0}), 0, real_matrix({0, 1, 1, 0}),
       1, ""},
      {"extra column becomes the solution", 2, 3, real_matrix({2, 0, 4, 0, 4, 8}), 0,
       real_matrix({0.5, 0, 2, 0, 0.25, 2}), 0, ""},
      {"zero first column", 2, 2, real_matrix({0, 1, 0, 2}), -1, real_matrix({0, 1, 0, 2}), -1,
       "\nDet goes to zero at        1!\t\n"},
      {"vanishing second pivot", 2, 2, real_matrix({1, 2, 2, 4}), -1, {}, -1,
       "\nDet goes to zero at        2!\t\n"},
      // 3+4i and 5+2i both have size 7: the upper row is the pivot.
      {"equal sizes, upper row wins", 2, 2, {formcom(3, 4), formcom(1, 0), formcom(5, 2), formcom(2, 0)},
       0, {}, 0, ""},
      {"strictly larger lower row wins", 2, 2, {formcom(3, 4), formcom(1, 0), formcom(5, 3), formcom(2, 0)},
       0, {}, 1, ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    std::vector<complex> x = tc.x;
    // The fill of -7 is no valid row, so a matching space[0] must have been written by the call.
    std::vector<int> space(tc.n, -7);
    // Failure is announced on standard output, and the exact comparison also requires successful
    // calls to print nothing.
    testing::internal::CaptureStdout();
    const int ret = cmatinv(x.data(), tc.n, tc.m, space.data());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), tc.out);
    EXPECT_EQ(ret, tc.ret);
    if (tc.first_pivot >= 0) {
      EXPECT_EQ(space[0], tc.first_pivot);
    }
    for (size_t k = 0; k < tc.expected.size(); k++) {
      EXPECT_EQ(x[k].re, tc.expected[k].re) << k;  // -0 == 0
      EXPECT_EQ(x[k].im, tc.expected[k].im) << k;
    }
    // Only a square x holds nothing but the inverse afterwards. The call overwrites x, so the
    // product takes the original from tc.x.
    if (tc.ret == 0 && tc.m == tc.n) {
      // The result is the inverse: x_original * x = I.
      std::vector<complex> product(tc.n * tc.n);
      cmatby(tc.x.data(), x.data(), product.data(), tc.n, tc.n, tc.n);
      for (int i = 0; i < tc.n; i++) {
        for (int j = 0; j < tc.n; j++) {
          EXPECT_NEAR(product[i * tc.n + j].re, i == j ? 1.0 : 0.0, 1e-15);
          EXPECT_NEAR(product[i * tc.n + j].im, 0.0, 1e-15);
        }
      }
    }
  }
}

// Random complex matrices: x * inv(x) = I to rounding relative to the sizes
// of the matrix and its inverse; x is kept with cxtoy.
TEST(Cmatinv, RandomComplexMatricesAreInverted) {
  std::mt19937_64 rng(5);
  std::normal_distribution<double> g(0.0, 1.0);
  for (int t = 0; t < 200; t++) {
    // Orders 1 to 8 come round in turn, 25 matrices of each.
    const int n = 1 + t % 8;
    std::vector<complex> x(n * n), original(n * n), product(n * n);
    for (auto& z : x) z = formcom(g(rng), g(rng));
    // The copy has to be taken before cmatinv replaces x by its inverse; the last argument counts
    // elements, not rows.
    EXPECT_EQ(cxtoy(x.data(), original.data(), n * n), 0);
    std::vector<int> space(n);
    ASSERT_EQ(cmatinv(x.data(), n, n, space.data()), 0);
    // Both norms are plain sums of moduli. Their product grows as the matrix gets closer to
    // singular, so the bound below loosens with the rounding error to be expected; for n = 1 it is
    // about 1e-14.
    double norm_a = 0.0, norm_inv = 0.0;
    for (int k = 0; k < n * n; k++) {
      norm_a += std::hypot(original[k].re, original[k].im);
      norm_inv += std::hypot(x[k].re, x[k].im);
    }
    cmatby(original.data(), x.data(), product.data(), n, n, n);
    for (int i = 0; i < n; i++) {
      for (int j = 0; j < n; j++) {
        const complex e = cminus(product[i * n + j], formcom(i == j ? 1.0 : 0.0, 0.0));
        EXPECT_LT(std::hypot(e.re, e.im), 1e-14 * norm_a * norm_inv) << "t=" << t;
      }
    }
  }
}

// Row-pointer matrices from dmat with a sentinel in the spare row and
// column, to show that sqmatinv stays inside n x n.
struct Guarded {
  int n;
  double** m;
  // The loops run to n inclusive, so the spare row and column are filled as well as the n x n
  // part. An entry that sqmatinv fails to store therefore stays 777 and shows up in the value
  // checks.
  explicit Guarded(int order) : n(order), m(dmat(order, order)) {
    for (int i = 0; i <= n; i++)
      for (int j = 0; j <= n; j++) m[i][j] = 777.0;
  }
  // The object owns m and must free it with the order it was allocated with.
  ~Guarded() { freedmat(m, n, n); }
  // Looks at row n and column n, the cells directly beyond the matrix, where a loop running one
  // step too far would write.
  bool border_intact() const {
    for (int k = 0; k <= n; k++) {
      if (m[n][k] != 777.0 || m[k][n] != 777.0) return false;
    }
    return true;
  }
};

TEST(Sqmatinv, IdentityGivesIdentity) {
  Guarded a(4), re(4), im(4);
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) a.m[i][j] = i == j ? 1.0 : 0.0;
  EXPECT_EQ(sqmatinv(a.m, re.m, im.m, 4), 0);
  for (int i = 0; i < 4; i++) {
    for (int j = 0; j < 4; j++) {
      EXPECT_EQ(re.m[i][j], i == j ? 1.0 : 0.0);
      EXPECT_EQ(im.m[i][j], 0.0);
    }
  }
  EXPECT_TRUE(re.border_intact() && im.border_intact() && a.border_intact());
}

TEST(Sqmatinv, NonSymmetricMatrixAndLargestOrder) {
  for (int n : {3, SQMATINV_MAX}) {
    Guarded a(n), re(n), im(n);
    std::mt19937_64 rng(n);
    std::normal_distribution<double> g(0.0, 1.0);
    // The 2n on the diagonal keeps the matrix well away from singular. The 5 added just above it
    // makes the matrix clearly non-symmetric, so a result left transposed would fail the product
    // check.
    for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++) a.m[i][j] = g(rng) + (i == j ? 2.0 * n : 0.0) + (j == i + 1 ? 5.0 : 0.0);
    EXPECT_EQ(sqmatinv(a.m, re.m, im.m, n), 0);
    for (int i = 0; i < n; i++) {
      for (int j = 0; j < n; j++) {
        double s = 0.0;
        for (int k = 0; k < n; k++) s += a.m[i][k] * re.m[k][j];
        EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-13) << "n=" << n;
        // A real matrix has a real inverse, and the imaginary parts must be exactly zero, not
        // merely small.
        EXPECT_EQ(im.m[i][j], 0.0);
      }
    }
    EXPECT_TRUE(re.border_intact() && im.border_intact());
  }
}

TEST(Sqmatinv, SingularMatrixReportsOnceAndStaysInBounds) {
  Guarded a(3), re(3), im(3);
  // Row 1 is twice row 0; in the transposed work matrix column 1 is twice
  // column 0, so the pivot of step 2 vanishes.
  const double values[3][3] = {{1, 2, 3}, {2, 4, 6}, {1, 0, 1}};
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) a.m[i][j] = values[i][j];
  testing::internal::CaptureStdout();
  const int ret = sqmatinv(a.m, re.m, im.m, 3);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nDet goes to zero at        2!\t\n");
  // Unlike cmatinv, which returns -1 here, sqmatinv returns 0 for a singular matrix, so the
  // printed message is the only sign a caller gets.
  EXPECT_EQ(ret, 0);
  // The partly transformed matrix is stored as it stands: the elimination
  // stopped before dividing by the vanished pivot, so every value is finite.
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) EXPECT_TRUE(std::isfinite(re.m[i][j]) && im.m[i][j] == 0.0);
  EXPECT_TRUE(re.border_intact() && im.border_intact() && a.border_intact());
}

TEST(Sqmatinv, NaNInputReportsAVanishedPivot) {
  Guarded a(2), re(2), im(2);
  // The NaN row of a becomes column 0 of the transposed work matrix, so both pivot candidates of
  // the first step are NaN and the message names step 1.
  a.m[0][0] = NAN;
  a.m[0][1] = NAN;
  a.m[1][0] = 1.0;
  a.m[1][1] = 1.0;
  testing::internal::CaptureStdout();
  sqmatinv(a.m, re.m, im.m, 2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nDet goes to zero at        1!\t\n");
  EXPECT_TRUE(re.border_intact() && im.border_intact());
}

TEST(Sqmatinv, RefusesOrdersAboveTheLimit) {
  // The matrices have the full refused order, so the row pointers are valid for the size passed.
  Guarded a(SQMATINV_MAX + 1), re(SQMATINV_MAX + 1), im(SQMATINV_MAX + 1);
  EXPECT_EQ(sqmatinv(a.m, re.m, im.m, SQMATINV_MAX + 1), -1);
  // The sentinel is still in the first entry, so the refusal comes before any result is stored
  // there.
  EXPECT_EQ(re.m[0][0], 777.0);
  EXPECT_EQ(im.m[0][0], 777.0);
}

}  // namespace
