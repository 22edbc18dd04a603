// Choosing the chain of a structure and the row of the run's alignment that
// belong together, and mapping the row's columns onto the chain's residues
// through their pairwise alignment (seqalign.h).
#pragma once

#include <string>

#include "structure/pdb.h"
#include "structure/seqalign.h"

// The residues of an alignment row: its letters up to its '*' (or the end),
// gaps '-' and '~' left out.
std::string RowResidues(const char* row);

struct ChainMatch {
  int chain = -1;     // index of the chain, -1 when no chain was tried
  int sequence = -1;  // row of the alignment
  int chainLength = 0;
  ChainRowAlignment alignment;

  // Identical residues in percent of the aligned ones (0 when none is).
  double identity() const;
  // Aligned residues in percent of the chain's residues.
  double coverage() const;
};

// Aligns each chain whose identifier is chainId (every chain when chainId is
// negative) to each of the numSeqs rows of seqs (only row named when it is
// not negative) and returns the pair with the most identical residues, then
// the highest score, then the first chain and row. A chain with the same
// sequence as an earlier one is not aligned again.
ChainMatch BestChainMatch(const Chain_* chains, int numChains, int chainId, char** seqs, int numSeqs, int named);

// Fills mask (MAXSITES + 2 entries) for the columns of row: the chain
// residue (from 1) the column's residue is aligned to, 0 for a gap or a
// residue aligned to none; -1 after the last column.
void AlignmentMask(int* mask, const char* row, const ChainRowAlignment& alignment);
