// Times the Potts model's fit alone on a PIR alignment, as kovscan fits it
// for pairs.tsv, and optionally writes the scores.
//
//   build/bench/kovscan_potts_fit [--threads N] [--columns LIST | --max-gaps F] [--lambda-j X] [--out FILE]
//                                 [--flat FILE] PIR
//
// The columns modelled: LIST (comma-separated, from 0), or every column
// whose fraction of gaps (and other letters than the 20 residues) is at
// most F (default 0: the columns without a gap). Every sequence of the file
// is used. Prints one line: rows, columns, threads and the seconds of the
// fit (sequence weights, column fits and scores), wall and processor (user
// and system, every thread). --out writes
// "col_i col_j plm_apc" for every pair of the modelled columns. --flat
// writes the modelled columns of every sequence, one sequence a line (the
// residue letters, '-' for the 21st state): the input of other contact
// predictors on the same data (bench/potts_peer.sh).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "alignment/alignstate.h"
#include "alignment/pir.h"
#include "base/alphabet.h"
#include "base/cputime.h"
#include "base/limits.h"
#include "potts/plm.h"
#include "stats/signif.h"


namespace {

int usage() {
  std::fprintf(stderr,
               "usage: kovscan_potts_fit [--threads N] [--columns LIST | --max-gaps F] [--lambda-j X] "
               "[--out FILE] [--flat FILE] PIR\n");
  return 2;
}

std::vector<int> parse_list(const std::string& list) {
  std::vector<int> out;
  std::stringstream in(list);
  for (std::string word; std::getline(in, word, ',');) out.push_back(std::stoi(word));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  PottsSettings_ settings;
  std::vector<int> columns;
  double maxGaps = 0.0;
  std::string path, out, flat;
  for (int a = 1; a < argc; a++) {
    const std::string arg = argv[a];
    if (a + 1 < argc && arg == "--threads") settings.threads = std::atoi(argv[++a]);
    else if (a + 1 < argc && arg == "--columns") columns = parse_list(argv[++a]);
    else if (a + 1 < argc && arg == "--max-gaps") maxGaps = std::atof(argv[++a]);
    else if (a + 1 < argc && arg == "--lambda-j") settings.lambdaJ = std::atof(argv[++a]);
    else if (a + 1 < argc && arg == "--out") out = argv[++a];
    else if (a + 1 < argc && arg == "--flat") flat = argv[++a];
    else if (path.empty() && arg[0] != '-') path = arg;
    else return usage();
  }
  if (path.empty()) return usage();

  std::vector<std::vector<char>> seqRows(MAXSEQS + 1, std::vector<char>(MAXSITES + 2));
  std::vector<std::vector<char>> nameRows(MAXSEQS + 1, std::vector<char>(MAXNAME + 2));
  std::vector<char*> seqs, names;
  for (auto& r : seqRows) seqs.push_back(r.data());
  for (auto& r : nameRows) names.push_back(r.data());
  std::ifstream in(path);
  if (!in || Read_PIR(in, seqs.data(), names.data(), path.c_str()) != 0) {
    std::fprintf(stderr, "kovscan_potts_fit: cannot read %s\n", path.c_str());
    return 1;
  }
  auto symbol = [&](int s, int c) { return static_cast<unsigned char>(frombase(seqs[static_cast<size_t>(s)][c])); };
  const int width = static_cast<int>(std::strlen(seqs[0])) - 1;  // without the final '*'
  if (columns.empty())
    for (int c = 0; c < width; c++) {
      int gaps = 0;
      for (int s = 0; s < NumSeqs; s++) gaps += symbol(s, c) == 20;
      if (gaps <= maxGaps * NumSeqs) columns.push_back(c);
    }

  PottsAlignment_ msa;
  msa.rows = NumSeqs;
  msa.cols = static_cast<int>(columns.size());
  for (int s = 0; s < NumSeqs; s++)
    for (int c : columns) msa.symbols.push_back(symbol(s, c));
  if (!flat.empty()) {
    FILE* f = std::fopen(flat.c_str(), "w");
    if (!f) return 1;
    for (int s = 0; s < msa.rows; s++) {
      for (int c = 0; c < msa.cols; c++) {
        const unsigned char symbol = msa.at(s, c);
        std::fputc(symbol < 20 ? AA_List[symbol] : '-', f);
      }
      std::fputc('\n', f);
    }
    if (std::fclose(f) != 0) return 1;
  }
  const auto started = std::chrono::steady_clock::now();
  const double cpuStarted = ProcessCpuSeconds();
  const std::vector<double> norms = PottsCouplingNorms(msa, settings);
  const double cpu = ProcessCpuSeconds() - cpuStarted;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("potts fit: %d sequences, %d columns, %d threads, %.2f s, %.2f s processor\n", msa.rows, msa.cols,
              settings.threads, seconds, cpu);

  if (out.empty()) return 0;
  std::vector<int> ci, cj;
  std::vector<double> raw;
  for (int a = 0; a < msa.cols; a++)
    for (int b = a + 1; b < msa.cols; b++) {
      ci.push_back(columns[static_cast<size_t>(a)]);
      cj.push_back(columns[static_cast<size_t>(b)]);
      raw.push_back(norms[static_cast<size_t>(a) * msa.cols + b]);
    }
  const std::vector<double> apc = AverageProductCorrection(ci, cj, raw, columns.back() + 1);
  FILE* f = std::fopen(out.c_str(), "w");
  if (!f) return 1;
  std::fprintf(f, "col_i\tcol_j\tplm_apc\n");
  for (size_t k = 0; k < apc.size(); k++) std::fprintf(f, "%d\t%d\t%.17g\n", ci[k], cj[k], apc[k]);
  return std::fclose(f) == 0 ? 0 : 1;
}
