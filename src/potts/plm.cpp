#include "potts/plm.h"

#include <nlopt.h>

#include <algorithm>
#include <cmath>

#include "base/ordered.h"

namespace {

constexpr int Q = POTTS_STATES;
constexpr int RESIDUES = POTTS_STATES - 1;
constexpr int GAUGED_BLOCK = RESIDUES * RESIDUES;
// Corrections L-BFGS keeps: NLopt's default keeps more, which cost a third
// more time on a real family without changing its top-ranked pairs.
constexpr unsigned kLbfgsMemory = 10;

// Column j's place among the other columns of a fit of column r.
int other_index(int j, int r) { return j < r ? j : j - 1; }

double column_objective(unsigned, const double* x, double* grad, void* data) {
  return PottsColumnObjective(*static_cast<const PottsColumn_*>(data), x, grad);
}

}  // namespace

std::vector<double> PottsSequenceWeights(const PottsAlignment_& msa, double identity) {
  std::vector<int> neighbours(static_cast<size_t>(msa.rows), 1);
  const int needed = static_cast<int>(std::ceil(identity * msa.cols - 1e-9));
  for (int a = 0; a < msa.rows; a++)
    for (int b = a + 1; b < msa.rows; b++) {
      const unsigned char* x = &msa.symbols[static_cast<size_t>(a) * static_cast<size_t>(msa.cols)];
      const unsigned char* y = &msa.symbols[static_cast<size_t>(b) * static_cast<size_t>(msa.cols)];
      int same = 0;
      for (int c = 0; c < msa.cols; c++) same += x[c] == y[c];
      if (same >= needed) {
        neighbours[static_cast<size_t>(a)]++;
        neighbours[static_cast<size_t>(b)]++;
      }
    }
  std::vector<double> weights(neighbours.size());
  for (size_t n = 0; n < neighbours.size(); n++) weights[n] = 1.0 / neighbours[n];
  return weights;
}

double CouplingPenalty(const PottsSettings_& settings, int cols) {
  return settings.lambdaJ * (Q - 1) * std::max(cols - 1, 1) / 2.0;
}

PottsCodes_ MakePottsCodes(const PottsAlignment_& msa) {
  PottsCodes_ codes;
  codes.observed.resize(static_cast<size_t>(msa.cols));
  codes.code.resize(msa.symbols.size());
  for (int c = 0; c < msa.cols; c++) {
    bool shown[Q] = {};
    for (int n = 0; n < msa.rows; n++) shown[msa.at(n, c)] = true;
    unsigned char rank[Q] = {};
    auto& observed = codes.observed[static_cast<size_t>(c)];
    for (int s = 0; s < Q; s++)
      if (shown[s]) {
        rank[s] = static_cast<unsigned char>(observed.size());
        observed.push_back(static_cast<unsigned char>(s));
      }
    for (int n = 0; n < msa.rows; n++)
      codes.code[static_cast<size_t>(n) * static_cast<size_t>(msa.cols) + static_cast<size_t>(c)] = rank[msa.at(n, c)];
  }
  return codes;
}

PottsColumn_ MakePottsColumn(const PottsAlignment_& msa, const PottsCodes_& codes, const std::vector<double>& weights,
                             int r, const PottsSettings_& settings) {
  PottsColumn_ column;
  column.msa = &msa;
  column.codes = &codes;
  column.weights = &weights;
  column.r = r;
  column.lambdaH = settings.lambdaH;
  column.penalty = CouplingPenalty(settings, msa.cols);
  column.first.assign(static_cast<size_t>(msa.cols), 0);
  size_t next = Q;
  for (int j = 0; j < msa.cols; j++) {
    if (j == r) continue;
    column.first[static_cast<size_t>(j)] = next;
    next += Q * codes.observed[static_cast<size_t>(j)].size();
  }
  column.parameters = static_cast<int>(next);
  return column;
}

double PottsColumnObjective(const PottsColumn_& column, const double* x, double* grad) {
  const PottsAlignment_& msa = *column.msa;
  const int cols = msa.cols;
  const int r = column.r;
  const size_t* first = column.first.data();
  if (grad) std::fill(grad, grad + column.parameters, 0.0);
  double energy[Q];
  double value = 0.0;
  for (int row = 0; row < msa.rows; row++) {
    const unsigned char* code = &column.codes->code[static_cast<size_t>(row) * static_cast<size_t>(cols)];
    std::copy(x, x + Q, energy);
    for (int j = 0; j < cols; j++) {
      if (j == r) continue;
      const double* block = x + first[j] + static_cast<size_t>(code[j]) * Q;
      for (int a = 0; a < Q; a++) energy[a] += block[a];
    }
    const double top = *std::max_element(energy, energy + Q);
    double sum = 0.0;
    for (int a = 0; a < Q; a++) sum += std::exp(energy[a] - top);
    const double logZ = top + std::log(sum);
    const double w = (*column.weights)[static_cast<size_t>(row)];
    const int observed = msa.at(row, r);
    value -= w * (energy[observed] - logZ);
    if (!grad) continue;
    // d/dE(a) of -w log P = w (P(a) - [a is the observed state]).
    for (int a = 0; a < Q; a++) energy[a] = w * std::exp(energy[a] - logZ);
    energy[observed] -= w;
    for (int a = 0; a < Q; a++) grad[a] += energy[a];
    for (int j = 0; j < cols; j++) {
      if (j == r) continue;
      double* block = grad + first[j] + static_cast<size_t>(code[j]) * Q;
      for (int a = 0; a < Q; a++) block[a] += energy[a];
    }
  }
  for (int k = 0; k < column.parameters; k++) {
    const double lambda = k < Q ? column.lambdaH : column.penalty;
    value += lambda * x[k] * x[k];
    if (grad) grad[k] += 2.0 * lambda * x[k];
  }
  return value;
}

