// The Potts model's pseudo-likelihood fit: the objective's gradient against
// finite differences, an evaluation that allocates nothing, the sequence
// weights, the fields a fit starts from, a fit that ends at a stationary
// point, the recovery of a coupling planted in an alignment sampled from a
// known model, and scores that do not depend on the number of workers.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "potts/lbfgs.h"
#include "potts/plm.h"
#include "support/alloc_counter.h"

namespace {

constexpr int Q = POTTS_STATES;

double uniform(std::mt19937_64& random) { return static_cast<double>(random() >> 11) * 0x1.0p-53; }

// rows x cols symbols drawn from the first `states` states.
PottsAlignment_ random_alignment(int rows, int cols, int states, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  PottsAlignment_ msa{rows, cols, {}};
  for (int k = 0; k < rows * cols; k++) msa.symbols.push_back(static_cast<unsigned char>(random() % states));
  return msa;
}

TEST(PottsObjective, GradientMatchesFiniteDifferences) {
  // Columns with few states, with all 21 (the gap among them), and a
  // column showing one state only.
  PottsAlignment_ msa = random_alignment(40, 5, 4, 11);
  for (int row = 0; row < msa.rows; row++) {
    msa.symbols[static_cast<size_t>(row * msa.cols + 3)] = static_cast<unsigned char>((row * 7) % Q);
    msa.symbols[static_cast<size_t>(row * msa.cols + 4)] = 6;
  }
  const std::vector<double> weights = PottsSequenceWeights(msa, 0.8);
  PottsSettings_ settings;
  settings.lambdaH = 0.3;
  settings.lambdaJ = 0.05;
  const PottsCodes_ codes = MakePottsCodes(msa);
  std::mt19937_64 random(5);
  for (int r = 0; r < msa.cols; r++) {
    const PottsColumn_ column = MakePottsColumn(msa, codes, weights, r, settings);
    std::vector<double> x(static_cast<size_t>(column.parameters)), grad(x.size());
    for (double& v : x) v = uniform(random) * 2.0 - 1.0;
    PottsColumnObjective(column, x.data(), grad.data());
    const double h = 1e-6;
    for (size_t k = 0; k < x.size(); k++) {
      std::vector<double> up = x, down = x;
      up[k] += h;
      down[k] -= h;
      const double numeric =
          (PottsColumnObjective(column, up.data(), nullptr) - PottsColumnObjective(column, down.data(), nullptr)) /
          (2 * h);
      ASSERT_NEAR(grad[k], numeric, 1e-6 * std::max(1.0, std::fabs(numeric))) << "column " << r << " parameter " << k;
    }
  }
}

TEST(PottsObjective, EvaluationAllocatesNothing) {
  ASSERT_NE(testutil::allocation_counter_installed, 0);
  const PottsAlignment_ msa = random_alignment(50, 12, 21, 7);
  const std::vector<double> weights = PottsSequenceWeights(msa, 0.8);
  const PottsCodes_ codes = MakePottsCodes(msa);
  const PottsColumn_ column = MakePottsColumn(msa, codes, weights, 4, PottsSettings_());
  long before = testutil::allocations.load();
  std::vector<double> x(static_cast<size_t>(column.parameters), 0.01), grad(x.size());
  EXPECT_GT(testutil::allocations.load() - before, 0) << "the counter must see a vector's allocation";
  before = testutil::allocations.load();
  double sum = 0.0;
  for (int k = 0; k < 20; k++) {
    x[static_cast<size_t>(k * 37) % x.size()] += 0.1;
    sum += PottsColumnObjective(column, x.data(), grad.data()) + PottsColumnObjective(column, x.data(), nullptr);
  }
  EXPECT_EQ(testutil::allocations.load() - before, 0);
  EXPECT_TRUE(std::isfinite(sum));
}

TEST(PottsObjective, LeavesOutTheStatesAColumnNeverShows) {
  // Column 1 shows states 2 and 9 only: each partner fit holds 2 blocks of 21.
  PottsAlignment_ msa{3, 2, {0, 2, 5, 9, 20, 2}};
  const PottsCodes_ codes = MakePottsCodes(msa);
  EXPECT_EQ(codes.observed[1], (std::vector<unsigned char>{2, 9}));
  EXPECT_EQ(codes.observed[0], (std::vector<unsigned char>{0, 5, 20}));
  const std::vector<double> weights(3, 1.0);
  EXPECT_EQ(MakePottsColumn(msa, codes, weights, 0, PottsSettings_()).parameters, Q + 2 * Q);
  EXPECT_EQ(MakePottsColumn(msa, codes, weights, 1, PottsSettings_()).parameters, Q + 3 * Q);
}

TEST(PottsWeights, SequencesAtTheThresholdShareTheirWeight) {
  // Ten columns: row 1 is row 0 with two changes (80% identical), row 2 with
  // three (70%, and 70% like row 1), row 3 a copy of row 0.
  PottsAlignment_ msa{4, 10, {}};
  const std::vector<std::vector<int>> rows = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
                                              {0, 1, 2, 3, 4, 5, 6, 7, 20, 20},
                                              {0, 1, 2, 3, 4, 5, 6, 19, 19, 19},
                                              {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}};
  for (const auto& row : rows)
    for (int s : row) msa.symbols.push_back(static_cast<unsigned char>(s));
  struct Case {
    double identity;
    std::vector<double> weights;
  };
  for (const Case& c : {Case{0.8, {1.0 / 3, 1.0 / 3, 1.0, 1.0 / 3}}, Case{0.9, {1.0 / 2, 1.0, 1.0, 1.0 / 2}},
                        Case{0.7, {1.0 / 4, 1.0 / 4, 1.0 / 4, 1.0 / 4}}}) {
    const std::vector<double> w = PottsSequenceWeights(msa, c.identity);
    ASSERT_EQ(w.size(), 4u);
    for (size_t k = 0; k < 4; k++) EXPECT_DOUBLE_EQ(w[k], c.weights[k]) << c.identity << " row " << k;
  }
}

