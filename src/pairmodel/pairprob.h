// Transition probabilities of the pair model by eigen decomposition of its
// rate matrix: Q = V diag(lambda) V^-1, P(t) = V diag(exp(lambda t)) V^-1.
#pragma once

#include "pairmodel/pairmodel.h"

// Decomposes the 4 x 4 row-pointer matrix M (left unchanged) into the
// model's eval, evec (eigenvector k in column k) and ievec (the inverse of
// evec). With logFlag exactly 1 each eigenvalue becomes ln(eval) * 10000.0,
// which undoes the scaling of GetPQMat(model, 1). Allocates nothing and
// prints nothing. Returns 0, or PAIR_EIGEN_FAILED for a matrix with a
// complex eigenvalue (or one the eigen routine cannot resolve); the caller
// reports it (PAIR_EIGEN_MESSAGE) and decides whether the run goes on.
int EigenPQ(Model_* model, double** M, int logFlag);

// EigenPQ, then releases M, which the caller hands over (from GetPQMat).
int Calc_Eigen(Model_* model, double** M, int logFlag);

// The transition kernel on flat row-major 4 x 4 arrays: with e[k] =
// exp(t * eval[k]), P[i][j] = sum over k of (evec[i][k] e[k]) ievec[k][j],
// summed from 0.0 in increasing k; every entry below 1e-20 (negatives too)
// becomes 1e-20. Allocates nothing.
void PWProbFlat(const double* eval, const double* evec, const double* ievec, double t, double* P);

// Column j of PWProbFlat's P into col[0..3], with the same arithmetic: the
// entries equal those of the full matrix bit for bit.
void PWProbColumn(const double* eval, const double* evec, const double* ievec, double t, int j, double* col);

// New 5 x 5 matrix (dmat(4, 4), released by the caller with freedmat): the
// 4 x 4 block is P(t) of PWProbFlat for the model's current eigen system;
// row 4 is (Pi0, Pi1, Pi2, Pi3, 1.0) and column 4 is 1.0. At loudness 2 or
// more the eigen system and the matrix are traced on standard error.
double** CalcPWProb(const Model_* model, double t);

// a[i * n + j] = M[i][j] for i, j < n.
void pmat2amat(double** M, double* a, int n);

// M[i][j] = a[i * n + j] for i, j < n.
void amat2pmat(const double* a, double** M, int n);
