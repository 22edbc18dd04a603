/*
 * Turns an alignment into a symmetric table of coupling scores, one for each pair of columns.
 * PottsCouplingNorms drives the rest: it weights the sequences and recodes the symbols once, then
 * for each column r builds a PottsColumn_, fits it by L-BFGS on PottsColumnObjective and moves the
 * couplings to the zero-sum gauge. The alignment, codes and weights are shared read-only between
 * workers, while each worker has its own solver and each column its own scratch. Pairs are scored
 * in emit, which needs the columns in increasing order.
 */
#include "potts/plm.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "base/ordered.h"
#include "potts/lbfgs.h"

namespace {

constexpr int Q = POTTS_STATES;
// The gap is the last state, 20, so a loop that stops at RESIDUES leaves it out.
constexpr int RESIDUES = POTTS_STATES - 1;
constexpr int GAUGED_BLOCK = RESIDUES * RESIDUES;
// Steps L-BFGS keeps. On the serine proteases 3 to 15 cost about the same
// time (fewer steps kept, more evaluations) and ranked the same top pairs.
constexpr int kLbfgsMemory = 10;
// The fields' start: the column's weighted frequencies mixed with this
// share of the uniform distribution, so that no state starts at log 0.
constexpr double kStartPseudocount = 0.1;

// Sum of x[k]^2 over n values, in partial sums combined in a fixed order.
double sum_of_squares(const double* x, int n) { return FixedOrderDot(x, x, n); }

// Column j's place among the other columns of a fit of column r.
int other_index(int j, int r) { return j < r ? j : j - 1; }

double column_objective(const double* x, double* grad, const void* data) {
  return PottsColumnObjective(*static_cast<const PottsColumn_*>(data), x, grad);
}

}  // namespace

std::vector<double> PottsSequenceWeights(const PottsAlignment_& msa, double identity) {
  std::vector<int> neighbours(static_cast<size_t>(msa.rows), 1);
  // The small subtraction keeps a product that rounds to just above a whole number from being
  // raised by one. With identity 0.8 and 12 columns the product is 9.6, so 10 equal columns are
  // needed.
  const int needed = static_cast<int>(std::ceil(identity * msa.cols - 1e-9));
  for (int a = 0; a < msa.rows; a++)
    for (int b = a + 1; b < msa.rows; b++) {
      const unsigned char* x = &msa.symbols[static_cast<size_t>(a) * static_cast<size_t>(msa.cols)];
      const unsigned char* y = &msa.symbols[static_cast<size_t>(b) * static_cast<size_t>(msa.cols)];
      int same = 0;
      // Two gaps count as a match, just as two equal residues do.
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

// The max keeps the penalty above zero for a single column when lambdaJ is. With lambdaJ 0.01 and
// 101 columns it is 0.01 * 20 * 100 / 2 = 10.
double CouplingPenalty(const PottsSettings_& settings, int cols) {
  return settings.lambdaJ * (Q - 1) * std::max(cols - 1, 1) / 2.0;
}

// Ranks follow increasing state: a column showing 3, 7 and 20 gives them ranks 0, 1 and 2. Symbols
// must be below 21, since they index the tables here unchecked.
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
    // Codes are stored column by column, unlike the alignment's rows, because the objective walks
    // all rows of one column in its inner loops.
    for (int n = 0; n < msa.rows; n++)
      codes.code[static_cast<size_t>(c) * static_cast<size_t>(msa.rows) + static_cast<size_t>(n)] = rank[msa.at(n, c)];
  }
  return codes;
}

// Keeps pointers to msa, codes and weights, so all three must outlive the returned column.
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
  // The fields take the first 21 places. If the other columns show 3 and 5 states, their blocks
  // start at 21 and 84 and there are 189 parameters; first[r] stays 0 and is skipped by the loops
  // that use first.
  size_t next = Q;
  for (int j = 0; j < msa.cols; j++) {
    if (j == r) continue;
    column.first[static_cast<size_t>(j)] = next;
    next += Q * codes.observed[static_cast<size_t>(j)].size();
  }
  column.parameters = static_cast<int>(next);
  column.scratch.assign(static_cast<size_t>(msa.rows) * Q, 0.0);
  return column;
}

