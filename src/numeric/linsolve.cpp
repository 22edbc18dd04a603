#include "numeric/linsolve.h"

#include <cmath>
#include <utility>

#include "numeric/nrutil.h"

namespace {

// Finds the pivot of the next step among the rows not yet pivoted and the
// columns with no pivot; false when no element qualifies (every candidate is
// not a number).
bool find_pivot(double** a, int n, const int* ipiv, int* irow, int* icol) {
  double big = 0.0;
  bool found = false;
  for (int j = 0; j < n; ++j) {
    if (ipiv[j] == 1) continue;
    for (int k = 0; k < n; ++k) {
      if (ipiv[k] == 0) {
        if (std::fabs(a[j][k]) >= big) {
          big = std::fabs(a[j][k]);
          *irow = j;
          *icol = k;
          found = true;
        }
      } else if (ipiv[k] > 1) {
        nrerror("gaussj: Singular Matrix-1");
      }
    }
  }
  return found;
}

}  // namespace

void gaussj(double** a, int n, double** b, int m) {
  int* indxc = ivector(0, n);
  int* indxr = ivector(0, n);
  int* ipiv = ivector(0, n);
  for (int j = 0; j < n; ++j) ipiv[j] = 0;
  for (int i = 0; i < n; ++i) {
    int irow = 0;
    int icol = 0;
    if (!find_pivot(a, n, ipiv, &irow, &icol)) nrerror("gaussj: Singular Matrix-1");
    ++ipiv[icol];
    if (irow != icol) {
      for (int l = 0; l < n; ++l) std::swap(a[irow][l], a[icol][l]);
      for (int l = 0; l < m; ++l) std::swap(b[irow][l], b[icol][l]);
    }
    indxr[i] = irow;
    indxc[i] = icol;
    if (a[icol][icol] == 0.0) nrerror("gaussj: Singular Matrix-2");
    double pivinv = 1.0 / a[icol][icol];
    a[icol][icol] = 1.0;
    for (int l = 0; l < n; ++l) a[icol][l] *= pivinv;
    for (int l = 0; l < m; ++l) b[icol][l] *= pivinv;
    for (int r = 0; r < n; ++r) {
      if (r == icol) continue;
      double d = a[r][icol];
      a[r][icol] = 0.0;
      for (int l = 0; l < n; ++l) a[r][l] -= a[icol][l] * d;
      for (int l = 0; l < m; ++l) b[r][l] -= b[icol][l] * d;
    }
  }
  // The row exchanges of the pivots are undone on the columns of the inverse.
  for (int l = n - 1; l >= 0; --l) {
    if (indxr[l] == indxc[l]) continue;
    for (int k = 0; k < n; ++k) std::swap(a[k][indxr[l]], a[k][indxc[l]]);
  }
  free_ivector(ipiv, 0, n);
  free_ivector(indxr, 0, n);
  free_ivector(indxc, 0, n);
}
