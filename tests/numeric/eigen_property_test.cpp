// Properties of the eigen decomposition and of sqmatinv on seeded random
// matrices of several classes, with Eigen3's EigenSolver as an independent
// reference for the eigenvalues when it is available.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "base/alloc.h"
#include "eigen_check.h"
#include "numeric/complex.h"
#include "numeric/eigen.h"

#ifdef KOVSCAN_HAVE_EIGEN
#include <Eigen/Eigenvalues>
#include <Eigen/SVD>
#endif

namespace {

using eigencheck::Decomp;
using Rng = std::mt19937_64;
using Matrix = std::vector<double>;

double log_uniform(Rng& rng, double lo, double hi) {
  std::uniform_real_distribution<double> u(std::log(lo), std::log(hi));
  return std::exp(u(rng));
}

// A 4 x 4 rate matrix of the pair model: joint frequencies bounded to
// [1e-5, 0.9999999] and normalised, rates in [1e-6, 10], sometimes tied as
// the model's restrictions tie them; each entry is a rate times the
// conditional frequency of the target state, double changes have rate 0 and
// each row sums to 0. Pi_i Q_ij = Pi_j Q_ji, so the spectrum is real.
Matrix pair_rate_matrix(Rng& rng) {
  double pi[4], sum = 0.0;
  const int extreme = static_cast<int>(rng() % 6);  // sometimes one dominant state
  for (int i = 0; i < 4; i++) {
    pi[i] = extreme < 4 ? (i == extreme ? 0.9999999 : 1e-5) : log_uniform(rng, 1e-5, 0.9999999);
    sum += pi[i];
  }
  for (double& p : pi) p /= sum;
  double r[4];
  for (double& x : r) x = log_uniform(rng, 1e-6, 10.0);
  switch (rng() % 4) {  // ties of restriction flags 1, 2 and 3
    case 0: r[3] = r[0]; break;
    case 1: r[2] = r[1]; break;
    case 2: r[1] = r[2] = r[3] = r[0]; break;
    default: break;
  }
  Matrix q(16, 0.0);
  q[0 * 4 + 1] = r[0] * pi[1] / (pi[0] + pi[1]);
  q[1 * 4 + 0] = r[0] * pi[0] / (pi[0] + pi[1]);
  q[0 * 4 + 2] = r[1] * pi[2] / (pi[0] + pi[2]);
  q[2 * 4 + 0] = r[1] * pi[0] / (pi[0] + pi[2]);
  q[1 * 4 + 3] = r[2] * pi[3] / (pi[1] + pi[3]);
  q[3 * 4 + 1] = r[2] * pi[1] / (pi[1] + pi[3]);
  q[2 * 4 + 3] = r[3] * pi[3] / (pi[2] + pi[3]);
  q[3 * 4 + 2] = r[3] * pi[2] / (pi[2] + pi[3]);
  for (int i = 0; i < 4; i++) {
    double s = 0.0;
    for (int j = 0; j < 4; j++) {
      if (j != i) s += q[i * 4 + j];
    }
    q[i * 4 + i] = 0.0 - s;
  }
  return q;
}

Matrix gaussian(Rng& rng, int n) {
  std::normal_distribution<double> g(0.0, 1.0);
  Matrix a(n * n);
  for (double& x : a) x = g(rng);
  return a;
}

// Entries of random sign and magnitudes from 1e-12 to 1e6. Such matrices
// often have nearly parallel eigenvectors and need strong balancing, so the
// residual and inverse bounds here scale with the balancing spread and with
// cond(V): both bounds are what backward stability promises.
Matrix wide_range(Rng& rng, int n) {
  Matrix a(n * n);
  for (double& x : a) x = (rng() % 2 ? 1.0 : -1.0) * log_uniform(rng, 1e-12, 1e6);
  return a;
}

Matrix with_zero_rows(Rng& rng, int n) {
  Matrix a = gaussian(rng, n);
  const int rows = 1 + static_cast<int>(rng() % 2);
  for (int k = 0; k < rows; k++) {
    const int i = static_cast<int>(rng() % n);
    for (int j = 0; j < n; j++) a[i * n + j] = 0.0;
  }
  return a;
}

// S * J * S^-1 computed exactly in integers: J has integer eigenvalues
// (distinct per block) and Jordan blocks of sizes 1 to 3, S is a product of
// unit triangular integer matrices, so S^-1 is an integer matrix too and the
// result is exactly defective. With delta != 0 every Jordan block gets delta
// in its bottom-left corner, which splits it (nearly defective).
struct Jordan {
  Matrix a;
  std::vector<double> eigenvalues;  // exact, with multiplicity (delta = 0)
  int largest_block = 1;
};

Jordan jordan_matrix(Rng& rng, int n, double delta) {
  std::vector<int64_t> j(n * n, 0), s(n * n, 0), si(n * n, 0);
  Jordan out;
  std::vector<int> corners;  // (last row, first column) of each block, as i * n + j
  int start = 0, value = static_cast<int>(rng() % 7) - 3;
  while (start < n) {
    int size = 1 + static_cast<int>(rng() % 3);
    if (start == 0 && size == 1) size = 2;  // at least one real Jordan block
    size = std::min(size, n - start);
    out.largest_block = std::max(out.largest_block, size);
    for (int k = start; k < start + size; k++) {
      j[k * n + k] = value;
      if (k > start) j[(k - 1) * n + k] = 1;
      out.eigenvalues.push_back(value);
    }
    if (size > 1) corners.push_back((start + size - 1) * n + start);
    start += size;
    value += 1 + static_cast<int>(rng() % 3);
  }
  // S = L U with unit diagonals and entries in -1..1; S^-1 = U^-1 L^-1.
  std::vector<int64_t> l(n * n, 0), u(n * n, 0), li(n * n, 0), ui(n * n, 0);
  for (int i = 0; i < n; i++) {
    l[i * n + i] = u[i * n + i] = 1;
    for (int k = 0; k < i; k++) {
      l[i * n + k] = static_cast<int>(rng() % 3) - 1;
      u[k * n + i] = static_cast<int>(rng() % 3) - 1;
    }
  }
  auto mul = [n](const std::vector<int64_t>& x, const std::vector<int64_t>& y) {
    std::vector<int64_t> z(n * n, 0);
    for (int i = 0; i < n; i++)
      for (int k = 0; k < n; k++)
        for (int c = 0; c < n; c++) z[i * n + c] += x[i * n + k] * y[k * n + c];
    return z;
  };
  // Inverse of a unit triangular integer matrix by forward substitution on
  // each unit vector; works for lower (lower = true) and upper.
  auto unit_inverse = [n](const std::vector<int64_t>& t, bool lower) {
    std::vector<int64_t> inv(n * n, 0);
    for (int c = 0; c < n; c++) {
      for (int step = 0; step < n; step++) {
        const int i = lower ? step : n - 1 - step;
        int64_t v = i == c ? 1 : 0;
        for (int k = 0; k < n; k++) {
          if (k != i && (lower ? k < i : k > i)) v -= t[i * n + k] * inv[k * n + c];
        }
        inv[i * n + c] = v;
      }
    }
    return inv;
  };
  li = unit_inverse(l, true);
  ui = unit_inverse(u, false);
  s = mul(l, u);
  si = mul(ui, li);
  const std::vector<int64_t> a = mul(mul(s, j), si);
  out.a.assign(a.begin(), a.end());
  if (delta != 0.0) {
    // Perturb J (not A) and transform in floating point.
    Matrix jd(j.begin(), j.end()), sd(s.begin(), s.end()), sid(si.begin(), si.end());
    for (int c : corners) jd[c] = delta;
    Matrix t(n * n, 0.0);
    for (int i = 0; i < n; i++)
      for (int k = 0; k < n; k++)
        for (int c = 0; c < n; c++) t[i * n + c] += sd[i * n + k] * jd[k * n + c];
    Matrix r(n * n, 0.0);
    for (int i = 0; i < n; i++)
      for (int k = 0; k < n; k++)
        for (int c = 0; c < n; c++) r[i * n + c] += t[i * n + k] * sid[k * n + c];
    out.a = r;
  }
  return out;
}

// Greedy matching of our eigenvalues with a reference set: the largest
// distance of a matched pair.
double spectrum_distance(const Decomp& d, std::vector<std::complex<double>> ref) {
  double worst = 0.0;
  for (int k = 0; k < d.n; k++) {
    auto best = ref.begin();
    for (auto it = ref.begin(); it != ref.end(); ++it) {
      if (std::abs(*it - d.value(k)) < std::abs(*best - d.value(k))) best = it;
    }
    worst = std::fmax(worst, std::abs(*best - d.value(k)));
    ref.erase(best);
  }
  return worst;
}

std::vector<std::complex<double>> spectrum(const Decomp& d) {
  std::vector<std::complex<double>> out;
  for (int k = 0; k < d.n; k++) out.push_back(d.value(k));
  return out;
}

#ifdef KOVSCAN_HAVE_EIGEN
std::vector<std::complex<double>> reference_eigenvalues(const Matrix& a, int n) {
  Eigen::MatrixXd m(n, n);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) m(i, j) = a[i * n + j];
  Eigen::EigenSolver<Eigen::MatrixXd> solver(m, false);
  std::vector<std::complex<double>> out;
  for (int k = 0; k < n; k++) out.push_back(solver.eigenvalues()[k]);
  return out;
}
#endif