TEST(PottsFit, StartsFromTheColumnsLogFrequencies) {
  // Column 0 of four rows of weights 1, 1, 1/2, 1/2: state 3 has 2 of the
  // weight 3, state 7 and the gap 1/2 each, every other state nothing (its
  // share of the uniform distribution only).
  const PottsAlignment_ msa{4, 2, {3, 0, 3, 1, 7, 1, 20, 1}};
  const std::vector<double> weights = {1.0, 1.0, 0.5, 0.5};
  const PottsCodes_ codes = MakePottsCodes(msa);
  const PottsColumn_ column = MakePottsColumn(msa, codes, weights, 0, PottsSettings_());
  double h[Q];
  PottsStartingFields(column, h);
  double p[Q], mean = 0.0;
  for (int a = 0; a < Q; a++) {
    p[a] = 0.1 / Q + 0.9 * (a == 3 ? 2.0 / 3 : a == 7 || a == 20 ? 1.0 / 6 : 0.0);
    mean += std::log(p[a]) / Q;
  }
  double sum = 0.0;
  for (int a = 0; a < Q; a++) {
    EXPECT_NEAR(h[a], std::log(p[a]) - mean, 1e-12) << "state " << a;
    sum += h[a];
  }
  EXPECT_NEAR(sum, 0.0, 1e-12);
}

TEST(PottsFit, EndsNearTheMinimum) {
  // Each column's fit ends within 1e-4 (relative) of the minimum found by a
  // fit run to round-off, and far below its start.
  const PottsAlignment_ msa = random_alignment(120, 10, 5, 31);
  const std::vector<double> weights = PottsSequenceWeights(msa, 0.8);
  const PottsCodes_ codes = MakePottsCodes(msa);
  const PottsSettings_ settings;
  for (int r = 0; r < msa.cols; r++) {
    const PottsColumn_ column = MakePottsColumn(msa, codes, weights, r, settings);
    std::vector<double> start(static_cast<size_t>(column.parameters), 0.0), grad(start.size());
    PottsStartingFields(column, start.data());
    const double before = PottsColumnObjective(column, start.data(), grad.data());
    const std::vector<double> fitted = FitPottsColumn(column, settings);
    const double after = PottsColumnObjective(column, fitted.data(), grad.data());
    std::vector<double> best = start;
    Lbfgs_ lbfgs(column.parameters, 10);
    LbfgsSettings_ tight;
    tight.tolerance = 1e-15;
    tight.maxEvaluations = 20000;
    const double minimum = lbfgs
                               .Minimise([](const double* x, double* g, const void* c) {
                                 return PottsColumnObjective(*static_cast<const PottsColumn_*>(c), x, g);
                               },
                                         &column, best.data(), column.parameters, tight)
                               .value;
    EXPECT_LE(minimum, after) << "column " << r;
    EXPECT_LT(after - minimum, 1e-4 * std::fabs(minimum)) << "column " << r;
    EXPECT_LT(after - minimum, 1e-3 * (before - minimum)) << "column " << r;
  }
}

// A Potts model of `cols` columns whose random fields favour four states,
// with one planted coupling between columns i and j among them
// (J_ij(a, b) = strength when b = a + 1 modulo 4, a pattern that is not
// symmetric, so that a transposed estimate shows).
struct PlantedModel {
  int cols = 8, i = 1, j = 6;
  double strength = 2.0;
  std::vector<double> h;  // cols x Q
  double coupling(int a, int b) const { return a < 4 && b == (a + 1) % 4 ? strength : 0.0; }
};

