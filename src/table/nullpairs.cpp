#include "table/nullpairs.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <random>
#include <string>

#include "base/strformat.h"
#include "stats/simulate.h"
#include "table/bootstrap.h"

namespace {

// Draws before a null task gives up finding a pair that the run would make
// (the pair then counts with DeltaLnL 0).
constexpr int kMaxDraws = 10000;

// Tags the null's generators apart from the bootstrap's, which are seeded by
// the seed and two column numbers.
constexpr unsigned long long kNullTag = 0x6e756c6cULL;
// Tags the pool's generators (seeded by the seed, a column and an entry).
constexpr unsigned long long kPoolTag = 0x706f6f6cULL;

double tree_length(const FastTree_& tree) {
  double length = 0.0;
  for (const FastNode_& node : tree.nodes)
    if (node.parent >= 0) length += node.t;
  return length;
}

// Tips in state 1 of a column.
int ones(const std::vector<std::uint8_t>& s) {
  int n = 0;
  for (std::uint8_t v : s) n += v == 1;
  return n;
}

// The least number of changes a column needs on the tree (Fitch's
// parsimony; a missing tip takes any state). set is scratch.
int parsimony_changes(const FastTree_& tree, const std::vector<std::uint8_t>& states, std::vector<std::uint8_t>& set) {
  set.assign(tree.nodes.size(), 0);
  int changes = 0;
  for (size_t k = 0; k < tree.nodes.size(); k++) {
    const FastNode_& node = tree.nodes[k];
    if (node.tip >= 0) {
      const std::uint8_t s = states[static_cast<size_t>(node.tip)];
      set[k] = s == FAST_MISSING ? 3 : static_cast<std::uint8_t>(1 << s);
    }
    if (node.parent < 0) break;
    std::uint8_t& up = set[static_cast<size_t>(node.parent)];
    if (up == 0) {
      up = set[k];
    } else if (up & set[k]) {
      up &= set[k];
    } else {
      up |= set[k];
      changes++;
    }
  }
  return changes;
}

// Simulations of one column before a null draw gives up matching the real
// column's number of tips in each state and least number of changes.
constexpr int kMaxMatchTries = 20000;

// A worker's scratch.
struct NullWork_ {
  FastTree_ tree;
  std::vector<double> valuesA, valuesB;
  DeltaScratch_ delta;
  NullCounts_ counts;
};

// Property values of a simulated column: each tip's value drawn from the
// real column's values of the tip's state; NaN where the tip is missing.
void draw_values(const std::vector<std::uint8_t>& states, const std::vector<std::vector<double>>& byState,
                 std::mt19937_64& gen, std::vector<double>& out) {
  out.assign(states.size(), std::nan(""));
  for (size_t k = 0; k < states.size(); k++) {
    if (states[k] == FAST_MISSING) continue;
    const std::vector<double>& pool = byState[states[k]];
    if (pool.empty()) continue;
    const size_t pick = std::min(pool.size() - 1, static_cast<size_t>(UniformDraw(gen) * pool.size()));
    out[k] = pool[pick];
  }
}

// The property correlation of two value columns as the scan computes it:
// each column's mean and standard deviation over its own values, the sum of
// the standardised products over tips with both, divided by count - 0.999.
double value_correlation(const std::vector<double>& x, const std::vector<double>& y) {
  double mean[2] = {0, 0}, sd[2] = {0, 0};
  const std::vector<double>* cols[2] = {&x, &y};
  for (int c = 0; c < 2; c++) {
    double sum = 0, sumsq = 0;
    int n = 0;
    for (double v : *cols[c])
      if (!std::isnan(v)) {
        n++;
        sum += v;
        sumsq += v * v;
      }
    if (n < 2) return 0.0;
    mean[c] = sum / n;
    const double var = (sumsq - sum * sum / n) / (n - 1);
    sd[c] = var > 0 ? std::sqrt(var) : 0.0;
  }
  if (!(sd[0] * sd[1] > 0)) return 0.0;
  double r = 0.0;
  int count = 0;
  for (size_t k = 0; k < x.size(); k++)
    if (!std::isnan(x[k]) && !std::isnan(y[k])) {
      r += (x[k] - mean[0]) * (y[k] - mean[1]) / (sd[0] * sd[1]);
      count++;
    }
  return count > 0 ? r / (count - 0.999) : 0.0;
}

std::mt19937_64 null_generator(long seed, int k) {
  std::seed_seq seq{static_cast<unsigned long long>(seed), kNullTag, static_cast<unsigned long long>(k)};
  return std::mt19937_64(seq);
}

// Simulates column c under its fit into out until out holds as many tips
// of each state as the real column and needs as few changes on the tree;
// false when no such column came within kMaxMatchTries.
bool simulate_like(const TableColumns_& columns, int c, std::mt19937_64& gen, std::vector<std::uint8_t>& out) {
  const FastTree_& tree = columns.tree;
  const std::vector<std::uint8_t>& real = columns.states[static_cast<size_t>(c)];
  const SiteFit_& fit = columns.fits[static_cast<size_t>(c)];
  std::vector<std::uint8_t> fitch;
  const int wantedOnes = ones(real);
  const int wantedChanges = parsimony_changes(tree, real, fitch);
  ColumnSim_ column;
  SimWork_ sim;
  PrepareColumnSim(tree, fit.rate, fit.freq, column);
  for (int t = 0; t < kMaxMatchTries; t++) {
    SimulatePreparedColumn(tree, column, gen, sim, &real, out);
    if (ones(out) == wantedOnes && parsimony_changes(tree, out, fitch) == wantedChanges) return true;
  }
  return false;
}

}  // namespace

