// Eigen decomposition of a real general matrix: balancing, Hessenberg
// reduction, the QR stage (realeig.cpp), unbalancing and the final sort.
#include "numeric/eigen.h"

#include <cmath>

namespace {

constexpr double kRadix = 2.0;
constexpr double kRadixSquared = 4.0;
constexpr double kBalanceAccept = 0.95;

inline void swap_values(double& a, double& b) {
  const double keep = a;
  a = b;
  b = keep;
}

// Exchanges column j with column m over rows 0..l and row j with row m over
// columns k..n-1: the similarity permutation of the balancing.
void exchange(double* a, int n, int j, int m, int k, int l) {
  for (int i = 0; i <= l; i++) swap_values(a[i * n + j], a[i * n + m]);
  for (int i = k; i < n; i++) swap_values(a[j * n + i], a[m * n + i]);
}

// True when row j has no non-zero off-diagonal element in columns k..l.
bool row_isolated(const double* a, int n, int j, int k, int l) {
  for (int i = k; i <= l; i++) {
    if (i != j && a[j * n + i] != 0.0) return false;
  }
  return true;
}

// True when column j has no non-zero off-diagonal element in rows k..l.
bool column_isolated(const double* a, int n, int j, int k, int l) {
  for (int i = k; i <= l; i++) {
    if (i != j && a[i * n + j] != 0.0) return false;
  }
  return true;
}

// One sweep of power-of-2 scaling over the block k..l. Returns true when it
// rescaled some row and column.
bool scale_sweep(double* a, int n, int k, int l, double* scale) {
  bool changed = false;
  for (int i = k; i <= l; i++) {
    double c = 0.0;
    double r = 0.0;
    for (int j = k; j <= l; j++) {
      if (j == i) continue;
      c += std::fabs(a[j * n + i]);
      r += std::fabs(a[i * n + j]);
    }
    // A zero sum cannot be balanced, and an infinite one would never stop
    // the factor search.
    if (c == 0.0 || r == 0.0 || !std::isfinite(c) || !std::isfinite(r)) continue;
    double g = r / kRadix;
    double f = 1.0;
    const double s = c + r;
    while (c < g) {
      f *= kRadix;
      c *= kRadixSquared;
    }
    g = r * kRadix;
    while (c >= g) {
      f /= kRadix;
      c /= kRadixSquared;
    }
    if ((c + r) / f >= kBalanceAccept * s) continue;
    g = 1.0 / f;
    scale[i] *= f;
    changed = true;
    for (int j = k; j < n; j++) a[i * n + j] *= g;
    for (int j = 0; j <= l; j++) a[j * n + i] *= f;
  }
  return changed;
}

// Sets vr to the product of the elementary transformations kept in A and
// perm by the Hessenberg reduction, and vi to zero.
void accumulate_transformations(const double* a, int n, int low, int high, double* vr, double* vi,
                                const double* perm) {
  for (int i = 0; i < n * n; i++) {
    vr[i] = 0.0;
    vi[i] = 0.0;
  }
  for (int j = 0; j < n; j++) vr[j * n + j] = 1.0;
  for (int mp = high - 1; mp > low; mp--) {
    for (int i = mp + 1; i <= high; i++) vr[i * n + mp] = a[i * n + mp - 1];
    const int i = static_cast<int>(perm[mp]);
    if (i == mp) continue;
    for (int j = mp; j <= high; j++) {
      vr[mp * n + j] = vr[i * n + j];
      vr[i * n + j] = 0.0;
    }
    vr[i * n + mp] = 1.0;
  }
}

}  // namespace

void balance(double* A, int n, int* low, int* high, double* scale) {
  int k = 0;
  int l = n - 1;
  // Rows isolating an eigenvalue go to the bottom of the block.
  for (;;) {
    int j = l;
    while (j >= 0 && !row_isolated(A, n, j, 0, l)) j--;
    if (j < 0) break;
    scale[l] = j;
    if (j != l) exchange(A, n, j, l, k, l);
    if (l == 0) {
      // Everything is isolated; row 0 forms the block and keeps factor 1.
      scale[0] = 1.0;
      *low = 0;
      *high = 0;
      return;
    }
    l--;
  }
  // Columns isolating an eigenvalue go to the top of the block.
  for (;;) {
    int j = k;
    while (j <= l && !column_isolated(A, n, j, k, l)) j++;
    if (j > l) break;
    scale[k] = j;
    if (j != k) exchange(A, n, j, k, k, l);
    k++;
  }
  for (int i = k; i <= l; i++) scale[i] = 1.0;
  while (scale_sweep(A, n, k, l, scale)) {
  }
  *low = k;
  *high = l;
}

void elemhess(int job, double* A, int n, int low, int high, double* vr, double* vi, double* perm) {
  for (int m = low + 1; m < high; m++) {
    double x = 0.0;
    int i = m;
    for (int j = m; j <= high; j++) {
      if (std::fabs(A[j * n + m - 1]) > std::fabs(x)) {
        x = A[j * n + m - 1];
        i = j;
      }
    }
    perm[m] = i;
    if (i != m) {
      for (int j = m - 1; j < n; j++) swap_values(A[i * n + j], A[m * n + j]);
      for (int j = 0; j <= high; j++) swap_values(A[j * n + i], A[j * n + m]);
    }
    if (x == 0.0) continue;
    for (int r = m + 1; r <= high; r++) {
      double y = A[r * n + m - 1];
      if (y == 0.0) continue;
      y = y / x;
      A[r * n + m - 1] = y;
      for (int j = m; j < n; j++) A[r * n + j] -= y * A[m * n + j];
      for (int j = 0; j <= high; j++) A[j * n + m] += y * A[j * n + r];
    }
  }
  if (job != 0) accumulate_transformations(A, n, low, high, vr, vi, perm);
}

void unbalance(int n, double* vr, double* vi, int low, int high, const double* scale) {
  for (int i = low; i <= high; i++) {
    const double s = scale[i];
    for (int j = 0; j < n; j++) {
      vr[i * n + j] *= s;
      vi[i * n + j] *= s;
    }
  }
  for (int step = 0; step < n; step++) {
    // Rows low-1 down to 0 first, then rows high+1 up to n-1.
    const int i = step < low ? low - 1 - step : step;
    if (i >= low && i <= high) continue;
    const int k = static_cast<int>(scale[i]);
    if (k == i) continue;
    for (int j = 0; j < n; j++) {
      swap_values(vr[i * n + j], vr[k * n + j]);
      swap_values(vi[i * n + j], vi[k * n + j]);
    }
  }
}

int eigen(int job, double* A, int n, double* rr, double* ri, double* vr, double* vi, double* work) {
  if (n < 1) return 0;
  const double tiny = std::sqrt(std::pow(2.0, -52.0));
  int low = 0;
  int high = 0;
  balance(A, n, &low, &high, work);
  elemhess(job, A, n, low, high, vr, vi, work + n);
  if (realeig(job, A, n, low, high, rr, ri, vr, vi) == -1) return -1;
  if (job != 0) unbalance(n, vr, vi, low, high, work);
  int result = 0;
  for (int i = 0; i < n; i++) {
    int m = i;
    for (int k = i + 1; k < n; k++) {
      if (rr[k] > rr[m]) m = k;
    }
    swap_values(rr[i], rr[m]);
    swap_values(ri[i], ri[m]);
    for (int r = 0; r < n; r++) {
      swap_values(vr[r * n + i], vr[r * n + m]);
      swap_values(vi[r * n + i], vi[r * n + m]);
    }
    if (std::fabs(ri[i]) > tiny) result = 1;
  }
  return result;
}
