// Measures how far the full refinement of a bootstrap replicate's pair rises
// above its cheap fit (the pair fitted from the product point alone), on
// null replicates of a data folder (tree.txt, alignment.pir, splitdef): for
// pairs of run mode 3 spread over the alignment, independent columns are
// simulated under the two columns' refined fits, with their missing data,
// as the bootstrap draws them. Prints the distribution of full - cheap and
// the evaluations and time of each fit. The bootstrap's margin
// (BOOTSTRAP_MARGIN) must lie well above the largest rise.
//
//   build/bench/kovscan_boot_margin [folder] [pairs] [replicates per pair]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "table/bootstrap.h"
#include "stats/fastlike.h"
#include "stats/refine.h"
#include "stats/simulate.h"
#include "refined_folder.h"

namespace {

struct Pair_ {
  int i, j;
};

void quantiles(const char* what, std::vector<double> v) {
  if (v.empty()) return;
  std::sort(v.begin(), v.end());
  auto q = [&](double f) { return v[static_cast<size_t>(f * static_cast<double>(v.size() - 1))]; };
  int above1e4 = 0, above01 = 0, above1 = 0;
  for (double x : v) {
    above1e4 += x > 1e-4;
    above01 += x > 0.1;
    above1 += x > 1.0;
  }
  std::printf("%s: min %.3g median %.3g p90 %.3g p99 %.3g max %.4g; > 1e-4: %d, > 0.1: %d, > 1: %d of %zu\n", what,
              v.front(), q(0.5), q(0.9), q(0.99), v.back(), above1e4, above01, above1, v.size());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : KOVSCAN_EXAMPLES;
  const size_t maxPairs = argc > 2 ? std::stoul(argv[2]) : 50;
  const int replicates = argc > 3 ? std::stoi(argv[3]) : 20;
  RefinedFolder_ f;
  if (!LoadRefinedFolder(folder, f)) return 1;
  const ExampleRun& ex = f.ex;
  const std::vector<int>& cols = f.cols;
  const auto& states = f.states;
  const auto& site = f.site;
  std::vector<Pair_> all, pairs;
  for (size_t a = 0; a < cols.size(); a++)
    for (size_t b = a + 1; b < cols.size() && cols[b] <= cols[a] + 5; b++) all.push_back({cols[a], cols[b]});
  const size_t step = std::max<size_t>(1, all.size() / std::max<size_t>(1, maxPairs));
  for (size_t k = 0; k < all.size() && pairs.size() < maxPairs; k += step) pairs.push_back(all[k]);
  std::printf("%zu pairs of %zu, %d null replicates each\n", pairs.size(), all.size(), replicates);

  // CHEAP_STARTS=fixed in the environment measures another cheap fit: the
  // product point and the moved-rate starts, without the spread starts.
  RefineOptions_ cheapFit = CheapBootstrapFit();
  const char* starts = std::getenv("CHEAP_STARTS");
  if (starts && std::string(starts) == "fixed") {
    cheapFit.extraStarts = true;
    cheapFit.randomStarts = 0;
    std::printf("cheap fit: the product point and the moved-rate starts\n");
  }
  BootWork_ w;
  w.tree = f.tree;
  std::vector<double> rise;
  long long cheapEvals = 0, fullEvals = 0;
  double cheapSeconds = 0, fullSeconds = 0;
  int invariant = 0;
  for (const Pair_& p : pairs) {
    std::seed_seq seq{12345ULL, static_cast<unsigned long long>(p.i), static_cast<unsigned long long>(p.j)};
    std::mt19937_64 gen(seq);
    for (int rep = 0; rep < replicates; rep++) {
      SimulateColumn(w.tree, site[p.i].rate, site[p.i].freq, gen, w.sim, &states[p.i], w.a);
      SimulateColumn(w.tree, site[p.j].rate, site[p.j].freq, gen, w.sim, &states[p.j], w.b);
      long long columnEvals = 0;
      if (!FitReplicateColumns(w.tree, w.a, w.b, 1.0, w.delta, columnEvals)) {
        invariant++;
        continue;
      }
      auto t0 = std::chrono::steady_clock::now();
      const double cheap = ReplicateDelta(w.tree, ex.restrictions, w.delta, cheapFit, cheapEvals);
      auto t1 = std::chrono::steady_clock::now();
      const double full = ReplicateDelta(w.tree, ex.restrictions, w.delta, RefineOptions_(), fullEvals);
      auto t2 = std::chrono::steady_clock::now();
      cheapSeconds += std::chrono::duration<double>(t1 - t0).count();
      fullSeconds += std::chrono::duration<double>(t2 - t1).count();
      rise.push_back(full - cheap);
    }
  }
  const double fitted = static_cast<double>(std::max<size_t>(1, rise.size()));
  std::printf("replicates fitted %zu (%d with a column in one state only)\n", rise.size(), invariant);
  quantiles("full - cheap DeltaLnL", rise);
  std::printf("cheap fit: %.0f evaluations, %.2f ms per replicate\n", cheapEvals / fitted, 1e3 * cheapSeconds / fitted);
  std::printf("full fit:  %.0f evaluations, %.2f ms per replicate\n", fullEvals / fitted, 1e3 * fullSeconds / fitted);
  std::printf("margin in use: %.3g\n", BOOTSTRAP_MARGIN);
  return 0;
}