// Entry m of column c's pool: the first matched simulation from a generator
// seeded by the seed, c and m, made when a null pair first draws it.
struct NullSampler_::Entry_ {
  std::once_flag made;
  bool matched = false;
  std::vector<std::uint8_t> states;
};

NullSampler_::NullSampler_(const TableColumns_& columns, const NullDesign_& design, long seed)
    : columns_(columns), design_(design), seed_(seed), candidates_(NullCandidates(columns, design)),
      pool_(columns.states.size() * NULL_POOL_SIZE) {
  for (auto& entry : pool_) entry = std::make_unique<Entry_>();
}

NullSampler_::~NullSampler_() = default;

const std::vector<std::uint8_t>* NullSampler_::Matched(int c, int m) {
  Entry_& e = *pool_[static_cast<size_t>(c) * NULL_POOL_SIZE + static_cast<size_t>(m)];
  std::call_once(e.made, [&] {
    std::seed_seq seq{static_cast<unsigned long long>(seed_), kPoolTag, static_cast<unsigned long long>(c),
                      static_cast<unsigned long long>(m)};
    std::mt19937_64 gen(seq);
    e.matched = simulate_like(columns_, c, gen, e.states);
    if (!e.matched) e.states.clear();
  });
  return e.matched ? &e.states : nullptr;
}

int NullSampler_::Draw(int k, NullPairDraw_& out, std::vector<double>& valuesA, std::vector<double>& valuesB) {
  if (candidates_.empty()) return 0;
  std::mt19937_64 gen = null_generator(seed_, k);
  for (int draw = 1; draw <= kMaxDraws; draw++) {
    const size_t pick =
        std::min(candidates_.size() - 1, static_cast<size_t>(UniformDraw(gen) * candidates_.size()));
    out.i = candidates_[pick].first;
    out.j = candidates_[pick].second;
    const int mi = PoolIndex(gen), mj = PoolIndex(gen);
    out.a = Matched(out.i, mi);
    out.b = out.a ? Matched(out.j, mj) : nullptr;  // no simulation spent on a pair already lost
    if (!out.b) continue;
    if (design_.filter) {
      draw_values(*out.a, design_.filterValues[static_cast<size_t>(out.i)], gen, valuesA);
      draw_values(*out.b, design_.filterValues[static_cast<size_t>(out.j)], gen, valuesB);
      if (!(std::fabs(value_correlation(valuesA, valuesB)) > design_.threshold)) continue;
    }
    return draw;
  }
  return 0;
}

int NullSampler_::PoolIndex(std::mt19937_64& gen) {
  return std::min(NULL_POOL_SIZE - 1, static_cast<int>(UniformDraw(gen) * NULL_POOL_SIZE));
}

