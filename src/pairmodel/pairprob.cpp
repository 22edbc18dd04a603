/*
 * Turns a pair model's rate matrix into transition probabilities. EigenPQ stores the decomposition
 * in the model, after which each branch length t costs only exponentials and products. The
 * probability functions use the stored eigen system as it stands, so EigenPQ must have succeeded
 * since the last change of a frequency or rate.
 */
#include "pairmodel/pairprob.h"

#include <cmath>
#include <cstdio>

#include "base/alloc.h"
#include "base/noise.h"
#include "numeric/complex.h"
#include "numeric/eigen.h"

namespace {

// Rounding in the sums can leave a true zero slightly negative. The floor keeps the entries above
// 0, so a row may sum to marginally more than 1.
constexpr double kProbFloor = 1e-20;

void trace_prob(const Model_* model, double t, double** P) {
  std::fprintf(stderr, "\nEVAL \n");
  for (int k = 0; k < PAIR_STATES; k++) std::fprintf(stderr, "%f\t", std::exp(t * model->eval[k]));
  std::fprintf(stderr, "\nLnEVAL \n");
  for (int k = 0; k < PAIR_STATES; k++) std::fprintf(stderr, "%f\t", model->eval[k]);
  std::fprintf(stderr, "\nEVEC \n");
  for (int i = 0; i < PAIR_STATES; i++) {
    for (int k = 0; k < PAIR_STATES; k++) std::fprintf(stderr, "%f\t", model->evec[i][k]);
    std::fprintf(stderr, "\n");
  }
  std::fprintf(stderr, "\nIEVEC \n");
  for (int i = 0; i < PAIR_STATES; i++) {
    for (int k = 0; k < PAIR_STATES; k++) std::fprintf(stderr, "%f\t", model->ievec[i][k]);
    std::fprintf(stderr, "\n");
  }
  std::fprintf(stderr, "\n");
  std::fprintf(stderr, "%lf %lf \n", t, t);
  for (int i = 0; i <= PAIR_STATES; i++) {
    for (int j = 0; j <= PAIR_STATES; j++) std::fprintf(stderr, "%lf ", P[i][j]);
    std::fprintf(stderr, "\n");
  }
}

}  // namespace

int EigenPQ(Model_* model, double** M, int logFlag) {
  double A[16], ri[4], vr[16], vi[16], work[16];
  pmat2amat(M, A, PAIR_STATES);
  const int status = eigen(1, A, PAIR_STATES, model->eval, ri, vr, vi, work);
  // A failure leaves evec and ievec as they were, but eval was already handed to the routine, so
  // the three may no longer belong together.
  if (status != 0) return PAIR_EIGEN_FAILED;
  amat2pmat(vr, model->evec, PAIR_STATES);
  // The imaginary part of the inverse of a real matrix is discarded.
  double xStore[PAIR_STATES][PAIR_STATES];
  double* X[PAIR_STATES] = {xStore[0], xStore[1], xStore[2], xStore[3]};
  sqmatinv(model->evec, model->ievec, X, PAIR_STATES);
  // Needs a matrix filled with scaled 1, where an eigenvalue x of Q appears as 1 + x / 10000: x =
  // -1 comes back from ln(0.9999) * 10000 as about -1.00005. For an unscaled Q the eigenvalue 0
  // would give minus infinity.
  if (logFlag == 1)
    for (int k = 0; k < PAIR_STATES; k++) model->eval[k] = std::log(model->eval[k]) * 10000.0;
  return 0;
}

int Calc_Eigen(Model_* model, double** M, int logFlag) {
  const int status = EigenPQ(model, M, logFlag);
  // M is released on failure too, so the caller must not touch it after either outcome.
  freedmat(M, PAIR_STATES, PAIR_STATES);
  return status;
}

void PWProbFlat(const double* eval, const double* evec, const double* ievec, double t, double* P) {
  double e[PAIR_STATES];
  for (int k = 0; k < PAIR_STATES; k++) e[k] = std::exp(t * eval[k]);
  // Each entry is summed from 0.0 in increasing k; the loops run over j
  // innermost so that the four entries of a row are summed side by side.
  for (int i = 0; i < PAIR_STATES; i++) {
    double sum[PAIR_STATES] = {0.0, 0.0, 0.0, 0.0};
    for (int k = 0; k < PAIR_STATES; k++) {
      const double u = evec[i * 4 + k] * e[k];
      for (int j = 0; j < PAIR_STATES; j++) sum[j] += u * ievec[k * 4 + j];
    }
    for (int j = 0; j < PAIR_STATES; j++) P[i * 4 + j] = sum[j] < kProbFloor ? kProbFloor : sum[j];
  }
}

void PWProbColumn(const double* eval, const double* evec, const double* ievec, double t, int j, double* col) {
  double e[PAIR_STATES];
  for (int k = 0; k < PAIR_STATES; k++) e[k] = std::exp(t * eval[k]);
  for (int i = 0; i < PAIR_STATES; i++) {
    double sum = 0.0;
    // The grouping (evec * e) * ievec matches u in PWProbFlat; regrouping only one of them would
    // break the bitwise equality.
    for (int k = 0; k < PAIR_STATES; k++) sum += (evec[i * 4 + k] * e[k]) * ievec[k * 4 + j];
    col[i] = sum < kProbFloor ? kProbFloor : sum;
  }
}

double** CalcPWProb(const Model_* model, double t) {
  double evec[16], ievec[16], block[16];
  pmat2amat(model->evec, evec, PAIR_STATES);
  pmat2amat(model->ievec, ievec, PAIR_STATES);
  PWProbFlat(model->eval, evec, ievec, t, block);
  double** P = dmat(PAIR_STATES, PAIR_STATES);
  amat2pmat(block, P, PAIR_STATES);
  for (int i = 0; i < PAIR_STATES; i++) {
    // Column 4 gives a lookup by PAIR_MISSING the neutral factor 1.0.
    P[i][PAIR_STATES] = 1.0;
    P[PAIR_STATES][i] = model->pi[i];
  }
  P[PAIR_STATES][PAIR_STATES] = 1.0;
  if (loudness >= 2) trace_prob(model, t, P);
  return P;
}

// For n = 4, M[2][1] lands in a[9]; a must have room for n * n values.
void pmat2amat(double** M, double* a, int n) {
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) a[i * n + j] = M[i][j];
}

void amat2pmat(const double* a, double** M, int n) {
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) M[i][j] = a[i * n + j];
}
