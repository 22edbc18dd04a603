// Copying and printing of real matrices and vectors, in the two layouts the
// numerical code uses: row-pointer matrices (from dmat) and flat row-major
// arrays (element (i, j) of an n-column array at i * n + j).
#pragma once

#include <cstdio>

// b[i][j] = a[i][j] for i, j < n; both are row-pointer matrices.
void copy_mat(double** a, double** b, int n);

// v[i] = a[i * n + n - 1] for i < n: the last column of the flat n x n a.
void avec2pvec(const double* a, double* v, int n);

// Prints the flat n x m array a to stream under the heading
// "Printing Matrix with matout\n": a blank line before every fifth row
// (starting with row 0), a line break before every fourth column (starting
// with column 0), each element as "%13.9f  ", two newlines after each row.
// Returns 0.
int matout(FILE* stream, const double* a, int n, int m);

// Prints v[0..n-1] to stream under "Printing Vector with vecout\n", four
// "%13.9f  " values to a line, each line begun by a newline, and a final
// newline. Returns 0.
int vecout(FILE* stream, const double* v, int n);