namespace {

// Null pair k, drawn from sampler and fitted on w.
NullRecord_ fit_null_pair(NullWork_& w, NullSampler_& sampler, const int* restrictions,
                          const PairTableSettings_& settings, int k) {
  NullRecord_ r;
  NullPairDraw_ drawn;
  const int draws = sampler.Draw(k, drawn, w.valuesA, w.valuesB);
  w.counts.pairs++;
  w.counts.draws += draws > 0 ? draws : kMaxDraws;
  if (draws == 0) return r;
  r.i = drawn.i;
  r.j = drawn.j;
  if (!FitReplicateColumns(w.tree, *drawn.a, *drawn.b, settings.startRate, w.delta, w.counts.evaluations)) return r;
  const PairParams_ product = ProductParams(w.delta.a, w.delta.b);
  const PairFit_ fit = RefinePair(w.tree, w.delta.joint.data(), product, -1e300, product, restrictions);
  w.counts.evaluations += fit.evaluations;
  const double independent = w.delta.a.lnl + w.delta.b.lnl;
  r.delta = fit.lnl - independent;
  r.rise = fit.lnl - fit.firstLnl;
  return r;
}

// The null's shared tasks: task k fits null pair first + k into
// results[k].
struct NullRun_ {
  std::vector<NullRecord_> results;
  std::vector<NullCounts_> counts;
  std::vector<NullWork_> workers;
  NullSampler_ sampler;
  int first = 0;
  SharedTasks_ shared;

  NullRun_(const TableColumns_& columns, const NullDesign_& design, const int* restrictions,
           const PairTableSettings_& settings)
      : sampler(columns, design, settings.seed) {
    const int threads = std::max(1, settings.threads);
    workers.resize(static_cast<size_t>(threads));
    for (NullWork_& w : workers) w.tree = columns.tree;
    shared.threads = threads;
    shared.work = [this, restrictions, &settings](int task, int worker) {
      NullWork_& w = workers[static_cast<size_t>(worker)];
      w.counts = NullCounts_();
      results[static_cast<size_t>(task)] = fit_null_pair(w, sampler, restrictions, settings, first + task);
      counts[static_cast<size_t>(task)] = w.counts;
    };
    shared.taskText = [this](int) { return std::to_string(first); };
    shared.takeTask = [this](int task, const std::string& text) {
      if (static_cast<size_t>(task) >= results.size()) resize(static_cast<size_t>(task) + 1);
      if (!ReadMessage(text, "%d", &first) || first < 0) UnreadableMessage("null task " + std::to_string(task), text);
    };
    shared.resultText = [this](int task) {
      const NullRecord_& r = results[static_cast<size_t>(task)];
      const NullCounts_& c = counts[static_cast<size_t>(task)];
      std::string text;
      appendf(text, "%d %d %a %a %lld %lld %lld", r.i, r.j, r.delta, r.rise, c.pairs, c.draws, c.evaluations);
      return text;
    };
    shared.takeResult = [this](int task, const std::string& text) {
      NullRecord_& r = results[static_cast<size_t>(task)];
      NullCounts_& c = counts[static_cast<size_t>(task)];
      if (!ReadMessage(text, "%d %d %la %la %lld %lld %lld", &r.i, &r.j, &r.delta, &r.rise, &c.pairs, &c.draws,
                       &c.evaluations))
        UnreadableMessage("the result of null pair " + std::to_string(first + task), text);
    };
  }
  NullRun_(const NullRun_&) = delete;  // the tasks' functions hold this
  NullRun_& operator=(const NullRun_&) = delete;

  void resize(size_t size) {
    results.resize(size);
    counts.resize(size);
  }
};

}  // namespace

void NullCounts_::Add(const NullCounts_& other) {
  pairs += other.pairs;
  draws += other.draws;
  evaluations += other.evaluations;
}

std::vector<std::pair<int, int>> NullCandidates(const TableColumns_& columns, const NullDesign_& design) {
  std::vector<int> used;
  for (size_t c = 0; c < columns.states.size(); c++)
    if (!columns.states[c].empty()) used.push_back(static_cast<int>(c));
  std::vector<std::pair<int, int>> pairs;
  for (size_t a = 0; a < used.size(); a++)
    for (size_t b = a + 1; b < used.size(); b++) {
      if (design.span > 0 && used[b] - used[a] > design.span) break;
      pairs.emplace_back(used[a], used[b]);
    }
  return pairs;
}

