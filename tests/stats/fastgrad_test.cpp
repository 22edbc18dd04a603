// The analytic gradients of the pair and column log likelihoods against
// central finite differences, at random points on two real trees (the
// bundled example's 15 tips and a 172-tip protease family), with the tips'
// codes of real columns and random ones with missing tips; the pair
// gradient through the optimiser's vector under every restriction flag.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "stats/fastgrad.h"
#include "stats/fastlike.h"
#include "stats/refine.h"
#include "support/example_run.h"
#include "support/scoped.h"
#include "support/testutil.h"

namespace {

const int kNoFlags[5] = {0, 0, 0, 0, 0};

// A real tree with the tip codes of its first two columns and of random
// columns (a quarter of the tips missing).
struct TreeCase {
  std::string name;
  FastTree_ tree;
  FastGradWork_ work;
  std::vector<std::vector<std::uint8_t>> columns;
};

class FastGradient : public testing::Test {
 protected:
  static std::vector<TreeCase>* cases;

  static void SetUpTestSuite() {
    cases = new std::vector<TreeCase>();
    for (const char* folder : {KOVSCAN_EXAMPLES, KOVSCAN_TEST_DATA "/twopeaks"}) {
      ExampleRun ex;
      {
        testutil::Silence quietOut(1), quietErr(2);
        ASSERT_TRUE(ex.Load(folder));
        ex.Fit(1.0);
      }
      TreeCase& c = cases->emplace_back();
      c.name = folder;
      MakeFastTree(c.tree, ex.root);
      MakeFastGradWork(c.work, c.tree);
      for (int col = 0; col < 2; col++) ColumnTipStates(c.tree, ex.siteSplit[col], col, c.columns.emplace_back());
      std::mt19937_64 gen(17);
      for (int r = 0; r < 2; r++) {
        std::vector<std::uint8_t>& s = c.columns.emplace_back(c.tree.tipSeqs.size());
        for (auto& code : s) code = gen() % 4 == 0 ? FAST_MISSING : static_cast<std::uint8_t>(gen() % 2);
      }
    }
  }
  static void TearDownTestSuite() {
    delete cases;
    cases = nullptr;
  }
};
std::vector<TreeCase>* FastGradient::cases = nullptr;

// Central difference of f along coordinate k of x. The steps are 1e-4:
// the value kernel's rounding (about 1e-11 at frequencies near their bound)
// spoils smaller ones.
template <class F>
double central(F&& f, std::vector<double> x, size_t k, double h) {
  x[k] += h;
  const double up = f(x.data());
  x[k] -= 2 * h;
  return (up - f(x.data())) / (2 * h);
}

void expect_gradient(const std::vector<double>& analytic, const std::vector<double>& numeric,
                     const std::string& where) {
  for (size_t k = 0; k < analytic.size(); k++)
    EXPECT_NEAR(analytic[k], numeric[k], 2e-6 * std::max(1.0, std::fabs(numeric[k]))) << where << " coordinate " << k;
}

TEST_F(FastGradient, PairGradientFollowsTheRestrictionFlags) {
  const int flagSets[][5] = {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0},
                             {0, 1, 1, 0, 0}, {0, 0, 0, 1, 0}, {0, 0, 0, 0, 1}, {1, 0, 0, 1, 0}};
  const PairParams_ fixed = {{0.4, 0.1, 0.2, 0.3}, {0.5, 0.6, 0.7, 0.8}};
  std::mt19937_64 gen(5);
  std::uniform_real_distribution<double> freq(-3.0, 3.0), logRate(std::log(1e-4), std::log(10.0));
  for (TreeCase& c : *cases)
    for (const auto& flags : flagSets) {
      const size_t n = static_cast<size_t>(PairFreeCount(flags));
      for (int point = 0; point < 3; point++) {
        const size_t a = static_cast<size_t>(point) % c.columns.size(), b = (a + 1) % c.columns.size();
        std::vector<std::uint8_t> joint;
        PairTipStates(c.columns[a], c.columns[b], joint);
        std::vector<double> x(n);
        const size_t nf = flags[0] ? 2 : 3;
        for (size_t k = 0; k < n; k++) x[k] = k < nf ? freq(gen) : logRate(gen);
        std::vector<double> analytic(n);
        const double value = PairLnLByVector(c.tree, c.work, joint.data(), x.data(), flags, fixed, analytic.data());
        auto lnl = [&](const double* y) {
          PairParams_ p;
          PairFromVector(y, flags, fixed, p);
          return FastPairLnL(c.tree, joint.data(), p);
        };
        EXPECT_NEAR(value, lnl(x.data()), 1e-9 * std::fabs(value)) << c.name;
        std::vector<double> numeric(n);
        for (size_t k = 0; k < n; k++) numeric[k] = central(lnl, x, k, 1e-4);
        expect_gradient(analytic, numeric,
                        c.name + " flags " + std::to_string(flags[0]) + std::to_string(flags[1]) +
                            std::to_string(flags[2]) + std::to_string(flags[3]) + std::to_string(flags[4]) +
                            " point " + std::to_string(point));
      }
    }
}