double PottsColumnObjective(const PottsColumn_& column, const double* x, double* grad) {
  const int rows = column.msa->rows;
  const int cols = column.msa->cols;
  const int r = column.r;
  const size_t* first = column.first.data();
  const unsigned char* codes = column.codes->code.data();
  double* energy = column.scratch.data();
  // Every row's energies, one other column at a time: the column's block of
  // couplings and the rows' energies stay in the cache while it is added.
  for (int row = 0; row < rows; row++) std::copy(x, x + Q, energy + static_cast<size_t>(row) * Q);
  for (int j = 0; j < cols; j++) {
    if (j == r) continue;
    const double* block = x + first[j];
    const unsigned char* code = codes + static_cast<size_t>(j) * static_cast<size_t>(rows);
    for (int row = 0; row < rows; row++) {
      const double* b = block + static_cast<size_t>(code[row]) * Q;
      double* e = energy + static_cast<size_t>(row) * Q;
      for (int a = 0; a < Q; a++) e[a] += b[a];
    }
  }
  // Each row's log conditional, and in place of its energies
  // d/dE(a) of -w log P = w (P(a) - [a is the observed state]).
  double value = 0.0;
  for (int row = 0; row < rows; row++) {
    double* e = energy + static_cast<size_t>(row) * Q;
    // Subtracting the largest energy leaves every exponent at most 0, so exp cannot overflow, and
    // the largest term is 1, so sum is not zero. The probabilities do not change.
    const double top = *std::max_element(e, e + Q);
    const int state = column.msa->at(row, r);
    // Taken before the next loop overwrites the energies with their exponentials.
    const double mine = e[state] - top;
    double sum = 0.0;
    for (int a = 0; a < Q; a++) sum += e[a] = std::exp(e[a] - top);
    const double w = (*column.weights)[static_cast<size_t>(row)];
    value -= w * (mine - std::log(sum));
    const double scale = w / sum;
    for (int a = 0; a < Q; a++) e[a] *= scale;
    // The row's 21 entries now sum to zero up to rounding: w spread over the states by
    // probability, less w at the observed one.
    e[state] -= w;
  }
  const int n = column.parameters;
  value += column.lambdaH * sum_of_squares(x, Q) + column.penalty * sum_of_squares(x + Q, n - Q);
  if (!grad) return value;
  // These two loops assign rather than add, which clears whatever grad held; they must run before
  // the data terms are accumulated below.
  for (int k = 0; k < Q; k++) grad[k] = 2.0 * column.lambdaH * x[k];
  for (int k = Q; k < n; k++) grad[k] = 2.0 * column.penalty * x[k];
  for (int row = 0; row < rows; row++) {
    const double* e = energy + static_cast<size_t>(row) * Q;
    for (int a = 0; a < Q; a++) grad[a] += e[a];
  }
  // Mirrors the energy pass: each row's residuals go back to the same coupling entries its
  // energies were read from.
  for (int j = 0; j < cols; j++) {
    if (j == r) continue;
    double* block = grad + first[j];
    const unsigned char* code = codes + static_cast<size_t>(j) * static_cast<size_t>(rows);
    for (int row = 0; row < rows; row++) {
      double* b = block + static_cast<size_t>(code[row]) * Q;
      const double* e = energy + static_cast<size_t>(row) * Q;
      for (int a = 0; a < Q; a++) b[a] += e[a];
    }
  }
  return value;
}

