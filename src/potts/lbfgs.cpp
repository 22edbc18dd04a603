#include "potts/lbfgs.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Sufficient decrease: f(x + t d) <= f(x) + kArmijo t g'd.
constexpr double kArmijo = 1e-4;
// Cuts of one line search at most (each shortens the step at least twice).
constexpr int kMaxCuts = 40;
// Partial sums of a dot product: independent additions the processor can
// overlap, always combined in the same order.
constexpr int kLanes = 8;

}  // namespace

double FixedOrderDot(const double* a, const double* b, int n) {
  double acc[kLanes] = {};
  int i = 0;
  for (; i + kLanes <= n; i += kLanes)
    for (int k = 0; k < kLanes; k++) acc[k] += a[i + k] * b[i + k];
  for (int k = 0; i < n; i++, k++) acc[k] += a[i] * b[i];
  return ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
}

namespace {

// y += a x.
void add_scaled(double a, const double* x, double* y, int n) {
  for (int i = 0; i < n; i++) y[i] += a * x[i];
}

bool small_change(double before, double after, double tolerance) {
  return std::fabs(before - after) < tolerance * 0.5 * (std::fabs(before) + std::fabs(after));
}

}  // namespace

Lbfgs_::Lbfgs_(int n, int memory)
    : capacity_(std::max(n, 0)),
      memory_(std::max(memory, 1)),
      g_(static_cast<size_t>(capacity_)),
      trialX_(g_.size()),
      trialG_(g_.size()),
      d_(g_.size()),
      s_(g_.size() * static_cast<size_t>(memory_)),
      y_(s_.size()),
      rho_(static_cast<size_t>(memory_)),
      alpha_(static_cast<size_t>(memory_)) {}

LbfgsResult_ Lbfgs_::Minimise(LbfgsObjective f, const void* data, double* x, int n, const LbfgsSettings_& settings) {
  LbfgsResult_ result;
  if (n > capacity_) return result;
  double* g = g_.data();
  double* trialX = trialX_.data();
  double* trialG = trialG_.data();
  double* d = d_.data();
  auto s = [&](int slot) { return s_.data() + static_cast<size_t>(slot) * static_cast<size_t>(n); };
  auto y = [&](int slot) { return y_.data() + static_cast<size_t>(slot) * static_cast<size_t>(n); };

  double value = f(x, g, data);
  result.evaluations = 1;
  result.value = value;
  if (!std::isfinite(value) || n == 0) return result;
  int stored = 0, newest = memory_ - 1;
  double gamma = 1.0;
  bool restart = true;
  while (result.evaluations < settings.maxEvaluations) {
    double step = 1.0;
    double slope = restart ? 0.0 : FixedOrderDot(g, d, n);
    if (!(slope < 0.0)) {
      // From the steepest descent, a first step of length 1.
      stored = 0;
      for (int i = 0; i < n; i++) d[i] = -g[i];
      slope = -FixedOrderDot(g, g, n);
      if (!(slope < 0.0)) break;
      step = 1.0 / std::sqrt(-slope);
    }
    restart = false;

    double trialValue = 0.0;
    bool accepted = false;
    for (int cut = 0; cut <= kMaxCuts && result.evaluations < settings.maxEvaluations; cut++) {
      for (int i = 0; i < n; i++) trialX[i] = x[i] + step * d[i];
      trialValue = f(trialX, trialG, data);
      result.evaluations++;
      if (std::isfinite(trialValue) && trialValue <= value + kArmijo * step * slope) {
        accepted = true;
        break;
      }
      // The minimum of the quadratic through f(x), the slope and f(x + step d),
      // kept within a tenth and a half of the step.
      const double curvature = trialValue - value - slope * step;
      const double next = std::isfinite(trialValue) && curvature > 0.0 ? -slope * step * step / (2.0 * curvature)
                                                                         : 0.1 * step;
      step = std::clamp(next, 0.1 * step, 0.5 * step);
    }
    if (!accepted) break;

    // The step's pair (s, y), kept when its curvature is positive.
    const int slot = (newest + 1) % memory_;
    double* sNew = s(slot);
    double* yNew = y(slot);
    for (int i = 0; i < n; i++) {
      sNew[i] = trialX[i] - x[i];
      yNew[i] = trialG[i] - g[i];
    }
    const double sy = FixedOrderDot(sNew, yNew, n);
    const double yy = FixedOrderDot(yNew, yNew, n);
    if (sy > 0.0 && yy > 0.0) {
      rho_[static_cast<size_t>(slot)] = 1.0 / sy;
      gamma = sy / yy;
      newest = slot;
      stored = std::min(stored + 1, memory_);
    }
    std::copy(trialX, trialX + n, x);
    std::swap(g, trialG);
    result.iterations++;
    const bool done = small_change(value, trialValue, settings.tolerance);
    value = trialValue;
    result.value = value;
    if (done) break;

    // d = -H g by the two-loop recursion, newest pair first.
    std::copy(g, g + n, d);
    for (int k = 0; k < stored; k++) {
      const int i = (newest - k + memory_) % memory_;
      const double a = rho_[static_cast<size_t>(i)] * FixedOrderDot(s(i), d, n);
      alpha_[static_cast<size_t>(i)] = a;
      add_scaled(-a, y(i), d, n);
    }
    for (int i = 0; i < n; i++) d[i] *= -gamma;
    for (int k = stored - 1; k >= 0; k--) {
      const int i = (newest - k + memory_) % memory_;
      const double b = rho_[static_cast<size_t>(i)] * FixedOrderDot(y(i), d, n);
      add_scaled(-(alpha_[static_cast<size_t>(i)] + b), s(i), d, n);
    }
  }
  return result;
}
