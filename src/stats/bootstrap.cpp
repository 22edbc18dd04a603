/*
 * Tests whether the gain of a dependent pair model over two independent columns exceeds what
 * chance gives. BootstrapBestPairs picks the records through BootstrapOrder, skips the leading
 * finished ones and spreads the rest over workers, each with its own scratch and tree. For every
 * replicate BootstrapPValue simulates both columns and sends them through RefinedDelta. Results go
 * straight into the caller's records, while the completion callback hands them on and reports
 * progress.
 */
#include "stats/bootstrap.h"

#include <algorithm>
#include <numeric>
#include <random>

#include "base/ordered.h"
#include "stats/simulate.h"

namespace {

// Sets bit 0 for state 0 and bit 1 for state 1, so only a column with both states reaches 3. A
// column with no known tip leaves 0 and also counts as invariant.
bool invariant(const std::vector<std::uint8_t>& s) {
  int seen = 0;
  for (std::uint8_t v : s)
    if (v != FAST_MISSING) seen |= 1 << v;
  return seen != 3;
}

// Observed frequency of state 0 among the tips not missing; 0.5 when none.
double observed_freq(const std::vector<std::uint8_t>& s) {
  int zero = 0, known = 0;
  for (std::uint8_t v : s)
    if (v != FAST_MISSING) {
      known++;
      zero += v == 0;
    }
  return known ? static_cast<double>(zero) / known : 0.5;
}

}  // namespace

double RefinedDelta(FastTree_& tree, const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                    double startRate, const int* restrictions, DeltaScratch_& scratch) {
  std::vector<std::uint8_t>& sharedA = scratch.sharedA;
  std::vector<std::uint8_t>& sharedB = scratch.sharedB;
  // Each column is masked by the other, so the two single fits and the joint fit cover the same
  // tips and their log likelihoods can be subtracted.
  TipsKnownInBoth(a, b, sharedA);
  TipsKnownInBoth(b, a, sharedB);
  // A column in one state only carries no dependence (the scan skips such
  // columns); its pair gains nothing.
  if (invariant(sharedA) || invariant(sharedB)) return 0.0;
  // Keeps the starting frequency off the extremes in large trees: one 0 among 2000 known tips
  // gives 0.0005, raised to 0.001.
  const double fa = std::clamp(observed_freq(sharedA), 1e-3, 1.0 - 1e-3);
  const double fb = std::clamp(observed_freq(sharedB), 1e-3, 1.0 - 1e-3);
  const SiteFit_ sa = RefineSite(tree, sharedA.data(), startRate, fa, -1e300);
  const SiteFit_ sb = RefineSite(tree, sharedB.data(), startRate, fb, -1e300);
  PairTipStates(sharedA, sharedB, scratch.joint);
  const PairParams_ product = ProductParams(sa, sb);
  const PairFit_ fit = RefinePair(tree, scratch.joint.data(), product, -1e300, product, restrictions);
  return fit.lnl - (sa.lnl + sb.lnl);
}

std::vector<size_t> BootstrapOrder(const std::vector<PairRecord_>& records, int top) {
  std::vector<size_t> order(records.size());
  std::iota(order.begin(), order.end(), size_t{0});
  auto delta = [&](size_t k) { return records[k].lnlDependent - records[k].lnlIndependent; };
  std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return delta(x) > delta(y); });
  // A negative top is raised to 0 before the cast, which would otherwise turn it into a huge size
  // and keep every record.
  order.resize(std::min(order.size(), static_cast<size_t>(std::max(top, 0))));
  return order;
}

void BootstrapBestPairs(std::vector<PairRecord_>& records, const TableColumns_& columns, const int* restrictions,
                        const PairTableSettings_& settings) {
  const std::vector<size_t> order = BootstrapOrder(records, settings.bootstrapTop);
  // Counting stops at the first record without replicates; a finished record behind it is computed
  // again.
  size_t kept = 0;
  while (kept < order.size() && records[order[kept]].bootReps > 0) kept++;
  const int threads = std::max(1, settings.threads);
  std::vector<BootWork_> workers(static_cast<size_t>(threads));
  // Likelihood passes write partials and scales into the tree, so workers cannot share one.
  for (BootWork_& w : workers) w.tree = columns.tree;
  long long done = 0;
  auto report = [&](long long now) {
    done = now;
    if (settings.bootstrapProgress) settings.bootstrapProgress(done, static_cast<long long>(order.size()));
  };
  report(static_cast<long long>(kept));
  RunOrdered(
      static_cast<int>(order.size() - kept), threads,
      [&](int task, int worker) {
        PairRecord_& r = records[order[kept + static_cast<size_t>(task)]];
        std::seed_seq seq{static_cast<unsigned long long>(settings.seed), static_cast<unsigned long long>(r.i),
                          static_cast<unsigned long long>(r.j)};
        std::mt19937_64 gen(seq);
        r.pBoot = BootstrapPValue(workers[static_cast<size_t>(worker)], columns.fits[r.i], columns.fits[r.j],
                                  columns.states[r.i], columns.states[r.j], r.lnlDependent - r.lnlIndependent,
                                  settings.bootstrap, settings.startRate, restrictions, gen);
        r.bootReps = settings.bootstrap;
      },
      [&](int task) {
        if (settings.bootstrapDone) settings.bootstrapDone(records[order[kept + static_cast<size_t>(task)]]);
        report(static_cast<long long>(kept) + task + 1);
        return true;
      },
      [&] { report(done); });
}

double BootstrapPValue(BootWork_& w, const SiteFit_& a, const SiteFit_& b, const std::vector<std::uint8_t>& missingA,
                       const std::vector<std::uint8_t>& missingB, double observed, int replicates, double startRate,
                       const int* restrictions, std::mt19937_64& gen) {
  int atLeast = 0;
  for (int rep = 0; rep < replicates; rep++) {
    // Both columns draw from the same generator, so swapping these two calls changes the p-values.
    SimulateColumn(w.tree, a.rate, a.freq, gen, w.sim, &missingA, w.a);
    SimulateColumn(w.tree, b.rate, b.freq, gen, w.sim, &missingB, w.b);
    atLeast += RefinedDelta(w.tree, w.a, w.b, startRate, restrictions, w.delta) >= observed;
  }
  // With 99 replicates, 4 of them reaching the observed gain, this gives 5 / 100 = 0.05; with none
  // it gives 0.01, never zero.
  return (1.0 + atLeast) / (replicates + 1.0);
}