// A real basis of the eigenvector space: u for a real eigenvalue or the
// first member of a pair, v for the second. Columns normalised when asked.
Matrix real_basis(const Decomp& d, bool normalise) {
  const int n = d.n;
  Matrix w(n * n);
  for (int k = 0; k < n; k++) {
    const std::vector<double>& src = d.ri[k] < 0.0 ? d.vi : d.vr;
    double norm = 0.0;
    for (int i = 0; i < n; i++) norm += src[i * n + k] * src[i * n + k];
    norm = normalise ? std::sqrt(norm) : 1.0;
    for (int i = 0; i < n; i++) w[i * n + k] = src[i * n + k] / norm;
  }
  return w;
}

// max |W W^-1 - I| and max |W^-1 W - I| with W^-1 from sqmatinv, and its
// result code.
struct InverseCheck {
  double error = 0.0;
  int code = 0;
};

InverseCheck check_inverse(const Matrix& w, int n) {
  double** a = dmat(n, n);
  double** re = dmat(n, n);
  double** im = dmat(n, n);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) a[i][j] = w[i * n + j];
  InverseCheck out;
  out.code = sqmatinv(a, re, im, n);
  for (int i = 0; i < n; i++) {
    for (int j = 0; j < n; j++) {
      double left = 0.0, right = 0.0;
      for (int k = 0; k < n; k++) {
        left += a[i][k] * re[k][j];
        right += re[i][k] * a[k][j];
      }
      const double id = i == j ? 1.0 : 0.0;
      out.error = std::fmax(out.error, std::fmax(std::fabs(left - id), std::fabs(right - id)));
      out.error = std::fmax(out.error, std::fabs(im[i][j]));
    }
  }
  freedmat(a, n, n);
  freedmat(re, n, n);
  freedmat(im, n, n);
  return out;
}

