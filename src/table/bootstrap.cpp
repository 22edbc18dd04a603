/*
 * Estimates by simulation how often two columns drawn independently reach a DeltaLnL as large as
 * the observed one, and stores the p-value and replicate count in the best-ranked pair records.
 * BootstrapBestPairs turns the ranked records into tasks of a BootRun_ and hands them to
 * settings.parallel; each task runs BootstrapPValue on its worker's scratch. A replicate goes
 * through FitReplicateColumns first and then ReplicateDelta, which reads the single-column fits
 * left in the scratch. ServeBootstrap runs the same task functions from an empty list that
 * takeTask fills from text.
 */
#include "table/bootstrap.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <string>

#include "base/strformat.h"
#include "stats/simulate.h"

namespace {

// Sets bit 0 for state 0 and bit 1 for state 1, so only a column showing both reaches 3. A column
// of 1s and missing tips gives 2, and one with every tip missing gives 0; both count as invariant.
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

// Fills scratch with the two masked columns, their single-column fits and the joint tip states. On
// false the fits and joint states are still those of an earlier call, so ReplicateDelta must not
// follow.
bool FitReplicateColumns(FastTree_& tree, const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                         double startRate, DeltaScratch_& scratch, long long& evaluations) {
  TipsKnownInBoth(a, b, scratch.sharedA);
  TipsKnownInBoth(b, a, scratch.sharedB);
  if (invariant(scratch.sharedA) || invariant(scratch.sharedB)) return false;
  // Both states occur here, so the frequency is already strictly between 0 and 1; the clamp acts
  // only on very uneven columns, such as one 0 among 2000 known tips, where 0.0005 becomes 0.001.
  const double fa = std::clamp(observed_freq(scratch.sharedA), 1e-3, 1.0 - 1e-3);
  const double fb = std::clamp(observed_freq(scratch.sharedB), 1e-3, 1.0 - 1e-3);
  scratch.a = RefineSite(tree, scratch.sharedA.data(), startRate, fa, -1e300);
  scratch.b = RefineSite(tree, scratch.sharedB.data(), startRate, fb, -1e300);
  evaluations += scratch.a.evaluations + scratch.b.evaluations;
  PairTipStates(scratch.sharedA, scratch.sharedB, scratch.joint);
  return true;
}

// The pair fit starts from the product of the two single fits, and the gain is taken over the sum
// of their log-likelihoods. Scratch is only read, so the same replicate can be fitted again with
// other options.
double ReplicateDelta(FastTree_& tree, const int* restrictions, const DeltaScratch_& scratch,
                      const RefineOptions_& options, long long& evaluations) {
  const PairParams_ product = ProductParams(scratch.a, scratch.b);
  const PairFit_ fit = RefinePair(tree, scratch.joint.data(), product, -1e300, product, restrictions, options);
  evaluations += fit.evaluations;
  return fit.lnl - (scratch.a.lnl + scratch.b.lnl);
}

// Every other option keeps its default, so this differs from the full fit of BootstrapPValue in
// the extra starts alone.
RefineOptions_ CheapBootstrapFit() {
  RefineOptions_ options;
  options.extraStarts = false;
  return options;
}

// Gives 0 when either column is invariant over the shared tips; the evaluation count is dropped.
double RefinedDelta(FastTree_& tree, const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                    double startRate, const int* restrictions, DeltaScratch_& scratch) {
  long long evaluations = 0;
  if (!FitReplicateColumns(tree, a, b, startRate, scratch, evaluations)) return 0.0;
  return ReplicateDelta(tree, restrictions, scratch, RefineOptions_(), evaluations);
}

void BootCounts_::Add(const BootCounts_& other) {
  pairs += other.pairs;
  replicates += other.replicates;
  fullFits += other.fullFits;
  evaluations += other.evaluations;
}

// Reaching the exceedance limit ends the drawing early, and the p-value is then the plain fraction
// of replicates. Otherwise one is added above and below, so p is never 0: 3 exceedances, if below
// the limit, in 999 replicates give 4/1000 = 0.004.
double SequentialPValue(int exceedances, int replicates, int maxReplicates) {
  if (exceedances >= BOOTSTRAP_EXCEEDANCES) return static_cast<double>(exceedances) / replicates;
  return (1.0 + exceedances) / (maxReplicates + 1.0);
}

bool IsSequentialPValue(double p, int replicates, int maxReplicates) {
  if (replicates < 1 || replicates > maxReplicates) return false;
  // Stopped: h exceedances after n replicates.
  if (replicates >= BOOTSTRAP_EXCEEDANCES && p == SequentialPValue(BOOTSTRAP_EXCEEDANCES, replicates, maxReplicates))
    return true;
  // Not stopped: every replicate drawn, fewer than h exceedances.
  if (replicates != maxReplicates) return false;
  // Inverts the unstopped formula: p = 0.004 with 999 replicates gives k = 3. Recomputing p from k
  // and asking for exact equality rejects values between the steps, and a NaN fails k >= 0 before
  // the cast.
  const double k = std::round(p * (maxReplicates + 1.0) - 1.0);
  return k >= 0 && k < BOOTSTRAP_EXCEEDANCES && SequentialPValue(static_cast<int>(k), replicates, maxReplicates) == p;
}

BootResult_ BootstrapPValue(BootWork_& w, const SiteFit_& a, const SiteFit_& b,
                            const std::vector<std::uint8_t>& missingA, const std::vector<std::uint8_t>& missingB,
                            double observed, int maxReplicates, double startRate, const int* restrictions,
                            std::mt19937_64& gen, double margin) {
  const RefineOptions_ cheap = CheapBootstrapFit();
  const RefineOptions_ full;
  int atLeast = 0, rep = 0;
  while (rep < maxReplicates && atLeast < BOOTSTRAP_EXCEEDANCES) {
    rep++;
    SimulateColumn(w.tree, a.rate, a.freq, gen, w.sim, &missingA, w.a);
    SimulateColumn(w.tree, b.rate, b.freq, gen, w.sim, &missingB, w.b);
    double delta = 0.0;
    // A replicate with an invariant column keeps delta 0, so it still counts as a replicate and is
    // an exceedance only when observed is 0 or less.
    if (FitReplicateColumns(w.tree, w.a, w.b, startRate, w.delta, w.counts.evaluations)) {
      delta = ReplicateDelta(w.tree, restrictions, w.delta, cheap, w.counts.evaluations);
      // Only a cheap result just short of observed is fitted again. With observed 5.0 and margin
      // 0.5, 4.7 gets the full fit, 4.2 stays below and 5.1 counts at once.
      if (delta < observed && delta >= observed - margin) {
        delta = ReplicateDelta(w.tree, restrictions, w.delta, full, w.counts.evaluations);
        w.counts.fullFits++;
      }
    }
    atLeast += delta >= observed;
  }
  w.counts.pairs++;
  w.counts.replicates += rep;
  return {SequentialPValue(atLeast, rep, maxReplicates), rep};
}

// The stable sort keeps tied pairs in record order, so the same records give the same ranking; a
// negative top yields an empty list.
std::vector<size_t> BootstrapOrder(const std::vector<PairRecord_>& records, int top) {
  std::vector<size_t> order(records.size());
  std::iota(order.begin(), order.end(), size_t{0});
  auto delta = [&](size_t k) { return records[k].lnlDependent - records[k].lnlIndependent; };
  std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return delta(x) > delta(y); });
  order.resize(std::min(order.size(), static_cast<size_t>(std::max(top, 0))));
  return order;
}

