// The QR stage of the eigen decomposition: eigenvalues of an upper
// Hessenberg matrix by the double-shift QR algorithm and, when asked,
// eigenvectors by back-substitution on the quasi-triangular result and
// back-transformation through the accumulated similarity transformations.
#include <cmath>

#include "numeric/complex.h"
#include "numeric/eigen.h"

namespace {

constexpr double kEps = 0x1p-52;  // 2^-52, the unit roundoff of a double
constexpr int kMaxIterations = 30;
constexpr double kShiftFactor = 0.75;
constexpr double kShiftSquareFactor = -0.4375;

// |a| carrying the sign of b (a non-negative b, -0 included, counts as +).
inline double with_sign(double a, double b) { return b < 0.0 ? -std::fabs(a) : std::fabs(a); }

// The matrix being iterated, its transformation matrix and what to update.
struct Qr {
  double* h;  // Hessenberg matrix, n x n row-major
  double* z;  // accumulated transformations (vectors wanted only)
  int n;
  int low;
  int high;
  bool vectors;
};

inline double& H(const Qr& q, int i, int j) { return q.h[i * q.n + j]; }
inline double& Z(const Qr& q, int i, int j) { return q.z[i * q.n + j]; }

// Lowest l in low..en such that the subdiagonal element (l, l-1) is
// negligible (l = low when none is).
int small_subdiagonal(const Qr& q, int en, double norm) {
  int l = en;
  for (; l > q.low; l--) {
    double s = std::fabs(H(q, l - 1, l - 1)) + std::fabs(H(q, l, l));
    if (s == 0.0) s = norm;
    if (std::fabs(H(q, l, l - 1)) <= kEps * s) break;
  }
  return l;
}

// One double-shift QR sweep over rows l..en, started at row m with the first
// column (p, q, r) of the shifted product; x, y, w are the shift terms.
void qr_sweep(const Qr& v, int l, int m, int en, double p, double q, double r) {
  const int na = en - 1;
  for (int i = m + 2; i <= en; i++) {
    H(v, i, i - 2) = 0.0;
    if (i != m + 2) H(v, i, i - 3) = 0.0;
  }
  for (int k = m; k <= na; k++) {
    const bool notlas = k != na;
    double x = 0.0;
    if (k != m) {
      p = H(v, k, k - 1);
      q = H(v, k + 1, k - 1);
      r = notlas ? H(v, k + 2, k - 1) : 0.0;
      x = std::fabs(p) + std::fabs(q) + std::fabs(r);
      if (x == 0.0) continue;
      p /= x;
      q /= x;
      r /= x;
    }
    const double s = with_sign(std::sqrt(p * p + q * q + r * r), p);
    if (k != m) {
      H(v, k, k - 1) = -s * x;
    } else if (l != m) {
      H(v, k, k - 1) = -H(v, k, k - 1);
    }
    p += s;
    x = p / s;
    const double y = q / s;
    const double zz = r / s;
    q /= p;
    r /= p;
    // Rows k..k+2 from the left; without vectors only the active block.
    const int jhi = v.vectors ? v.n - 1 : en;
    for (int j = k; j <= jhi; j++) {
      p = H(v, k, j) + q * H(v, k + 1, j);
      if (notlas) {
        p = p + r * H(v, k + 2, j);
        H(v, k + 2, j) = H(v, k + 2, j) - p * zz;
      }
      H(v, k + 1, j) = H(v, k + 1, j) - p * y;
      H(v, k, j) = H(v, k, j) - p * x;
    }
    // Columns k..k+2 from the right.
    const int ilo = v.vectors ? 0 : l;
    const int ihi = en < k + 3 ? en : k + 3;
    for (int i = ilo; i <= ihi; i++) {
      p = x * H(v, i, k) + y * H(v, i, k + 1);
      if (notlas) {
        p = p + zz * H(v, i, k + 2);
        H(v, i, k + 2) = H(v, i, k + 2) - p * r;
      }
      H(v, i, k + 1) = H(v, i, k + 1) - p * q;
      H(v, i, k) = H(v, i, k) - p;
    }
    if (!v.vectors) continue;
    for (int i = v.low; i <= v.high; i++) {
      p = x * Z(v, i, k) + y * Z(v, i, k + 1);
      if (notlas) {
        p = p + zz * Z(v, i, k + 2);
        Z(v, i, k + 2) = Z(v, i, k + 2) - p * r;
      }
      Z(v, i, k + 1) = Z(v, i, k + 1) - p * q;
      Z(v, i, k) = Z(v, i, k) - p;
    }
  }
}

// Applies the plane rotation (p, q) to rows and columns na and en = na + 1,
// which triangularises a 2 x 2 block with real roots.
void rotate_pair(const Qr& v, int na, double p, double q) {
  const int en = na + 1;
  for (int j = na; j < v.n; j++) {
    const double zz = H(v, na, j);
    H(v, na, j) = q * zz + p * H(v, en, j);
    H(v, en, j) = q * H(v, en, j) - p * zz;
  }
  for (int i = 0; i <= en; i++) {
    const double zz = H(v, i, na);
    H(v, i, na) = q * zz + p * H(v, i, en);
    H(v, i, en) = q * H(v, i, en) - p * zz;
  }
  for (int i = v.low; i <= v.high; i++) {
    const double zz = Z(v, i, na);
    Z(v, i, na) = q * zz + p * Z(v, i, en);
    Z(v, i, en) = q * Z(v, i, en) - p * zz;
  }
}

// The two roots of the converged 2 x 2 block at rows na, en = na + 1, with
// x = H(en, en), y = H(na, na), w = H(en, na) * H(na, en) and shift t.
void two_roots(const Qr& v, int en, double x, double y, double w, double t, double* rr,
               double* ri) {
  const int na = en - 1;
  double p = (y - x) / 2.0;
  double q = p * p + w;
  double zz = std::sqrt(std::fabs(q));
  H(v, en, en) = x + t;
  x = H(v, en, en);
  H(v, na, na) = y + t;
  if (q < 0.0) {
    rr[na] = x + p;
    rr[en] = x + p;
    ri[na] = zz;
    ri[en] = -zz;
    return;
  }
  zz = p + with_sign(zz, p);
  rr[na] = x + zz;
  rr[en] = rr[na];
  if (zz != 0.0) rr[en] = x - w / zz;
  ri[na] = 0.0;
  ri[en] = 0.0;
  if (!v.vectors) return;
  x = H(v, en, na);
  const double s = std::fabs(x) + std::fabs(zz);
  p = x / s;
  q = zz / s;
  const double r = std::sqrt(p * p + q * q);
  rotate_pair(v, na, p / r, q / r);
}

// Finds every eigenvalue of the block low..high into rr + i*ri, leaving the
// quasi-triangular form in h. Returns 0, or -1 when an eigenvalue (or pair)
// still needs an iteration after 30.
int find_eigenvalues(const Qr& v, double norm, double* rr, double* ri) {
  int en = v.high;
  double t = 0.0;
  while (en >= v.low) {
    int its = 0;
    const int na = en - 1;
    const int enm2 = na - 1;
    for (;;) {
      const int l = small_subdiagonal(v, en, norm);
      double x = H(v, en, en);
      if (l == en) {
        H(v, en, en) = x + t;
        rr[en] = H(v, en, en);
        ri[en] = 0.0;
        en = na;
        break;
      }
      double y = H(v, na, na);
      double w = H(v, en, na) * H(v, na, en);
      if (l == na) {
        two_roots(v, en, x, y, w, t, rr, ri);
        en = enm2;
        break;
      }
      if (its == kMaxIterations) return -1;
      if (its == 10 || its == 20) {
        // Exceptional shift, to break a cycle.
        t += x;
        for (int i = v.low; i <= en; i++) H(v, i, i) -= x;
        const double s = std::fabs(H(v, en, na)) + std::fabs(H(v, na, enm2));
        x = kShiftFactor * s;
        y = x;
        w = kShiftSquareFactor * s * s;
      }
      its++;
      // Look for two consecutive small subdiagonal elements.
      double p = 0.0, q = 0.0, r = 0.0;
      int m = enm2;
      for (;; m--) {
        const double zz = H(v, m, m);
        r = x - zz;
        const double s0 = y - zz;
        p = (r * s0 - w) / H(v, m + 1, m) + H(v, m, m + 1);
        q = H(v, m + 1, m + 1) - zz - r - s0;
        r = H(v, m + 2, m + 1);
        const double s = std::fabs(p) + std::fabs(q) + std::fabs(r);
        p /= s;
        q /= s;
        r /= s;
        if (m == l) break;
        if (std::fabs(H(v, m, m - 1)) * (std::fabs(q) + std::fabs(r)) <=
            kEps * std::fabs(p) *
                (std::fabs(H(v, m - 1, m - 1)) + std::fabs(zz) + std::fabs(H(v, m + 1, m + 1))))
          break;
      }
      qr_sweep(v, l, m, en, p, q, r);
    }
  }
  return 0;
}

// Back-substitution for the real eigenvalue p = rr[en]: the vector goes into
// column en of the quasi-triangular matrix.
void substitute_real(const Qr& v, int en, const double* rr, const double* ri, double norm) {
  const double p = rr[en];
  int m = en;
  double zz = 0.0, s = 0.0;
  H(v, en, en) = 1.0;
  for (int i = en - 1; i >= 0; i--) {
    const double w = H(v, i, i) - p;
    double r = 0.0;
    for (int j = m; j <= en; j++) r += H(v, i, j) * H(v, j, en);
    if (ri[i] < 0.0) {
      zz = w;
      s = r;
      continue;
    }
    m = i;
    if (ri[i] == 0.0) {
      double t = w;
      if (t == 0.0) t = kEps * norm;
      H(v, i, en) = -r / t;
      continue;
    }
    // Rows i, i+1 form a complex 2 x 2 block: solve the real 2 x 2 system.
    const double x = H(v, i, i + 1);
    const double y = H(v, i + 1, i);
    const double q = (rr[i] - p) * (rr[i] - p) + ri[i] * ri[i];
    const double t = (x * s - zz * r) / q;
    H(v, i, en) = t;
    if (std::fabs(x) > std::fabs(zz)) {
      H(v, i + 1, en) = (-r - w * t) / x;
    } else {
      H(v, i + 1, en) = (-s - y * t) / zz;
    }
  }
}

inline void store(const Qr& v, int i, int a, int b, complex c) {
  H(v, i, a) = c.re;
  H(v, i, b) = c.im;
}

// Back-substitution for the complex pair whose second member is en (ri[en]
// < 0): real parts go into column na = en - 1, imaginary parts into en.
void substitute_complex(const Qr& v, int en, const double* rr, const double* ri, double norm) {
  const int na = en - 1;
  const double p = rr[en];
  const double q = ri[en];
  int m = na;
  if (std::fabs(H(v, en, na)) > std::fabs(H(v, na, en))) {
    H(v, na, na) = q / H(v, en, na);
    H(v, na, en) = -(H(v, en, en) - p) / H(v, en, na);
  } else {
    store(v, na, na, en, cdiv(formcom(0.0, -H(v, na, en)), formcom(H(v, na, na) - p, q)));
  }
  H(v, en, na) = 0.0;
  H(v, en, en) = 1.0;
  double zz = 0.0, r = 0.0, s = 0.0;
  for (int i = na - 1; i >= 0; i--) {
    const double w = H(v, i, i) - p;
    double ra = 0.0, sa = 0.0;
    for (int j = m; j <= en; j++) {
      ra += H(v, i, j) * H(v, j, na);
      sa += H(v, i, j) * H(v, j, en);
    }
    if (ri[i] < 0.0) {
      zz = w;
      r = ra;
      s = sa;
      continue;
    }
    m = i;
    if (ri[i] == 0.0) {
      store(v, i, na, en, cdiv(formcom(-ra, -sa), formcom(w, q)));
      continue;
    }
    const double x = H(v, i, i + 1);
    const double y = H(v, i + 1, i);
    double vr = (rr[i] - p) * (rr[i] - p) + ri[i] * ri[i] - q * q;
    const double vi = (rr[i] - p) * 2.0 * q;
    if (vr == 0.0 && vi == 0.0) {
      vr = kEps * norm *
           (std::fabs(w) + std::fabs(q) + std::fabs(x) + std::fabs(y) + std::fabs(zz));
    }
    store(v, i, na, en,
          cdiv(formcom(x * r - zz * ra + q * sa, x * s - zz * sa - q * ra), formcom(vr, vi)));
    if (std::fabs(x) > std::fabs(zz) + std::fabs(q)) {
      H(v, i + 1, na) = (-ra - w * H(v, i, na) + q * H(v, i, en)) / x;
      H(v, i + 1, en) = (-sa - w * H(v, i, en) - q * H(v, i, na)) / x;
    } else {
      store(v, i + 1, na, en,
            cdiv(formcom(-r - y * H(v, i, na), -s - y * H(v, i, en)), formcom(zz, q)));
    }
  }
}

// Vectors of the isolated rows, then multiplication by the accumulated
// transformations, column n-1 down to low.
void transform_back(const Qr& v) {
  const int n = v.n;
  for (int i = 0; i < n; i++) {
    if (i >= v.low && i <= v.high) continue;
    for (int j = i; j < n; j++) Z(v, i, j) = H(v, i, j);
  }
  for (int j = n - 1; j >= v.low; j--) {
    const int m = j < v.high ? j : v.high;
    for (int i = v.low; i <= v.high; i++) {
      double zz = 0.0;
      for (int k = v.low; k <= m; k++) zz = zz + Z(v, i, k) * H(v, k, j);
      Z(v, i, j) = zz;
    }
  }
}

// A complex pair arrives as real part in column j and imaginary part in
// column j + 1 of vr; it leaves as u + iv in column j and u - iv in j + 1.
void repack_pairs(int n, const double* ri, double* vr, double* vi) {
  for (int j = 0; j + 1 < n; j++) {
    if (ri[j] == 0.0) continue;
    for (int i = 0; i < n; i++) {
      vi[i * n + j] = vr[i * n + j + 1];
      vr[i * n + j + 1] = vr[i * n + j];
      vi[i * n + j + 1] = -vi[i * n + j];
    }
    j++;
  }
}

}  // namespace

int realeig(int job, double* A, int n, int low, int high, double* rr, double* ri, double* vr,
            double* vi) {
  const Qr v = {A, vr, n, low, high, job != 0};
  double norm = 0.0;
  for (int i = 0; i < n; i++) {
    rr[i] = 0.0;
    ri[i] = 0.0;
  }
  for (int i = 0; i < n; i++) {
    for (int j = i > 0 ? i - 1 : 0; j < n; j++) norm += std::fabs(H(v, i, j));
    if (i < low || i > high) rr[i] = H(v, i, i);
  }
  if (find_eigenvalues(v, norm, rr, ri) == -1) return -1;
  if (job == 0) return 0;
  if (norm != 0.0) {
    for (int en = n - 1; en >= 0; en--) {
      if (ri[en] == 0.0) {
        substitute_real(v, en, rr, ri, norm);
      } else if (ri[en] < 0.0) {
        substitute_complex(v, en, rr, ri, norm);
      }
    }
    transform_back(v);
  }
  repack_pairs(n, ri, vr, vi);
  return 0;
}