// Ratio of the largest to the smallest balancing factor. Vectors computed
// for the balanced matrix D^-1 A D are backward stable for it; mapped back
// through D their residual in A's norm can grow by up to this ratio.
double balance_spread(const Matrix& a, int n) {
  Matrix b = a, scale(n);
  int low = 0, high = 0;
  balance(b.data(), n, &low, &high, scale.data());
  double lo = 1.0, hi = 1.0;
  for (int i = low; i <= high; i++) {
    lo = std::fmin(lo, scale[i]);
    hi = std::fmax(hi, scale[i]);
  }
  return hi / lo;
}

#ifdef KOVSCAN_HAVE_EIGEN
double condition_number(const Matrix& w, int n) {
  Eigen::MatrixXd m(n, n);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) m(i, j) = w[i * n + j];
  Eigen::JacobiSVD<Eigen::MatrixXd> svd(m);
  return svd.singularValues()(0) / svd.singularValues()(n - 1);
}
#endif

constexpr double kEps = 0x1p-52;

struct Expectations {
  double residual = 1e-10;       // relative residual of A V = V diag(lambda)
  bool residual_by_balance = false;  // allow 64 eps times the balancing spread
  double reference = 1e-9;       // eigenvalue agreement with EigenSolver, relative to |A|
  bool invertible = true;        // sqmatinv(V) gives V V^-1 = I to 1e-10 ...
  bool inverse_by_condition = false;  // ... or to 64 eps cond(V) when that is larger
  bool normalise_basis = true;
  bool may_not_converge = false;  // -1 is an accepted outcome
};

// Runs the common checks on one matrix; returns the decomposition for
// class-specific checks.
Decomp check_matrix(const Matrix& a, int n, const Expectations& ex) {
  const Decomp d = eigencheck::decompose(a, n);
  if (!ex.may_not_converge) {
    EXPECT_NE(d.ret, -1);
  }
  if (d.ret == -1) return d;
  EXPECT_EQ(d.ret, eigencheck::expected_code(d));
  EXPECT_TRUE(eigencheck::sorted_decreasing(d));
  double residual = ex.residual;
  if (ex.residual_by_balance) residual = std::fmax(residual, 64.0 * kEps * balance_spread(a, n));
  EXPECT_LT(eigencheck::relative_residual(d), residual);
  // Real eigenvalues have real vectors.
  for (int k = 0; k < n; k++) {
    if (d.ri[k] != 0.0) continue;
    for (int i = 0; i < n; i++) EXPECT_EQ(d.vi[i * n + k], 0.0);
  }
  // Job 0 finds the same eigenvalues. Not always to the bit: when a
  // negligible subdiagonal element stops being negligible later, the rows
  // above it, which job 0 does not update, rejoin the active block.
  const Decomp values = eigencheck::decompose(a, n, 0);
  EXPECT_NE(values.ret, -1);
  EXPECT_LE(spectrum_distance(values, spectrum(d)), ex.reference * eigencheck::frobenius(a));
#ifdef KOVSCAN_HAVE_EIGEN
  if (ex.reference > 0.0) {
    EXPECT_LE(spectrum_distance(d, reference_eigenvalues(a, n)),
              ex.reference * eigencheck::frobenius(a));
  }
#endif
  if (ex.invertible) {
    const Matrix w = real_basis(d, ex.normalise_basis);
    double tolerance = 1e-10;
    if (ex.inverse_by_condition) {
#ifdef KOVSCAN_HAVE_EIGEN
      tolerance = std::fmax(tolerance, 64.0 * kEps * condition_number(w, n));
#else
      return d;
#endif
    }
    const InverseCheck inv = check_inverse(w, n);
    EXPECT_LT(inv.error, tolerance);
    EXPECT_EQ(inv.code, 0);
  }
  return d;
}