bool BootstrapWanted(const PairTableSettings_& settings) {
  return settings.bootstrap > 0 && settings.bootstrapTop > 0;
}

namespace {

// One pair to bootstrap: its columns and its observed refined DeltaLnL.
struct BootTask_ {
  int i = 0, j = 0;
  double observed = 0.0;
  double margin = 0.0;  // the run's margin between the cheap and the full fit
};

// The bootstrap's shared tasks: task t bootstraps tasks[t] into results[t]
// on worker w's scratch, its work counted in counts[t]. The draws of a pair
// come from a generator seeded by the seed and the pair's two columns.
struct BootRun_ {
  std::vector<BootTask_> tasks;
  std::vector<BootResult_> results;
  std::vector<BootCounts_> counts;
  std::vector<BootWork_> workers;
  SharedTasks_ shared;

  // The task functions keep references to columns and settings and the restrictions pointer, so
  // all three must outlive the run.
  BootRun_(const TableColumns_& columns, const int* restrictions, const PairTableSettings_& settings) {
    const int threads = std::max(1, settings.threads);
    workers.resize(static_cast<size_t>(threads));
    for (BootWork_& w : workers) w.tree = columns.tree;
    shared.threads = threads;
    shared.work = [this, &columns, restrictions, &settings](int task, int worker) {
      const BootTask_& t = tasks[static_cast<size_t>(task)];
      // Seeding per pair makes the draws independent of which worker takes the task and in what
      // order.
      std::seed_seq seq{static_cast<unsigned long long>(settings.seed), static_cast<unsigned long long>(t.i),
                        static_cast<unsigned long long>(t.j)};
      std::mt19937_64 gen(seq);
      BootWork_& w = workers[static_cast<size_t>(worker)];
      // Cleared for each task because the worker's counts accumulate; otherwise the final sum
      // would count earlier tasks again.
      w.counts = BootCounts_();
      results[static_cast<size_t>(task)] =
          BootstrapPValue(w, columns.fits[t.i], columns.fits[t.j], columns.states[t.i], columns.states[t.j],
                          t.observed, settings.bootstrap, settings.startRate, restrictions, gen, t.margin);
      counts[static_cast<size_t>(task)] = w.counts;
    };
    // The %a format writes doubles in hexadecimal, so observed and margin come back bit for bit.
    shared.taskText = [this](int task) {
      const BootTask_& t = tasks[static_cast<size_t>(task)];
      std::string text;
      appendf(text, "%d %d %a %a", t.i, t.j, t.observed, t.margin);
      return text;
    };
    shared.takeTask = [this](int task, const std::string& text) {
      // Tasks may arrive in a list that is still empty: task 5 arriving first grows it to 6. The
      // reference is taken afterwards, since growing can move the elements.
      if (static_cast<size_t>(task) >= tasks.size()) resize(static_cast<size_t>(task) + 1);
      BootTask_& t = tasks[static_cast<size_t>(task)];
      if (!ReadMessage(text, "%d %d %la %la", &t.i, &t.j, &t.observed, &t.margin))
        UnreadableMessage("bootstrap task " + std::to_string(task), text);
    };
    shared.resultText = [this](int task) {
      const BootResult_& r = results[static_cast<size_t>(task)];
      const BootCounts_& c = counts[static_cast<size_t>(task)];
      std::string text;
      appendf(text, "%a %d %lld %lld %lld %lld", r.p, r.replicates, c.pairs, c.replicates, c.fullFits,
              c.evaluations);
      return text;
    };
    shared.takeResult = [this](int task, const std::string& text) {
      BootResult_& r = results[static_cast<size_t>(task)];
      BootCounts_& c = counts[static_cast<size_t>(task)];
      if (!ReadMessage(text, "%la %d %lld %lld %lld %lld", &r.p, &r.replicates, &c.pairs, &c.replicates,
                       &c.fullFits, &c.evaluations)) {
        const BootTask_& t = tasks[static_cast<size_t>(task)];
        UnreadableMessage("the bootstrap result of pair " + std::to_string(t.i) + " " + std::to_string(t.j), text);
      }
    };
  }
  BootRun_(const BootRun_&) = delete;  // the tasks' functions hold this
  BootRun_& operator=(const BootRun_&) = delete;

