// Shared checks for the eigen decomposition tests: run eigen on a copy of a
// matrix and measure how well its output satisfies A V = V diag(lambda).
#pragma once

#include <cmath>
#include <complex>
#include <vector>

#include "numeric/eigen.h"

namespace eigencheck {

struct Decomp {
  int n = 0;
  std::vector<double> a;  // the matrix as passed (eigen overwrites its copy)
  std::vector<double> rr, ri, vr, vi;
  int ret = 0;

  std::complex<double> value(int k) const { return {rr[k], ri[k]}; }
  std::complex<double> vec(int i, int k) const { return {vr[i * n + k], vi[i * n + k]}; }
};

inline Decomp decompose(const std::vector<double>& a, int n, int job = 1) {
  Decomp d;
  d.n = n;
  d.a = a;
  std::vector<double> work_a = a, work(2 * n);
  d.rr.assign(n, -99.0);
  d.ri.assign(n, -99.0);
  d.vr.assign(n * n, 0.0);
  d.vi.assign(n * n, 0.0);
  d.ret = eigen(job, work_a.data(), n, d.rr.data(), d.ri.data(), d.vr.data(), d.vi.data(), work.data());
  return d;
}

inline double frobenius(const std::vector<double>& a) {
  double s = 0.0;
  for (double x : a) s += x * x;
  return std::sqrt(s);
}

inline double column_norm(const Decomp& d, int k) {
  double s = 0.0;
  for (int i = 0; i < d.n; i++) s += std::norm(d.vec(i, k));
  return std::sqrt(s);
}

// Largest over the columns k of |A v_k - lambda_k v_k| / (|A| |v_k|); a zero
// column counts as a total failure (returns 1).
inline double relative_residual(const Decomp& d) {
  const int n = d.n;
  const double anorm = frobenius(d.a);
  double worst = 0.0;
  for (int k = 0; k < n; k++) {
    const double vnorm = column_norm(d, k);
    if (!(vnorm > 0.0)) return 1.0;
    double s = 0.0;
    for (int i = 0; i < n; i++) {
      std::complex<double> av = 0.0;
      for (int j = 0; j < n; j++) av += d.a[i * n + j] * d.vec(j, k);
      s += std::norm(av - d.value(k) * d.vec(i, k));
    }
    const double scale = anorm > 0.0 ? anorm * vnorm : vnorm;
    worst = std::fmax(worst, std::sqrt(s) / scale);
  }
  return worst;
}

inline bool sorted_decreasing(const Decomp& d) {
  for (int k = 0; k + 1 < d.n; k++) {
    if (d.rr[k] < d.rr[k + 1]) return false;
  }
  return true;
}

// The return code eigen must give for the eigenvalues it produced.
inline int expected_code(const Decomp& d) {
  for (int k = 0; k < d.n; k++) {
    if (std::fabs(d.ri[k]) > std::ldexp(1.0, -26)) return 1;
  }
  return 0;
}

}  // namespace eigencheck