TEST(EigenProperty, PairRateMatrices) {
  Rng rng(20240601);
  Expectations ex;
  ex.normalise_basis = false;  // the pair model inverts V exactly as returned
  for (int t = 0; t < 300; t++) {
    SCOPED_TRACE(t);
    const Matrix q = pair_rate_matrix(rng);
    const Decomp d = check_matrix(q, 4, ex);
    EXPECT_EQ(d.ret, 0);
    // The stationary eigenvalue 0 is the largest; all others are negative.
    EXPECT_LE(std::fabs(d.rr[0]), 1e-13 * eigencheck::frobenius(q));
    for (int k = 1; k < 4; k++) EXPECT_LT(d.rr[k], 1e-13 * eigencheck::frobenius(q));
  }
}

TEST(EigenProperty, GeneralMatrices) {
  Rng rng(7);
  for (int n : {4, 6}) {
    for (int t = 0; t < 200; t++) {
      SCOPED_TRACE(testing::Message() << "n=" << n << " t=" << t);
      check_matrix(gaussian(rng, n), n, Expectations());
    }
  }
}

TEST(EigenProperty, MatricesWithZeroRows) {
  Rng rng(11);
  for (int n : {4, 6}) {
    for (int t = 0; t < 100; t++) {
      SCOPED_TRACE(testing::Message() << "n=" << n << " t=" << t);
      const Decomp d = check_matrix(with_zero_rows(rng, n), n, Expectations());
      int zeros = 0;
      for (int k = 0; k < n; k++) zeros += std::abs(d.value(k)) < 1e-12;
      EXPECT_GE(zeros, 1);
    }
  }
}

TEST(EigenProperty, EntriesFromTinyToHuge) {
  Rng rng(13);
  for (int n : {4, 6}) {
    for (int t = 0; t < 100; t++) {
      SCOPED_TRACE(testing::Message() << "n=" << n << " t=" << t);
      Expectations ex;
      ex.residual_by_balance = true;
      ex.inverse_by_condition = true;
      check_matrix(wide_range(rng, n), n, ex);
    }
  }
}

TEST(EigenProperty, NearlyDefectiveMatrices) {
  Rng rng(17);
  for (int n : {4, 6}) {
    for (int t = 0; t < 100; t++) {
      SCOPED_TRACE(testing::Message() << "n=" << n << " t=" << t);
      // Splitting a Jordan block by 1e-6 leaves eigenvectors at angles of
      // about 1e-3 (1e-2 for blocks of 3), so V's condition enters the bound.
      Expectations ex;
      ex.inverse_by_condition = true;
      check_matrix(jordan_matrix(rng, n, 1e-6).a, n, ex);
    }
  }
}

// An exactly defective matrix has no basis of eigenvectors, and a Jordan
// block of size k moves its eigenvalue by about eps^(1/k) |A| under
// rounding, so only the residual, the order, the code and eigenvalues within
// that perturbation bound are meaningful here. The QR iteration may also
// fail to converge on an exactly defective block (see the fixed cases), but
// rarely.
TEST(EigenProperty, DefectiveMatrices) {
  Rng rng(19);
  int failures = 0;
  for (int n : {4, 6}) {
    for (int t = 0; t < 100; t++) {
      SCOPED_TRACE(testing::Message() << "n=" << n << " t=" << t);
      const Jordan j = jordan_matrix(rng, n, 0.0);
      const double bound = 100.0 * std::pow(0x1p-52, 1.0 / j.largest_block);
      Expectations ex;
      ex.invertible = false;
      ex.reference = 2.0 * bound;
      ex.may_not_converge = true;
      const Decomp d = check_matrix(j.a, n, ex);
      if (d.ret == -1) {
        failures++;
        continue;
      }
      std::vector<std::complex<double>> exact(j.eigenvalues.begin(), j.eigenvalues.end());
      EXPECT_LE(spectrum_distance(d, exact), bound * eigencheck::frobenius(j.a));
    }
  }
  EXPECT_LE(failures, 4);
}

}  // namespace