void PottsStartingFields(const PottsColumn_& column, double* h) {
  double count[Q] = {}, total = 0.0;
  for (int row = 0; row < column.msa->rows; row++) {
    const double w = (*column.weights)[static_cast<size_t>(row)];
    count[column.msa->at(row, column.r)] += w;
    total += w;
  }
  double mean = 0.0;
  for (int a = 0; a < Q; a++) {
    // A state never seen gets 0.1 / 21, whose log is about -5.35. With a total weight of zero all
    // states are equal, and the fields come out as zero once the mean is removed.
    h[a] = std::log((1.0 - kStartPseudocount) * (total > 0.0 ? count[a] / total : 0.0) + kStartPseudocount / Q);
    mean += h[a];
  }
  mean /= Q;
  for (int a = 0; a < Q; a++) h[a] -= mean;
}

// The solver must have room for column.parameters, or Minimise refuses and the starting point is
// returned. Minimise's result is not read: x holds the best point found, whether the tolerance or
// the evaluation budget ended the fit.
std::vector<double> FitPottsColumn(const PottsColumn_& column, const PottsSettings_& settings, Lbfgs_& lbfgs) {
  std::vector<double> x(static_cast<size_t>(column.parameters), 0.0);
  PottsStartingFields(column, x.data());
  LbfgsSettings_ fit;
  fit.maxEvaluations = settings.maxEvaluations;
  fit.tolerance = settings.tolerance;
  lbfgs.Minimise(column_objective, &column, x.data(), column.parameters, fit);
  return x;
}

std::vector<double> FitPottsColumn(const PottsColumn_& column, const PottsSettings_& settings) {
  Lbfgs_ lbfgs(column.parameters, kLbfgsMemory);
  return FitPottsColumn(column, settings, lbfgs);
}

// Subtracting both means and adding the overall one makes each row and column of the 21 x 21
// matrix sum to zero. A part of J that depends on b alone, or on a alone, cancels and so cannot
// raise a score. The gap counts in the means and is dropped only on output.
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
      // The second block comes from the other column's fit, where that column's state is the first
      // index, hence the swapped x and y.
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
  // One minimiser's work arrays per worker, for the largest column.
  size_t shown = 0;
  for (const auto& observed : codes.observed) shown += observed.size();
  size_t largest = 0;
  // The largest problem belongs to the column showing the fewest states. With 3, 5 and 4 states
  // shown, it is 21 + 21 * (12 - 3) = 210 parameters.
  for (const auto& observed : codes.observed) largest = std::max(largest, Q + Q * (shown - observed.size()));
  std::vector<std::unique_ptr<Lbfgs_>> solvers(static_cast<size_t>(threads));
  std::vector<std::vector<float>> fitted(static_cast<size_t>(cols));
  // Blocks J_jk (j < k) of column j's fit waiting for column k's; each is
  // freed as soon as its pair is scored, so at most about cols^2 / 4 wait.
  std::vector<std::vector<float>> waiting(static_cast<size_t>(cols) * static_cast<size_t>(cols));
  // Writes only its worker's solver and its column's slot in fitted, so it takes no lock; no two
  // calls running at once may share a worker number.
  auto work = [&](int r, int worker) {
    std::unique_ptr<Lbfgs_>& solver = solvers[static_cast<size_t>(worker)];
    if (!solver) solver = std::make_unique<Lbfgs_>(static_cast<int>(largest), kLbfgsMemory);
    const PottsColumn_ column = MakePottsColumn(msa, codes, weights, r, settings);
    fitted[static_cast<size_t>(r)] = GaugedCouplingBlocks(column, FitPottsColumn(column, settings, *solver));
  };
  // Needs every smaller column to have been emitted already, as their blocks for r are read from
  // waiting. With three columns, 0 leaves blocks for 1 and 2, 1 scores (0,1) and leaves one for 2,
  // and 2 scores the remaining two pairs.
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
      // Swapping with an empty vector gives the memory back, which clear would not do.
      std::vector<float>().swap(theirs);
    }
    return true;
  };
  RunOrdered(cols, threads, work, emit);
  return norms;
}
