// Cost of the eigen decomposition and the eigenvector inverse that every
// pair likelihood evaluation performs on its 4 x 4 rate matrix.
#include <benchmark/benchmark.h>

#include "base/alloc.h"
#include "numeric/complex.h"
#include "numeric/eigen.h"

namespace {

// A pair rate matrix with unequal frequencies (0.24, 0.56, 0.06, 0.14) and
// four different rates, built as the pair model builds it.
void rate_matrix(double q[16]) {
  const double pi[4] = {0.24, 0.56, 0.06, 0.14};
  const double r[4] = {1.3, 0.4, 2.1, 0.7};
  for (int i = 0; i < 16; i++) q[i] = 0.0;
  q[1] = r[0] * pi[1] / (pi[0] + pi[1]);
  q[4] = r[0] * pi[0] / (pi[0] + pi[1]);
  q[2] = r[1] * pi[2] / (pi[0] + pi[2]);
  q[8] = r[1] * pi[0] / (pi[0] + pi[2]);
  q[7] = r[2] * pi[3] / (pi[1] + pi[3]);
  q[13] = r[2] * pi[1] / (pi[1] + pi[3]);
  q[11] = r[3] * pi[3] / (pi[2] + pi[3]);
  q[14] = r[3] * pi[2] / (pi[2] + pi[3]);
  for (int i = 0; i < 4; i++) {
    double s = 0.0;
    for (int j = 0; j < 4; j++) s += j == i ? 0.0 : q[i * 4 + j];
    q[i * 4 + i] = 0.0 - s;
  }
}

// One decomposition as the pair model does it: copy Q, eigen with vectors,
// eigenvectors into a row-pointer matrix, sqmatinv.
void BM_EigenAndInverse(benchmark::State& state) {
  double q[16], a[16], rr[4], ri[4], vr[16], vi[16], work[8];
  rate_matrix(q);
  double** evec = dmat(4, 4);
  double** ievec = dmat(4, 4);
  double** imag = dmat(4, 4);
  for (auto _ : state) {
    for (int i = 0; i < 16; i++) a[i] = q[i];
    benchmark::DoNotOptimize(eigen(1, a, 4, rr, ri, vr, vi, work));
    for (int i = 0; i < 4; i++)
      for (int j = 0; j < 4; j++) evec[i][j] = vr[i * 4 + j];
    benchmark::DoNotOptimize(sqmatinv(evec, ievec, imag, 4));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  freedmat(evec, 4, 4);
  freedmat(ievec, 4, 4);
  freedmat(imag, 4, 4);
}
BENCHMARK(BM_EigenAndInverse);

void BM_Eigen(benchmark::State& state) {
  double q[16], a[16], rr[4], ri[4], vr[16], vi[16], work[8];
  rate_matrix(q);
  for (auto _ : state) {
    for (int i = 0; i < 16; i++) a[i] = q[i];
    benchmark::DoNotOptimize(eigen(1, a, 4, rr, ri, vr, vi, work));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Eigen);

void BM_Sqmatinv(benchmark::State& state) {
  double q[16], rr[4], ri[4], vr[16], vi[16], work[8];
  rate_matrix(q);
  eigen(1, q, 4, rr, ri, vr, vi, work);
  double** evec = dmat(4, 4);
  double** ievec = dmat(4, 4);
  double** imag = dmat(4, 4);
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) evec[i][j] = vr[i * 4 + j];
  for (auto _ : state) {
    benchmark::DoNotOptimize(sqmatinv(evec, ievec, imag, 4));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  freedmat(evec, 4, 4);
  freedmat(ievec, 4, 4);
  freedmat(imag, 4, 4);
}
BENCHMARK(BM_Sqmatinv);

}  // namespace
