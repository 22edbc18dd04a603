/*
 * Builds, steps and copies the four-state pair model and turns it into a rate matrix. A model
 * starts as the product of two independent columns; UpDatePW then moves one parameter at a time
 * and ends with TiePairRates. FillPQMat reads only the frequencies and rates, so after a step the
 * stored eigen system is stale until the new matrix is decomposed.
 */
#include "pairmodel/pairmodel.h"

#include <cstdio>
#include <cstdlib>

#include "base/alloc.h"
#include "base/noise.h"

int pair_rate_index(int i, int j) {
  const int lo = i < j ? i : j;
  const int hi = i < j ? j : i;
  if (lo == 0 && hi == 1) return 0;
  if (lo == 0 && hi == 2) return 1;
  if (lo == 1 && hi == 3) return 2;
  if (lo == 2 && hi == 3) return 3;
  return -1;
}

Model_* makepairmodel(const int* restrictions, double freq1, double freq2, double rate1, double rate2) {
  Model_* model = static_cast<Model_*>(std::malloc(sizeof(Model_)));
  if (!model) {
    std::fputs("Allocation error in makepairmodel()\n", stdout);
    std::fflush(stdout);
    std::exit(1);
  }
  model->ievec = dmat(PAIR_STATES, PAIR_STATES);
  model->evec = dmat(PAIR_STATES, PAIR_STATES);
  model->eval = dvec(PAIR_STATES);
  // For freq1 = 0.6 and freq2 = 0.7 these are 0.42, 0.18, 0.28 and 0.12, which sum to 1 and
  // satisfy Pi0 Pi3 = Pi1 Pi2.
  model->pi[0] = freq1 * freq2;
  model->pi[1] = freq1 * (1 - freq2);
  model->pi[2] = (1 - freq1) * freq2;
  model->pi[3] = (1 - freq1) * (1 - freq2);
  model->rate[0] = model->rate[3] = rate2;
  model->rate[1] = model->rate[2] = rate1;
  for (int k = 0; k < 4; k++) model->restrictFlags[k] = restrictions[k];
  for (int k = 0; k < PAIR_STATES; k++) {
    model->eval[k] = 0;
    for (int l = 0; l < PAIR_STATES; l++) model->ievec[k][l] = model->evec[k][l] = 0;
  }
  return model;
}

void freepairmodel(Model_* model) {
  if (!model) return;
  freedmat(model->ievec, PAIR_STATES, PAIR_STATES);
  freedmat(model->evec, PAIR_STATES, PAIR_STATES);
  freedvec(model->eval);
  std::free(model);
}

void FillPQMat(const Model_* model, int scaled, double** M) {
  if (scaled > 1) scaled = 1;
  if (scaled < 0) scaled = 0;
  const double* pi = model->pi;
  for (int i = 0; i < PAIR_STATES; i++)
    for (int j = 0; j < PAIR_STATES; j++) M[i][j] = (i == j) ? 0.0 : pi[j];
  // The arithmetic order is fixed: rate, the zero of double changes, the
  // scaling, then the division by the frequencies of the pair.
  for (int i = 0; i < PAIR_STATES; i++) {
    for (int j = 0; j < PAIR_STATES; j++) {
      const int r = pair_rate_index(i, j);
      if (r >= 0) M[i][j] *= model->rate[r];
      // Indices summing to 3 are the pairs 0-3 and 1-2. They have no rate index, so without this
      // line they would keep the target's bare frequency.
      if (i + j == 3) M[i][j] *= 0.0;
      if (scaled == 1) M[i][j] /= 10000.0;
      if (r >= 0) {
        const int lo = i < j ? i : j;
        const int hi = i < j ? j : i;
        // With frequencies 0.42 and 0.18 for states 0 and 1, M[0][1] is 0.18 * R0 / 0.60 = 0.3 *
        // R0. If both frequencies were zero this would be 0 / 0.
        M[i][j] /= pi[lo] + pi[hi];
      }
    }
  }
  for (int i = 0; i < PAIR_STATES; i++) {
    double sum = 0.0;
    for (int j = 0; j < PAIR_STATES; j++)
      if (j != i) sum += M[i][j];
    M[i][i] = scaled - sum;
  }
}

