// Gauss-Jordan elimination and its support routines.
#include <malloc.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/alloc.h"
#include "numeric/linsolve.h"
#include "numeric/nrutil.h"

namespace {

// A row-pointer matrix from rows of values, released with the object.
class Matrix {
 public:
  explicit Matrix(const std::vector<std::vector<double>>& rows)
      : n_(static_cast<int>(rows.size())), m_(static_cast<int>(rows[0].size())) {
    a_ = dmat(n_ - 1, m_ - 1);
    for (int i = 0; i < n_; ++i)
      for (int j = 0; j < m_; ++j) a_[i][j] = rows[i][j];
  }
  ~Matrix() { freedmat(a_, n_ - 1, m_ - 1); }
  Matrix(const Matrix&) = delete;
  Matrix& operator=(const Matrix&) = delete;
  double** get() const { return a_; }
  std::vector<std::vector<double>> rows() const {
    std::vector<std::vector<double>> out(n_, std::vector<double>(m_));
    for (int i = 0; i < n_; ++i)
      for (int j = 0; j < m_; ++j) out[i][j] = a_[i][j];
    return out;
  }

 private:
  int n_;
  int m_;
  double** a_;
};

TEST(Gaussj, SmallSystemsGiveTheirInverseAndSolution) {
  const struct {
    const char* what;
    std::vector<std::vector<double>> a, b, inverse, solution;
  } cases[] = {
      {"diagonal", {{2, 0}, {0, 4}}, {{2}, {8}}, {{0.5, 0}, {0, 0.25}}, {{1}, {2}}},
      // The pivot 1 of row 1 is taken first; the row exchange is undone on
      // the columns of the inverse.
      {"permutation", {{0, 1}, {1, 0}}, {{3}, {5}}, {{0, 1}, {1, 0}}, {{5}, {3}}},
      {"two right-hand sides", {{1, 1}, {1, -1}}, {{2, 4}, {0, 2}}, {{0.5, 0.5}, {0.5, -0.5}},
       {{1, 3}, {1, 1}}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    Matrix a(tc.a);
    Matrix b(tc.b);
    gaussj(a.get(), static_cast<int>(tc.a.size()), b.get(), static_cast<int>(tc.b[0].size()));
    EXPECT_EQ(a.rows(), tc.inverse);
    EXPECT_EQ(b.rows(), tc.solution);
  }
}

// A full 4 x 4 system that needs row exchanges: the product of the original
// matrix with the inverse and with the solution, worked out here, must give
// the identity and the right-hand sides.
TEST(Gaussj, InverseAndSolutionSatisfyTheOriginalSystem) {
  const std::vector<std::vector<double>> A = {
      {0.0, 2.0, -1.0, 3.0}, {4.0, 1.0, 0.5, -2.0}, {-1.0, 3.0, 2.0, 1.0}, {2.0, -1.0, 5.0, 0.0}};
  const std::vector<std::vector<double>> B = {{1.0, 0.0}, {2.0, -1.0}, {0.0, 3.0}, {-4.0, 2.0}};
  Matrix a(A);
  Matrix b(B);
  gaussj(a.get(), 4, b.get(), 2);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      double sum = 0.0;
      for (int k = 0; k < 4; ++k) sum += A[i][k] * a.get()[k][j];
      EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, 1e-12) << i << "," << j;
    }
    for (int j = 0; j < 2; ++j) {
      double sum = 0.0;
      for (int k = 0; k < 4; ++k) sum += A[i][k] * b.get()[k][j];
      EXPECT_NEAR(sum, B[i][j], 1e-12) << i << "," << j;
    }
  }
}

TEST(Gaussj, SingularMatricesStopTheProcess) {
  const struct {
    const char* what;
    std::vector<std::vector<double>> a;
    const char* message;
  } cases[] = {
      // The pivot 2 is taken first; then only a zero pivot is left.
      {"zero row", {{1, 2}, {0, 0}},
       "^Numerical Recipes run-time error...\ngaussj: Singular Matrix-2\n"
       "...now exiting to system...\n$"},
      {"dependent rows", {{1, 2, 4}, {2, 4, 8}, {1, 0, 1}}, "gaussj: Singular Matrix-2"},
      {"not a number", {{NAN, NAN}, {NAN, NAN}}, "gaussj: Singular Matrix-1"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    Matrix a(tc.a);
    const int n = static_cast<int>(tc.a.size());
    EXPECT_EXIT(gaussj(a.get(), n, nullptr, 0), testing::ExitedWithCode(1), tc.message);
  }
}

TEST(Nrutil, IvectorOffersIndicesFromLoMinusOneToHi) {
  const struct {
    int lo, hi;
  } cases[] = {{0, 5}, {1, 1}, {3, 7}, {-2, 2}, {0, -1}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(testing::Message() << tc.lo << ".." << tc.hi);
    int* v = ivector(tc.lo, tc.hi);
    // The storage starts at index lo - 1 and holds every index up to hi.
    const size_t needed = static_cast<size_t>(tc.hi - tc.lo + 2) * sizeof(int);
    EXPECT_GE(malloc_usable_size(&v[tc.lo - 1]), needed);
    for (int i = tc.lo - 1; i <= tc.hi; ++i) v[i] = 100 + i;
    free_ivector(v, tc.lo, tc.hi);
  }
}

TEST(Nrutil, NrerrorAndAnEmptyRangeStopWithStatusOne) {
  EXPECT_EXIT(nrerror("something failed"), testing::ExitedWithCode(1),
              "^Numerical Recipes run-time error...\nsomething failed\n"
              "...now exiting to system...\n$");
  EXPECT_EXIT(ivector(5, 2), testing::ExitedWithCode(1), "allocation failure in ivector\\(\\)");
}

}  // namespace
