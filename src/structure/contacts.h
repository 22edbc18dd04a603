// Reported column pairs measured on a structure: the pieces of the
// kovscan-structure command that read corrs.out, pick the chain's sequence
// and compute the distances of each pair's residues.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "structure/pdb.h"

// One line of corrs.out: the two columns (from 0) and DeltaLnL (the climb's,
// or the refined value of the run's pairs.tsv when there is one); and, when
// the pairs are ranked by a column of pairs.tsv, the pair's value there (its
// text, and its number or NaN for NA).
struct CorrPair {
  int colI = 0;
  int colJ = 0;
  double deltaLnL = 0.0;
  std::string scoreText;
  double score = std::nan("");
};

// Longest line of the run's tables read: far beyond any line the run writes.
constexpr size_t TEXT_LINE_MAX = 65536;

// Reads a line into text without its line end (nor a carriage return before
// it); false at the end of the file, or with *why set when the line is longer
// than TEXT_LINE_MAX or holds a NUL byte (so that no input fills the memory).
bool ReadTextLine(FILE* f, std::string* text, const char** why);

// Reads every line of a corrs.out file (runfiles/corrsout.h). Blank lines are
// passed over. On a line that corrs.out's writer does not write, a column
// outside 0..columns-1, a first column not before the second, a DeltaLnL
// that is not a finite number, or a line ReadTextLine refuses, throws
// Failure ("<source>: line N: <what>").
void ReadCorrs(FILE* f, const char* source, int columns, std::vector<CorrPair>* pairs);

// Sorts pairs by DeltaLnL, largest first (file order among equal values), and
// keeps the first top of them (all when top is negative).
void RankPairsByDelta(std::vector<CorrPair>* pairs, int top);

// The atoms of one residue of a chain: indices first to end - 1.
struct ResidueSpan {
  int first = 0;
  int end = 0;
};

// The residues of the chain in order (residue k, from 1, is entry k - 1).
std::vector<ResidueSpan> ResidueSpans(const Chain_& chain);

// True for a hydrogen or deuterium atom, by its name ("H", "HA", "1HB", ...).
bool IsHydrogen(const char* atomName);

// A pair of the table. resI and resJ are residue numbers from 1 in the chain's
// sequence, 0 when the column has no residue of the chain (a gap of the
// matched sequence, or a residue without coordinates). A distance is
// negative when it cannot be measured (no residue, no alpha carbon or no heavy
// atom).
struct ContactRow {
  CorrPair pair;
  int resI = 0;
  int resJ = 0;
  double caDist = -1.0;
  double minHeavyDist = -1.0;
};

// Measures each pair on the chain; spans are the chain's ResidueSpans and
// mask maps columns to residues (PdbMask, AlignmentMask).
std::vector<ContactRow> MeasurePairs(const Chain_& chain, const std::vector<ResidueSpan>& spans, const int* mask,
                                     const std::vector<CorrPair>& pairs);

// Closest-heavy-atom distance under which a pair counts as a contact, and the
// sequence separation from which it counts as long range.
constexpr double CONTACT_DISTANCE = 8.0;
constexpr int MIN_SEPARATION = 6;

// Columns of the table after the nine it always has.
struct ExtraColumns {
  // The user's column of each run column (columns.tsv), printed as
  // user_col_i and user_col_j; none when empty.
  std::vector<int> userColumns;
  // Header of the pairs' scoreText, printed last; none when empty.
  std::string scoreHeader;
};

// Writes the tab-separated table, its header line first, then the summary
// line "# top N pairs: C within 8 A (closest heavy atoms), S at least 6
// residues apart in sequence". spans are the chain's ResidueSpans. A residue
// or distance that the chain does not give is written NA.
void PrintContacts(FILE* out, const Chain_& chain, const std::vector<ResidueSpan>& spans,
                   const std::vector<ContactRow>& rows, const ExtraColumns& extra = {});
