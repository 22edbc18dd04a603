#include "stats/nulltail.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Fits the exponential tail of a stratum's ascending values.
void fit_tail(NullStratum_& s, double tailFraction) {
  const size_t n = s.deltas.size();
  const size_t wanted = std::max<size_t>(1, static_cast<size_t>(std::ceil(tailFraction * static_cast<double>(n))));
  // The tail starts at the value below the top ones; ties at that value stay
  // in the body, so the tail holds only values strictly above its start.
  s.tailStart = s.deltas[n - std::min(wanted, n)];
  if (wanted >= n) s.tailStart = std::min(0.0, s.deltas.front());
  const auto above = std::upper_bound(s.deltas.begin(), s.deltas.end(), s.tailStart);
  s.tailCount = static_cast<int>(s.deltas.end() - above);
  s.tailShare = static_cast<double>(s.tailCount) / static_cast<double>(n);
  double excess = 0.0;
  for (auto it = above; it != s.deltas.end(); ++it) excess += *it - s.tailStart;
  s.lambda = s.tailCount > 0 && excess > 0.0 ? s.tailCount / excess : 0.0;
}

double stratum_p(const NullStratum_& s, double delta) {
  const double n = static_cast<double>(s.deltas.size());
  if (delta > s.tailStart) {
    // No null value above the tail's start: all that is known is that the
    // chance lies below 1 in n + 1.
    if (s.lambda <= 0.0) return 1.0 / (n + 1.0);
    return s.tailShare * std::exp(-s.lambda * (delta - s.tailStart));
  }
  const auto atLeast = std::lower_bound(s.deltas.begin(), s.deltas.end(), delta);
  return static_cast<double>(s.deltas.end() - atLeast) / n;
}

}  // namespace

NullModel_ FitNullModel(std::vector<NullPoint_> sample, int pairsPerStratum, double tailFraction) {
  NullModel_ model;
  if (sample.empty()) return model;
  std::stable_sort(sample.begin(), sample.end(),
                   [](const NullPoint_& a, const NullPoint_& b) { return a.changes < b.changes; });
  const size_t n = sample.size();
  const size_t count = std::max<size_t>(1, n / static_cast<size_t>(std::max(1, pairsPerStratum)));
  for (size_t k = 0; k < count; k++) {
    const size_t begin = n * k / count, end = n * (k + 1) / count;
    NullStratum_ s;
    for (size_t m = begin; m < end; m++) s.deltas.push_back(sample[m].delta);
    std::sort(s.deltas.begin(), s.deltas.end());
    s.upperChanges = k + 1 == count ? std::numeric_limits<double>::infinity() : sample[end - 1].changes;
    fit_tail(s, tailFraction);
    model.strata.push_back(std::move(s));
  }
  return model;
}

double NullPValue(const NullModel_& model, double changes, double delta) {
  if (model.strata.empty() || std::isnan(delta)) return std::nan("");
  auto it = std::lower_bound(model.strata.begin(), model.strata.end(), changes,
                             [](const NullStratum_& s, double c) { return s.upperChanges < c; });
  if (it == model.strata.end()) --it;
  return stratum_p(*it, delta);
}

double ExpectedChanges(double rate, double f, double treeLength) { return 2.0 * f * (1.0 - f) * rate * treeLength; }
