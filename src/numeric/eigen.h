// Eigenvalues and eigenvectors of a real general square matrix.
//
// The classic dense sequence: balancing by permutations and powers of 2,
// reduction to upper Hessenberg form by stabilised elementary similarity
// transformations, the double-shift QR algorithm with back-substitution for
// the eigenvectors, back-transformation, and undoing the balancing. The
// constants, iteration limits and operation order are fixed so that results
// are the same bit for bit on every build.
//
// All matrices are flat n x n row-major arrays: element (i, j) at i * n + j.
// The caller supplies every array; nothing is allocated.
#pragma once

// Computes the eigenvalues rr[k] + i*ri[k] of the n x n matrix A (which is
// overwritten) and, when job != 0, the eigenvectors: eigenvector k is column
// k of vr + i*vi (not normalised; a real eigenvalue has a zero vi column; a
// complex pair holds u + iv and u - iv). The eigenvalues are sorted by a
// selection sort into decreasing real part, each column moving with its
// eigenvalue; among equal real parts the sort is not stable. vr and vi must
// be valid n x n arrays even with job 0 (their columns are exchanged by the
// sort). work must hold 2n doubles.
// Returns -1 when some eigenvalue did not converge in 30 QR iterations (the
// outputs are then incomplete and unsorted); otherwise 1 when a sorted
// eigenvalue has |imaginary part| > 2^-26, else 0. With n < 1 it returns 0
// and touches nothing.
int eigen(int job, double* A, int n, double* rr, double* ri, double* vr, double* vi, double* work);

// Balances A in place. On return rows and columns outside *low..*high carry
// isolated eigenvalues. scale (n doubles) records, for a row outside the
// block, the index of the row exchanged with it, and for a row inside it,
// its power-of-2 scale factor.
void balance(double* A, int n, int* low, int* high, double* scale);

// Reduces A in place to upper Hessenberg form within rows low..high, keeping
// the multipliers below the subdiagonal and the interchange row of each
// column in perm (n doubles, holding whole numbers so the caller's double
// scratch serves without type punning). With job != 0 it sets vr to the
// accumulated transformation (starting from the identity) and vi to zero;
// with job 0 it leaves vr and vi untouched.
void elemhess(int job, double* A, int n, int low, int high, double* vr, double* vi, double* perm);

// Eigenvalues of the Hessenberg matrix A by the double-shift QR algorithm
// and, with job != 0, eigenvectors by back-substitution and
// back-transformation through vr (which must hold elemhess's accumulated
// transformation); complex pairs are repacked into vr + i*vi. Returns 0, or
// -1 when an eigenvalue (or pair) has not converged after 30 iterations.
int realeig(int job, double* A, int n, int low, int high, double* rr, double* ri, double* vr,
            double* vi);

// Undoes the balancing on the eigenvectors: scales rows low..high of vr and
// vi by their factors, then exchanges rows back, first rows low-1 down to 0,
// then rows high+1 up to n-1, each with the row recorded for it.
void unbalance(int n, double* vr, double* vi, int low, int high, const double* scale);
