// The search of kovscan-structure for the row of a chain: one chain aligned
// to every row of a full-size alignment (300 rows), with chains of 300
// residues and rows of 300 to 1000.
//
//   build/bench/kovscan_bench --benchmark_filter=ChainAgainstEveryRow
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "structure/seqalign.h"

namespace {

constexpr int ROWS = 300;

std::string random_residues(std::mt19937& rng, int length) {
  static const char letters[] = "ARNDCQEGHILKMFPSTWYV";
  std::uniform_int_distribution<int> pick(0, 19);
  std::string s;
  for (int k = 0; k < length; k++) s += letters[pick(rng)];
  return s;
}

// Rows as a family's: the chain with one residue in ten changed, framed by a
// foreign start and end up to the row's length.
void BM_ChainAgainstEveryRow(benchmark::State& state) {
  const int chainLength = static_cast<int>(state.range(0)), rowLength = static_cast<int>(state.range(1));
  std::mt19937 rng(16);
  const std::string chain = random_residues(rng, chainLength);
  std::vector<std::string> rows;
  for (int r = 0; r < ROWS; r++) {
    std::string core = chain;
    for (size_t k = 0; k < core.size(); k += 10) core[k] = random_residues(rng, 1)[0];
    const int frame = rowLength - chainLength;
    rows.push_back(random_residues(rng, frame / 2) + core + random_residues(rng, frame - frame / 2));
  }
  ChainAligner aligner;
  for (auto _ : state)
    for (const std::string& row : rows) benchmark::DoNotOptimize(aligner.align(chain, row).identical);
  state.SetLabel(std::to_string(ROWS) + " rows");
}
BENCHMARK(BM_ChainAgainstEveryRow)->Args({300, 300})->Args({300, 1000})->Unit(benchmark::kMillisecond);

}  // namespace