std::vector<double> FitPottsColumn(const PottsColumn_& column, const PottsSettings_& settings) {
  std::vector<double> x(static_cast<size_t>(column.parameters), 0.0);
  nlopt_opt opt = nlopt_create(NLOPT_LD_LBFGS, static_cast<unsigned>(column.parameters));
  if (!opt) return x;
  nlopt_set_min_objective(opt, column_objective, const_cast<PottsColumn_*>(&column));
  nlopt_set_ftol_rel(opt, settings.tolerance);
  nlopt_set_maxeval(opt, settings.maxEvaluations);
  nlopt_set_vector_storage(opt, kLbfgsMemory);
  double best = 0.0;
  // A stop on a round-off limit still leaves the best point found in x.
  nlopt_optimize(opt, x.data(), &best);
  nlopt_destroy(opt);
  return x;
}

std::vector<float> GaugedCouplingBlocks(const PottsColumn_& column, const std::vector<double>& params) {
  const int cols = column.msa->cols;
  std::vector<float> out(static_cast<size_t>(cols - 1) * GAUGED_BLOCK);
  for (int j = 0; j < cols; j++) {
    if (j == column.r) continue;
    // J(a, b) over the 21 x 21 states; 0 for the states b column j never shows.
    double J[Q][Q] = {};
    const auto& observed = column.codes->observed[static_cast<size_t>(j)];
    for (size_t k = 0; k < observed.size(); k++)
      for (int a = 0; a < Q; a++) J[a][observed[k]] = params[column.first[static_cast<size_t>(j)] + k * Q + static_cast<size_t>(a)];
    double meanOverA[Q] = {}, meanOverB[Q] = {}, mean = 0.0;
    for (int a = 0; a < Q; a++)
      for (int b = 0; b < Q; b++) {
        meanOverA[b] += J[a][b] / Q;
        meanOverB[a] += J[a][b] / Q;
        mean += J[a][b] / (Q * Q);
      }
    float* gauged = out.data() + static_cast<size_t>(other_index(j, column.r)) * GAUGED_BLOCK;
    for (int a = 0; a < RESIDUES; a++)
      for (int b = 0; b < RESIDUES; b++)
        gauged[a * RESIDUES + b] = static_cast<float>(J[a][b] - meanOverA[b] - meanOverB[a] + mean);
  }
  return out;
}

namespace {

// Frobenius norm of (A + B^T) / 2 for 20 x 20 blocks A and B.
double averaged_norm(const float* a, const float* b) {
  double sum = 0.0;
  for (int x = 0; x < RESIDUES; x++)
    for (int y = 0; y < RESIDUES; y++) {
      const double v = 0.5 * (static_cast<double>(a[x * RESIDUES + y]) + b[y * RESIDUES + x]);
      sum += v * v;
    }
  return std::sqrt(sum);
}

}  // namespace

std::vector<double> PottsCouplingNorms(const PottsAlignment_& msa, const PottsSettings_& settings) {
  const int cols = msa.cols;
  std::vector<double> norms(static_cast<size_t>(cols) * static_cast<size_t>(cols), 0.0);
  if (cols < 2 || msa.rows == 0) return norms;
  const std::vector<double> weights = PottsSequenceWeights(msa, settings.identity);
  const PottsCodes_ codes = MakePottsCodes(msa);
  const int threads = std::max(1, settings.threads);
  std::vector<std::vector<float>> fitted(static_cast<size_t>(cols));
  // Blocks J_jk (j < k) of column j's fit waiting for column k's; each is
  // freed as soon as its pair is scored, so at most about cols^2 / 4 wait.
  std::vector<std::vector<float>> waiting(static_cast<size_t>(cols) * static_cast<size_t>(cols));
  auto work = [&](int r, int) {
    const PottsColumn_ column = MakePottsColumn(msa, codes, weights, r, settings);
    fitted[static_cast<size_t>(r)] = GaugedCouplingBlocks(column, FitPottsColumn(column, settings));
  };
  auto emit = [&](int r) {
    std::vector<float> blocks = std::move(fitted[static_cast<size_t>(r)]);
    for (int j = 0; j < cols; j++) {
      if (j == r) continue;
      const float* mine = blocks.data() + static_cast<size_t>(other_index(j, r)) * GAUGED_BLOCK;
      if (j > r) {
        waiting[static_cast<size_t>(r) * cols + j].assign(mine, mine + GAUGED_BLOCK);
        continue;
      }
      std::vector<float>& theirs = waiting[static_cast<size_t>(j) * cols + r];
      const double norm = averaged_norm(theirs.data(), mine);
      norms[static_cast<size_t>(j) * cols + r] = norm;
      norms[static_cast<size_t>(r) * cols + j] = norm;
      std::vector<float>().swap(theirs);
    }
    return true;
  };
  RunOrdered(cols, threads, work, emit);
  return norms;
}
