// Complex arithmetic on a plain two-double record, and the inversion of
// complex and real square matrices by Gauss-Jordan elimination.
//
// The record is deliberately not std::complex: values are passed by value,
// and every operation spells out its arithmetic so that results are the same
// bit for bit on every build. Nothing here keeps state or allocates.
#pragma once

#include <cstdio>

struct complex {
  double re;
  double im;
};

// Largest order sqmatinv accepts (its working matrix lives on the stack).
constexpr int SQMATINV_MAX = 20;

// The complex number re + i*im.
complex formcom(double re, double im);

// re - i*im; the imaginary part's sign is flipped even when it is zero.
complex conj(complex z);

complex cplus(complex a, complex b);
complex cminus(complex a, complex b);
complex cby(complex a, complex b);

// a / b by the scaled method that never squares a component of b. There is
// no test for b = 0: the result then has NaN components, and callers guard.
complex cdiv(complex a, complex b);

// exp(z); a zero imaginary part (of either sign) gives exactly {e^re, +0}.
complex cexp(complex z);

// d * z.
complex cfactor(complex z, double d);

// Copies x[0..n-1] into y. Returns 0.
int cxtoy(const complex* x, complex* y, int n);

// c = a * b for row-major complex matrices a (n x m), b (m x k), c (n x k);
// each element is summed over l = 0..m-1 in order. c must not overlap a or
// b. Returns 0.
int cmatby(const complex* a, const complex* b, complex* c, int n, int m, int k);

// In-place Gauss-Jordan inversion of the left n x n block of the row-major
// complex matrix x (n rows, m >= n columns), with row pivoting on the size
// |re| + |im| (the topmost of equal sizes wins). The other m - n columns
// receive the inverse applied to them, i.e. the solutions of the systems
// they held. space must hold n ints (the pivot row of each step).
// Returns 0, or -1 after printing "\nDet goes to zero at %8d!\t\n" (1-based
// step) on standard output when every candidate pivot is below 1e-20 in
// size; x is then left partly transformed.
int cmatinv(complex* x, int n, int m, int* space);

// invRe + i*invIm = inverse of the real n x n matrix a (all three are
// row-pointer matrices, e.g. from dmat). The work matrix is on the stack, so
// nothing is allocated. A singular a gets cmatinv's message; the partly
// transformed result is then stored as it stands, without further report.
// Returns 1 when some element of invIm is strictly positive, else 0; returns
// -1 and leaves invRe and invIm untouched when n > SQMATINV_MAX.
int sqmatinv(double** a, double** invRe, double** invIm, int n);

// Prints the n x m complex matrix x to stream: a newline, then per row each
// element as "%7.3f%7.3f  " and a newline. Returns 0.
int cmatout(FILE* stream, const complex* x, int n, int m);
