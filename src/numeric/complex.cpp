// Complex arithmetic and Gauss-Jordan inversion.
#include "numeric/complex.h"

#include <cmath>

complex formcom(double re, double im) {
  complex z;
  z.re = re;
  z.im = im;
  return z;
}

complex conj(complex z) { return formcom(z.re, -z.im); }

complex cplus(complex a, complex b) { return formcom(a.re + b.re, a.im + b.im); }

complex cminus(complex a, complex b) { return formcom(a.re - b.re, a.im - b.im); }

complex cby(complex a, complex b) {
  return formcom(a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re);
}

complex cdiv(complex a, complex b) {
  double r, d;
  // Dividing by the larger component of b keeps |r| at most 1, so r * r cannot overflow. For 1 /
  // (2i), r = 0 and d = 2, which gives 0 - 0.5i.
  if (std::fabs(b.im) >= std::fabs(b.re)) {
    r = b.re / b.im;
    d = b.im * (r * r + 1.0);
    return formcom((a.re * r + a.im) / d, (a.im * r - a.re) / d);
  }
  r = b.im / b.re;
  d = b.re * (r * r + 1.0);
  return formcom((a.re + a.im * r) / d, (a.im - a.re * r) / d);
}

complex cexp(complex z) {
  const double e = std::exp(z.re);
  // Without this case a large z.re would make e infinite, and infinity times sin(0) is NaN.
  if (z.im == 0.0) return formcom(e, 0.0);
  return formcom(e * std::cos(z.im), e * std::sin(z.im));
}

complex cfactor(complex z, double d) { return formcom(d * z.re, d * z.im); }

int cxtoy(const complex* x, complex* y, int n) {
  for (int i = 0; i < n; i++) y[i] = x[i];
  return 0;
}

int cmatby(const complex* a, const complex* b, complex* c, int n, int m, int k) {
  for (int i = 0; i < n; i++) {
    for (int j = 0; j < k; j++) {
      complex sum = formcom(0.0, 0.0);
      for (int l = 0; l < m; l++) sum = cplus(sum, cby(a[i * m + l], b[l * k + j]));
      c[i * k + j] = sum;
    }
  }
  return 0;
}

// Pivot size without a square root: 3 + 4i counts as 7. It is zero only when both parts are.
static double csize(complex z) { return std::fabs(z.re) + std::fabs(z.im); }

static void swap_elements(complex* x, int a, int b) {
  const complex keep = x[a];
  x[a] = x[b];
  x[b] = keep;
}

// One elimination step i of cmatinv with the pivot already on the diagonal.
static void eliminate(complex* x, int n, int m, int i) {
  const complex t = cdiv(formcom(1.0, 0.0), x[i * m + i]);
  for (int r = 0; r < n; r++) {
    if (r == i) continue;
    // Taken before the inner loop, which overwrites x[r * m + i].
    const complex t1 = cby(t, x[r * m + i]);
    for (int c = 0; c < m; c++) x[r * m + c] = cminus(x[r * m + c], cby(t1, x[i * m + c]));
    // Column i of the block is no longer needed for the matrix, so it stores the inverse's column.
    // With rows (2, 1) and (1, 1), step 0 has t = 0.5 and t1 = 0.5, leaving row 1 as (-0.5, 0.5).
    x[r * m + i] = cfactor(t1, -1.0);
  }
  // The pivot row is scaled last because the loop above needs its unscaled values; t1 already
  // contains the factor t.
  for (int c = 0; c < m; c++) x[i * m + c] = cby(x[i * m + c], t);
  x[i * m + i] = t;
}

int cmatinv(complex* x, int n, int m, int* space) {
  for (int i = 0; i < n; i++) {
    double largest = 0.0;
    space[i] = i;
    for (int r = i; r < n; r++) {
      const double size = csize(x[r * m + i]);
      if (size > largest) {
        largest = size;
        space[i] = r;
      }
    }
    // A NaN column leaves largest at 0 and is caught here as well.
    if (largest < 1e-20) {
      printf("\nDet goes to zero at %8d!\t\n", i + 1);
      return -1;
    }
    const int p = space[i];
    if (p != i) {
      for (int c = 0; c < m; c++) swap_elements(x, i * m + c, p * m + c);
    }
    eliminate(x, n, m, i);
  }
  // Row exchanges made before inverting become column exchanges of the inverse, undone last first.
  // Rows (0, 1) and (2, 0) leave (0.5, 0) and (0, 1), and exchanging the columns gives (0, 0.5)
  // and (1, 0). Columns from n on hold solutions, which row order does not affect.
  for (int i = n - 1; i >= 0; i--) {
    const int p = space[i];
    if (p == i) continue;
    for (int r = 0; r < n; r++) swap_elements(x, r * m + i, r * m + p);
  }
  return 0;
}

int sqmatinv(double** a, double** invRe, double** invIm, int n) {
  if (n > SQMATINV_MAX) return -1;
  complex w[SQMATINV_MAX * SQMATINV_MAX];
  int pivots[SQMATINV_MAX];
  // Work on the transpose: the inverse of the transpose is the transpose of
  // the inverse, so reading the result back transposed gives inv(a).
  for (int i = 0; i < n; i++) {
    for (int j = 0; j < n; j++) w[j * n + i] = formcom(a[i][j], 0.0);
  }
  // After a vanished pivot cmatinv has reported it; what it leaves is used.
  cmatinv(w, n, n, pivots);
  int positive = 0;
  for (int i = 0; i < n; i++) {
    for (int j = 0; j < n; j++) {
      invRe[i][j] = w[j * n + i].re;
      invIm[i][j] = w[j * n + i].im;
      if (invIm[i][j] > 0.0) positive = 1;
    }
  }
  return positive;
}

int cmatout(FILE* stream, const complex* x, int n, int m) {
  fprintf(stream, "\n");
  for (int i = 0; i < n; i++) {
    // Seven is a minimum width: 1000 prints as 1000.000, eight characters, and pushes the rest of
    // its row right.
    for (int j = 0; j < m; j++) fprintf(stream, "%7.3f%7.3f  ", x[i * m + j].re, x[i * m + j].im);
    fprintf(stream, "\n");
  }
  return 0;
}
