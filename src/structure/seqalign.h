// Pairwise alignment of a chain's sequence to one row of the run's alignment
// (its gaps left out), to map the row's residues onto the chain's. The
// alignment is global over the chain and free at both ends of the row, as a
// row is often the full precursor of the mature chain; it scores residue
// pairs with BLOSUM62 and gaps with an opening and a per-position cost.
#pragma once

#include <string>
#include <vector>

// A gap of n positions costs GAP_OPEN + n * GAP_EXTEND (11 + n, as BLAST's
// protein searches count them) inside the chain or the row; the row's
// residues before the chain's first and after its last cost nothing.
constexpr int GAP_OPEN = 11;
constexpr int GAP_EXTEND = 1;

// BLOSUM62 score of two one-letter residue codes (either case); a letter
// outside the matrix's alphabet (ARNDCQEGHILKMFPSTWYVBZX) counts as X.
int blosum62(char a, char b);

struct ChainRowAlignment {
  int score = 0;
  int aligned = 0;    // chain residues aligned to a residue of the row
  int identical = 0;  // of those, the ones with the same letter
  // For each residue of the row (from 0), the chain residue aligned to it
  // (from 1), or 0 when it has none.
  std::vector<int> rowToChain;
};

// Aligns sequences with buffers kept from one alignment to the next. Among
// alignments of equal score the one whose path, read from the ends of both
// sequences back, prefers a residue pair to a gap in the row and that to a
// gap in the chain is taken, so the result depends only on the sequences.
class ChainAligner {
 public:
  // chain and row: one-letter residue codes, no gaps.
  ChainRowAlignment align(const std::string& chain, const std::string& row);

 private:
  std::vector<int> profile_;          // per letter of the matrix, its score with each residue of the row
  std::vector<int> score_;            // three states by two rows of the row's length + 1
  std::vector<unsigned char> trace_;  // per cell, the previous state of each of the three states
};