  void resize(size_t size) {
    tasks.resize(size);
    results.resize(size);
    counts.resize(size);
  }
};

}  // namespace

BootCounts_ BootstrapBestPairs(std::vector<PairRecord_>& records, const TableColumns_& columns,
                               const int* restrictions, const PairTableSettings_& settings) {
  const std::vector<size_t> order = BootstrapOrder(records, settings.bootstrapTop);
  // Skips the leading ranked pairs that already have replicates, stopping at the first without.
  // Replicate counts of 200, 50, 0, 80 give kept = 2, so the fourth pair is bootstrapped again.
  size_t kept = 0;
  while (kept < order.size() && records[order[kept]].bootReps > 0) kept++;
  BootRun_ run(columns, restrictions, settings);
  for (size_t k = kept; k < order.size(); k++) {
    const PairRecord_& r = records[order[k]];
    run.tasks.push_back({r.i, r.j, r.lnlDependent - r.lnlIndependent, settings.bootstrapMargin});
  }
  // Results and counts must match the tasks in length before the run, as the workers write to them
  // by index.
  run.resize(run.tasks.size());
  long long done = 0;
  auto report = [&](long long now) {
    done = now;
    if (settings.bootstrapProgress) settings.bootstrapProgress(done, static_cast<long long>(order.size()));
  };
  report(static_cast<long long>(kept));
  run.shared.count = static_cast<int>(run.tasks.size());
  run.shared.emit = [&](int task) {
    // Task numbers start after the kept pairs: with kept = 2, task 0 is the third ranked pair and
    // reports 3 done.
    PairRecord_& r = records[order[kept + static_cast<size_t>(task)]];
    r.pBoot = run.results[static_cast<size_t>(task)].p;
    r.bootReps = run.results[static_cast<size_t>(task)].replicates;
    if (settings.bootstrapDone) settings.bootstrapDone(r);
    report(static_cast<long long>(kept) + task + 1);
    return true;
  };
  run.shared.idle = [&] { report(done); };
  settings.parallel->Run(run.shared);
  BootCounts_ counts;
  for (const BootCounts_& c : run.counts) counts.Add(c);
  return counts;
}

// A task's text carries only the columns, observed value and margin; seed, replicate limit, fits
// and restrictions come from these arguments, so they must equal those of the sending side.
void ServeBootstrap(const TableColumns_& columns, const int* restrictions, const PairTableSettings_& settings) {
  if (!BootstrapWanted(settings)) return;
  BootRun_ run(columns, restrictions, settings);
  settings.parallel->Run(run.shared);
}
