// The Potts model's L-BFGS: minima of convex and non-convex objectives with
// known answers, the evaluation budget, a start at the minimum, steps into
// a region where the objective is not finite, the same result in larger
// work arrays (and a problem too large for them refused), and no
// allocation once the work arrays exist.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "potts/lbfgs.h"
#include "support/alloc_counter.h"

namespace {

// f(x) = sum_i c_i (x_i - 1)^2 + coupling (x_i - 1)(x_{i+1} - 1): convex for
// coupling below min c, minimum 0 at x = 1 everywhere. The c_i spread over
// `spread` orders of magnitude.
struct Quadratic {
  int n = 0;
  double spread = 0.0, coupling = 0.0;
  double c(int i) const { return std::pow(10.0, spread * i / std::max(1, n - 1)); }
};

double quadratic(const double* x, double* grad, const void* data) {
  const Quadratic& q = *static_cast<const Quadratic*>(data);
  double f = 0.0;
  for (int i = 0; i < q.n; i++) {
    const double u = x[i] - 1.0;
    f += q.c(i) * u * u;
    grad[i] = 2.0 * q.c(i) * u;
  }
  for (int i = 0; i + 1 < q.n; i++) {
    const double u = x[i] - 1.0, v = x[i + 1] - 1.0;
    f += q.coupling * u * v;
    grad[i] += q.coupling * v;
    grad[i + 1] += q.coupling * u;
  }
  return f;
}

// Rosenbrock's valley in 2 dimensions: not convex, minimum 0 at (1, 1).
double rosenbrock(const double* x, double* grad, const void*) {
  const double a = 1.0 - x[0], b = x[1] - x[0] * x[0];
  grad[0] = -2.0 * a - 400.0 * x[0] * b;
  grad[1] = 200.0 * b;
  return a * a + 100.0 * b * b;
}

// x - log x, minimum 1 at x = 1, and infinite (its gradient not a number)
// at x <= 0: a step that overshoots 0 must be cut back.
struct Domain {
  mutable int outside = 0;  // evaluations at x <= 0
};

double positive_only(const double* x, double* grad, const void* data) {
  if (x[0] <= 0.0) {
    static_cast<const Domain*>(data)->outside++;
    grad[0] = std::numeric_limits<double>::quiet_NaN();
    return std::numeric_limits<double>::infinity();
  }
  grad[0] = 1.0 - 1.0 / x[0];
  return x[0] - std::log(x[0]);
}

TEST(Lbfgs, FindsTheMinimumOfConvexQuadratics) {
  struct Case {
    int n, memory;
    double spread, coupling;
  };
  // Well and badly conditioned, with and without coupling between
  // neighbours, memory from 1 to more steps than parameters.
  for (const Case& c : {Case{1, 10, 0.0, 0.0}, Case{5, 10, 1.0, 0.5}, Case{50, 10, 3.0, 0.9}, Case{50, 1, 2.0, 0.5},
                        Case{200, 5, 4.0, 0.9}, Case{3, 20, 2.0, 0.0}}) {
    Quadratic q{c.n, c.spread, c.coupling};
    Lbfgs_ lbfgs(c.n, c.memory);
    std::vector<double> x(static_cast<size_t>(c.n), -2.0);
    LbfgsSettings_ settings;
    settings.tolerance = 1e-14;
    settings.maxEvaluations = 5000;
    const LbfgsResult_ r = lbfgs.Minimise(quadratic, &q, x.data(), c.n, settings);
    const std::string what = "n " + std::to_string(c.n) + " memory " + std::to_string(c.memory);
    for (int i = 0; i < c.n; i++) ASSERT_NEAR(x[static_cast<size_t>(i)], 1.0, 1e-5) << what << " x[" << i << "]";
    std::vector<double> grad(x.size());
    EXPECT_EQ(r.value, quadratic(x.data(), grad.data(), &q)) << what << ": the value of the point returned";
    EXPECT_LE(r.evaluations, settings.maxEvaluations) << what;
    EXPECT_LE(r.iterations, r.evaluations) << what;
  }
}

TEST(Lbfgs, FollowsRosenbrocksValley) {
  Lbfgs_ lbfgs(2, 5);
  double x[2] = {-1.2, 1.0};
  LbfgsSettings_ settings;
  settings.tolerance = 1e-15;
  settings.maxEvaluations = 3000;
  const LbfgsResult_ r = lbfgs.Minimise(rosenbrock, nullptr, x, 2, settings);
  EXPECT_NEAR(x[0], 1.0, 1e-4);
  EXPECT_NEAR(x[1], 1.0, 1e-4);
  EXPECT_LT(r.value, 1e-8);
}

TEST(Lbfgs, KeepsWithinItsBudgetAndNeverReturnsAWorsePoint) {
  Quadratic q{100, 4.0, 0.9};
  for (int budget : {1, 2, 5, 17}) {
    Lbfgs_ lbfgs(q.n, 10);
    std::vector<double> x(static_cast<size_t>(q.n), 3.0), grad(x.size());
    const double start = quadratic(x.data(), grad.data(), &q);
    LbfgsSettings_ settings;
    settings.maxEvaluations = budget;
    settings.tolerance = 0.0;
    const LbfgsResult_ r = lbfgs.Minimise(quadratic, &q, x.data(), q.n, settings);
    EXPECT_LE(r.evaluations, budget);
    EXPECT_EQ(r.value, quadratic(x.data(), grad.data(), &q)) << budget;
    if (budget == 1) EXPECT_EQ(r.value, start);
    else if (budget >= 5) EXPECT_LT(r.value, start) << budget;
    else EXPECT_LE(r.value, start) << budget;
  }
}

TEST(Lbfgs, StopsAtOnceOnAZeroGradient) {
  Quadratic q{4, 1.0, 0.5};
  Lbfgs_ lbfgs(q.n, 10);
  std::vector<double> x(4, 1.0);
  const LbfgsResult_ r = lbfgs.Minimise(quadratic, &q, x.data(), q.n, LbfgsSettings_());
  EXPECT_EQ(r.evaluations, 1);
  EXPECT_EQ(r.iterations, 0);
  EXPECT_EQ(x, std::vector<double>(4, 1.0));
}

TEST(Lbfgs, CutsStepsThatLeaveTheObjectivesDomain) {
  // From 5 the first step (length 1) reaches 4, where the secant's
  // curvature is small: the next step of length 1 lands near -11.
  Lbfgs_ lbfgs(1, 10);
  double x = 5.0;
  LbfgsSettings_ settings;
  settings.tolerance = 1e-14;
  Domain domain;
  const LbfgsResult_ r = lbfgs.Minimise(positive_only, &domain, &x, 1, settings);
  EXPECT_GT(domain.outside, 0) << "no step left the domain";
  EXPECT_NEAR(x, 1.0, 1e-5);
  EXPECT_EQ(r.value, x - std::log(x));
}

TEST(Lbfgs, LargerWorkArraysGiveTheSameResult) {
  Quadratic q{60, 3.0, 0.7};
  std::vector<double> exact(static_cast<size_t>(q.n), -1.0), roomy = exact;
  Lbfgs_ small(q.n, 6), large(4 * q.n, 6);
  // The large minimiser first serves a bigger problem, leaving its arrays
  // filled with another problem's steps.
  Quadratic big{4 * q.n, 1.0, 0.3};
  std::vector<double> other(static_cast<size_t>(big.n), 2.0);
  large.Minimise(quadratic, &big, other.data(), big.n, LbfgsSettings_());
  const LbfgsResult_ a = small.Minimise(quadratic, &q, exact.data(), q.n, LbfgsSettings_());
  const LbfgsResult_ b = large.Minimise(quadratic, &q, roomy.data(), q.n, LbfgsSettings_());
  EXPECT_EQ(exact, roomy);
  EXPECT_EQ(a.evaluations, b.evaluations);
  EXPECT_EQ(a.value, b.value);
  // A problem larger than the arrays is refused, untouched.
  std::vector<double> start(other.size(), 2.0), refused = start;
  EXPECT_EQ(small.Minimise(quadratic, &big, refused.data(), big.n, LbfgsSettings_()).evaluations, 0);
  EXPECT_EQ(refused, start);
}

TEST(Lbfgs, MinimiseAllocatesNothing) {
  ASSERT_NE(testutil::allocation_counter_installed, 0);
  Quadratic q{300, 3.0, 0.9};
  Lbfgs_ lbfgs(q.n, 10);
  long before = testutil::allocations.load();
  std::vector<double> x(static_cast<size_t>(q.n), 0.0);
  EXPECT_GT(testutil::allocations.load() - before, 0) << "the counter must see a vector's allocation";
  before = testutil::allocations.load();
  const LbfgsResult_ r = lbfgs.Minimise(quadratic, &q, x.data(), q.n, LbfgsSettings_());
  EXPECT_EQ(testutil::allocations.load() - before, 0);
  EXPECT_GT(r.evaluations, 10);
}

}  // namespace
