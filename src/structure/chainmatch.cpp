/*
 * Finds which chain and which alignment row fit best by aligning the candidates pairwise, then
 * carries the winning alignment over to the row's columns. Gaps are removed before aligning, so
 * AlignmentMask has to be given the same row the alignment was made from to count its residues in
 * step.
 */
#include "structure/chainmatch.h"

#include <cstdlib>
#include <set>

#include "base/limits.h"

namespace {

bool is_gap(char c) { return c == '-' || c == '~'; }

// The bound is tested first, so row is not read beyond index MAXSITES.
bool row_ends(const char* row, int c) { return c > MAXSITES || row[c] == '*' || row[c] == '\0'; }

// The chain's sequence as a string.
std::string chain_sequence(const Chain_& chain) {
  char* text = pdb_seq(&chain);
  std::string sequence = text;
  std::free(text);
  return sequence;
}

// A full tie is not better, which keeps the earlier chain and row.
bool better(const ChainRowAlignment& a, const ChainRowAlignment& b) {
  if (a.identical != b.identical) return a.identical > b.identical;
  return a.score > b.score;
}

}  // namespace

std::string RowResidues(const char* row) {
  std::string residues;
  for (int c = 0; !row_ends(row, c); c++)
    if (!is_gap(row[c])) residues += row[c];
  return residues;
}

double ChainMatch::identity() const {
  return alignment.aligned > 0 ? 100.0 * alignment.identical / alignment.aligned : 0.0;
}

double ChainMatch::coverage() const { return chainLength > 0 ? 100.0 * alignment.aligned / chainLength : 0.0; }

ChainMatch BestChainMatch(const Chain_* chains, int numChains, int chainId, char** seqs, int numSeqs, int named) {
  ChainAligner aligner;
  ChainMatch best;
  std::set<std::string> seen;
  for (int c = 0; c < numChains; c++) {
    if (chainId >= 0 && chains[c].chainId != chainId) continue;
    const std::string chain = chain_sequence(chains[c]);
    if (!seen.insert(chain).second) continue;
    for (int s = 0; s < numSeqs; s++) {
      if (named >= 0 && s != named) continue;
      ChainRowAlignment alignment = aligner.align(chain, RowResidues(seqs[s]));
      if (best.chain >= 0 && !better(alignment, best.alignment)) continue;
      best.chain = c;
      best.sequence = s;
      best.chainLength = static_cast<int>(chain.size());
      best.alignment = std::move(alignment);
    }
  }
  return best;
}

void AlignmentMask(int* mask, const char* row, const ChainRowAlignment& alignment) {
  // residue counts only non-gap columns, as RowResidues does. For the row "A-C" the mask becomes
  // rowToChain[0], 0, rowToChain[1], -1.
  int c = 0, residue = 0;
  for (; !row_ends(row, c); c++)
    mask[c] = is_gap(row[c]) ? 0 : alignment.rowToChain[static_cast<size_t>(residue++)];
  // c can be as large as MAXSITES + 1 here, which is why the mask needs MAXSITES + 2 entries.
  mask[c] = -1;
}
