// Copying and printing of real matrices and vectors.
#include "numeric/matutil.h"

void copy_mat(double** a, double** b, int n) {
  for (int i = 0; i < n; i++) {
    // Copies the elements and not the row pointers, so b must already have n rows of n elements.
    for (int j = 0; j < n; j++) b[i][j] = a[i][j];
  }
}

void avec2pvec(const double* a, double* v, int n) {
  // For n = 3 this reads elements 2, 5 and 8.
  for (int i = 0; i < n; i++) v[i] = a[i * n + n - 1];
}

int matout(FILE* stream, const double* a, int n, int m) {
  fprintf(stream, "Printing Matrix with matout\n");
  fprintf(stream, "\n");
  for (int i = 0; i < n; i++) {
    if (i % 5 == 0) fprintf(stream, "\n");
    for (int j = 0; j < m; j++) {
      // With m = 6 a row breaks before columns 0 and 4, so it prints as four values and then two.
      if (j % 4 == 0) fprintf(stream, "\n");
      fprintf(stream, "%13.9f  ", a[i * m + j]);
    }
    fprintf(stream, "\n");
    fprintf(stream, "\n");
  }
  return 0;
}

int vecout(FILE* stream, const double* v, int n) {
  fprintf(stream, "Printing Vector with vecout\n");
  for (int i = 0; i < n; i++) {
    if (i % 4 == 0) fprintf(stream, "\n");
    fprintf(stream, "%13.9f  ", v[i]);
  }
  fprintf(stream, "\n");
  return 0;
}