std::vector<double> ColumnChanges(const TableColumns_& columns) {
  const double length = tree_length(columns.tree);
  std::vector<double> changes(columns.fits.size(), 0.0);
  for (size_t c = 0; c < changes.size(); c++)
    if (!columns.states[c].empty()) changes[c] = ExpectedChanges(columns.fits[c].rate, columns.fits[c].freq, length);
  return changes;
}

double PairChanges(const std::vector<double>& changes, int i, int j) {
  return std::min(changes[static_cast<size_t>(i)], changes[static_cast<size_t>(j)]);
}

std::pair<int, int> NullPairColumns(NullSampler_& sampler, int k) {
  NullPairDraw_ drawn;
  std::vector<double> valuesA, valuesB;
  if (sampler.Draw(k, drawn, valuesA, valuesB) == 0) return {0, 0};
  return {drawn.i, drawn.j};
}

bool NullWanted(const PairTableSettings_& settings) { return settings.nullPairs != 0; }

int NullPairsFor(const PairTableSettings_& settings, size_t pairs) {
  if (pairs == 0 || !NullWanted(settings)) return 0;
  if (settings.nullPairs > 0) return settings.nullPairs;
  const size_t wanted = NULL_PAIRS_PER_PAIR * pairs;
  return static_cast<int>(std::clamp<size_t>(wanted, NULL_PAIRS_LEAST, NULL_PAIRS_MOST));
}

NullCounts_ FitNullPairs(std::vector<NullRecord_>& records, const TableColumns_& columns, const NullDesign_& design,
                         const int* restrictions, const PairTableSettings_& settings) {
  NullRun_ run(columns, design, restrictions, settings);
  const long long total = settings.nullPairs;
  run.first = static_cast<int>(records.size());
  run.resize(static_cast<size_t>(std::max(0LL, total - run.first)));
  run.shared.count = static_cast<int>(run.results.size());
  auto report = [&] {
    if (settings.nullProgress) settings.nullProgress(static_cast<long long>(records.size()), total);
  };
  report();
  run.shared.emit = [&](int task) {
    records.push_back(run.results[static_cast<size_t>(task)]);
    if (settings.nullDone) settings.nullDone(records.back());
    report();
    return true;
  };
  run.shared.idle = report;
  settings.parallel->Run(run.shared);
  NullCounts_ counts;
  for (const NullCounts_& c : run.counts) counts.Add(c);
  return counts;
}

void ServeNullPairs(const TableColumns_& columns, const NullDesign_& design, const int* restrictions,
                    const PairTableSettings_& settings) {
  if (!NullWanted(settings)) return;
  NullRun_ run(columns, design, restrictions, settings);
  settings.parallel->Run(run.shared);
}

NullModel_ NullModelOf(const std::vector<NullRecord_>& records, const TableColumns_& columns) {
  const std::vector<double> changes = ColumnChanges(columns);
  std::vector<NullPoint_> sample;
  sample.reserve(records.size());
  for (const NullRecord_& r : records) {
    if (r.i == r.j) continue;  // no pair the run would make was found
    sample.push_back({PairChanges(changes, r.i, r.j), r.delta});
  }
  return FitNullModel(std::move(sample));
}

double MarginOfNull(const std::vector<NullRecord_>& records, double fallback) {
  if (records.empty()) return fallback;
  std::vector<double> rises;
  rises.reserve(records.size());
  for (const NullRecord_& r : records) rises.push_back(r.rise);
  // The smallest rise with at least NULL_MARGIN_QUANTILE of them at or below it.
  const size_t rank = static_cast<size_t>(std::ceil(NULL_MARGIN_QUANTILE * static_cast<double>(rises.size())));
  const size_t at = std::min(rises.size(), std::max<size_t>(rank, 1)) - 1;
  std::nth_element(rises.begin(), rises.begin() + static_cast<std::ptrdiff_t>(at), rises.end());
  return std::max(NULL_MARGIN_FLOOR, rises[at]);
}