// Gibbs sampling of the planted model: rows sequences, each after sweeps
// updates of every column from a random start.
PottsAlignment_ sample(const PlantedModel& m, int rows, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  PottsAlignment_ msa{rows, m.cols, {}};
  std::vector<int> x(static_cast<size_t>(m.cols));
  for (int row = 0; row < rows; row++) {
    for (int& v : x) v = static_cast<int>(random() % Q);
    for (int sweep = 0; sweep < 20; sweep++)
      for (int c = 0; c < m.cols; c++) {
        double p[Q], total = 0.0;
        for (int a = 0; a < Q; a++) {
          double e = m.h[static_cast<size_t>(c * Q + a)];
          if (c == m.i) e += m.coupling(a, x[static_cast<size_t>(m.j)]);
          if (c == m.j) e += m.coupling(x[static_cast<size_t>(m.i)], a);
          total += p[a] = std::exp(e);
        }
        double u = uniform(random) * total;
        int a = 0;
        while (a < Q - 1 && (u -= p[a]) > 0) a++;
        x[static_cast<size_t>(c)] = a;
      }
    for (int v : x) msa.symbols.push_back(static_cast<unsigned char>(v));
  }
  return msa;
}

TEST(PottsFit, RecoversAPlantedCoupling) {
  PlantedModel m;
  std::mt19937_64 random(3);
  for (int k = 0; k < m.cols * Q; k++) m.h.push_back(uniform(random) * 2.0 - 1.0 + (k % Q < 4 ? 3.0 : -2.0));
  const PottsAlignment_ msa = sample(m, 3000, 17);
  // The coupling penalty grows with the number of columns; for 8 columns
  // and 3000 sequences the default leaves the rare states' couplings, fitted
  // to a few sequences each, as large as the planted one.
  PottsSettings_ settings;
  settings.lambdaJ = 0.3;

  const std::vector<double> norms = PottsCouplingNorms(msa, settings);
  const double planted = norms[static_cast<size_t>(m.i * m.cols + m.j)];
  for (int a = 0; a < m.cols; a++)
    for (int b = a + 1; b < m.cols; b++) {
      if (a == m.i && b == m.j) continue;
      EXPECT_LT(norms[static_cast<size_t>(a * m.cols + b)], planted / 3) << a << " " << b;
    }

  // Column i's own estimate of J_ij, in the zero-sum gauge, against the
  // planted matrix in the same gauge: the same pattern, the right way round.
  const std::vector<double> weights = PottsSequenceWeights(msa, 0.8);
  const PottsCodes_ codes = MakePottsCodes(msa);
  const PottsColumn_ column = MakePottsColumn(msa, codes, weights, m.i, settings);
  const std::vector<float> blocks = GaugedCouplingBlocks(column, FitPottsColumn(column, settings));
  const float* fitted = blocks.data() + static_cast<size_t>(m.j - 1) * 400;
  double sxy = 0, sxx = 0, syy = 0;
  // The planted matrix in the zero-sum gauge over the 21 states.
  double rowMean[Q] = {}, colMean[Q] = {}, mean = 0;
  for (int a = 0; a < Q; a++)
    for (int b = 0; b < Q; b++) {
      rowMean[a] += m.coupling(a, b) / Q;
      colMean[b] += m.coupling(a, b) / Q;
      mean += m.coupling(a, b) / (Q * Q);
    }
  for (int a = 0; a < 20; a++)
    for (int b = 0; b < 20; b++) {
      const double truth = m.coupling(a, b) - rowMean[a] - colMean[b] + mean;
      sxy += truth * fitted[a * 20 + b];
      sxx += truth * truth;
      syy += static_cast<double>(fitted[a * 20 + b]) * fitted[a * 20 + b];
    }
  EXPECT_GT(sxy / std::sqrt(sxx * syy), 0.9);
}

TEST(PottsFit, ScoresAreTheSameForAnyNumberOfWorkers) {
  const PottsAlignment_ msa = random_alignment(30, 9, 6, 23);
  PottsSettings_ settings;
  const std::vector<double> one = PottsCouplingNorms(msa, settings);
  for (int a = 0; a < msa.cols; a++) {
    EXPECT_EQ(one[static_cast<size_t>(a * msa.cols + a)], 0.0);
    for (int b = 0; b < a; b++)
      EXPECT_EQ(one[static_cast<size_t>(a * msa.cols + b)], one[static_cast<size_t>(b * msa.cols + a)]);
  }
  for (int threads : {2, 3}) {
    settings.threads = threads;
    EXPECT_EQ(PottsCouplingNorms(msa, settings), one) << threads;
  }
}

}  // namespace