double** GetPQMat(const Model_* model, int scaled) {
  double** M = dmat(PAIR_STATES, PAIR_STATES);
  FillPQMat(model, scaled, M);
  if (loudness >= 2) {
    std::fprintf(stderr, "Model: ");
    for (int i = 0; i < PAIR_STATES; i++) std::fprintf(stderr, "%lf %lf ", model->pi[i], model->rate[i]);
    std::fprintf(stderr, "\nQ\n");
    for (int i = 0; i < PAIR_STATES; i++) {
      for (int j = 0; j < PAIR_STATES; j++) std::fprintf(stderr, "%lf ", M[i][j]);
      std::fprintf(stderr, "\n");
    }
  }
  return M;
}

// Copies values, not pointers, so dst must already own its arrays and each model is still freed
// separately.
void CopyPWModel(const Model_* src, Model_* dst) {
  for (int k = 0; k < PAIR_STATES; k++) {
    dst->pi[k] = src->pi[k];
    dst->rate[k] = src->rate[k];
    dst->eval[k] = src->eval[k];
    for (int l = 0; l < PAIR_STATES; l++) {
      dst->ievec[k][l] = src->ievec[k][l];
      dst->evec[k][l] = src->evec[k][l];
    }
  }
}

double GetParamValue(const Model_* model, int k) {
  if (k >= 0 && k < 4) return model->pi[k];
  if (k >= 4 && k < 8) return model->rate[k - 4];
  return 0.0;
}

void UpDatePW(Model_* model, int k, double step, const int* restrictions) {
  double* pi = model->pi;
  double* rate = model->rate;
  if (k >= 0 && k < 4) {
    // Here k = 0 moves Pi0 and Pi1, any other k Pi0 and Pi2. From four times 0.25, k = 0 with step
    // 0.05 gives 0.30, 0.30, 0.25, 0.25 before the division by 1.10.
    if (restrictions[0]) {
      pi[0] += step;
      if (k == 0)
        pi[1] += step;
      else
        pi[2] += step;
      pi[3] = pi[1] * pi[2] / pi[0];
    } else {
      pi[k] += step;
    }
    double sum = 0.0;
    for (int i = 0; i < PAIR_STATES; i++) {
      if (pi[i] <= PAIR_FREQ_LOW) pi[i] = PAIR_FREQ_LOW;
      if (pi[i] >= PAIR_FREQ_HIGH) pi[i] = PAIR_FREQ_HIGH;
      sum += pi[i];
    }
    for (int i = 0; i < PAIR_STATES; i++) pi[i] /= sum;
  } else if (k >= 4 && k < 8) {
    if (!restrictions[4]) rate[k - 4] += step;
  }
  double* param = (k >= 0 && k < 4) ? &pi[k] : (k >= 4 && k < 8) ? &rate[k - 4] : nullptr;
  if (param) {
    // A frequency is at least 1e-5 / 4 after normalising, so in practice these bounds act only on
    // rates.
    if (*param >= PAIR_RATE_HIGH) *param = PAIR_RATE_HIGH;
    if (*param <= PAIR_RATE_LOW) *param = PAIR_RATE_LOW;
  }
  // Tying comes last so that the copies take the bounded value; a step on a rate that is tied to
  // another is overwritten here.
  TiePairRates(rate, restrictions);
}

void TiePairRates(double* rate, const int* restrictions) {
  if (restrictions[1] || restrictions[3]) rate[3] = rate[0];
  // R1 is set before R2 copies it, so flag 3 turns rates 1, 2, 3, 4 into 1, 1, 1, 1.
  if (restrictions[3]) rate[1] = rate[0];
  if (restrictions[2] || restrictions[3]) rate[2] = rate[1];
}