// Points where the decomposition and the divided differences are delicate:
// equal rates (repeated eigenvalues), rates and frequencies at the bounds.
TEST_F(FastGradient, PairGradientAtDelicatePoints) {
  const double lo = std::log(1e-6), hi = std::log(10.0);
  const std::vector<std::vector<double>> points = {
      {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},  // uniform frequencies, all rates 1
      {0.0, 0.0, 0.0, hi, hi, hi, hi},      // fast
      {0.0, 0.0, 0.0, lo, lo, lo, lo},      // all but frozen
      {-11.0, 2.0, -1.0, lo, hi, -2.0, hi},
      {11.0, 11.0, 11.0, 1.0, lo, hi, -4.0},
  };
  for (TreeCase& c : *cases) {
    std::vector<std::uint8_t> joint;
    PairTipStates(c.columns[0], c.columns[1], joint);
    for (size_t p = 0; p < points.size(); p++) {
      const PairParams_ none{};
      std::vector<double> analytic(7), numeric(7);
      PairLnLByVector(c.tree, c.work, joint.data(), points[p].data(), kNoFlags, none, analytic.data());
      auto lnl = [&](const double* y) {
        PairParams_ q;
        PairFromVector(y, kNoFlags, none, q);
        return FastPairLnL(c.tree, joint.data(), q);
      };
      // Steps inside the box: a rate on its bound is clamped beyond it.
      for (size_t k = 0; k < 7; k++) {
        const bool onBound = k >= 3 && (points[p][k] == lo || points[p][k] == hi);
        if (onBound) {
          std::vector<double> x = points[p];
          const double h = points[p][k] == lo ? 1e-4 : -1e-4;
          x[k] += h;
          const double step = lnl(x.data()) - lnl(points[p].data());
          x[k] += h;
          const double step2 = lnl(x.data()) - lnl(points[p].data());
          numeric[k] = (4 * step - step2) / (2 * h);  // one-sided, second order
        } else {
          numeric[k] = central(lnl, points[p], k, 1e-4);
        }
      }
      expect_gradient(analytic, numeric, c.name + " point " + std::to_string(p));
    }
  }
}

TEST_F(FastGradient, ColumnGradient) {
  std::mt19937_64 gen(9);
  std::uniform_real_distribution<double> logRate(std::log(1e-5), std::log(10.0)), f(0.001, 0.999);
  for (TreeCase& c : *cases)
    for (const auto& states : c.columns)
      for (int point = 0; point < 4; point++) {
        const double rate = std::exp(logRate(gen)), freq = f(gen);
        double dRate, dFreq;
        const double value = FastSiteLnLGrad(c.tree, c.work, states.data(), rate, freq, &dRate, &dFreq);
        EXPECT_NEAR(value, FastSiteLnL(c.tree, states.data(), rate, freq), 1e-9 * std::fabs(value));
        const double hr = 1e-6 * rate, hf = 1e-6 * std::min(freq, 1.0 - freq);
        const double numRate = (FastSiteLnL(c.tree, states.data(), rate + hr, freq) -
                                FastSiteLnL(c.tree, states.data(), rate - hr, freq)) / (2 * hr);
        const double numFreq = (FastSiteLnL(c.tree, states.data(), rate, freq + hf) -
                                FastSiteLnL(c.tree, states.data(), rate, freq - hf)) / (2 * hf);
        // In the optimiser's units: by log rate and by the logit of f.
        EXPECT_NEAR(dRate * rate, numRate * rate, 1e-6 * std::max(1.0, std::fabs(numRate * rate))) << c.name;
        EXPECT_NEAR(dFreq * freq * (1 - freq), numFreq * freq * (1 - freq),
                    1e-6 * std::max(1.0, std::fabs(numFreq * freq * (1 - freq))))
            << c.name;
      }
}

}  // namespace
