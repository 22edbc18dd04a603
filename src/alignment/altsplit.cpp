#include "alignment/altsplit.h"

#include <cstdio>
#include <cstring>

#include "alignment/masks.h"
#include "base/alloc.h"
#include "base/files.h"
#include "base/limits.h"
#include "base/alphabet.h"
#include "base/noise.h"
#include "alignment/alignstate.h"

int ResInList(char c, const char* list) {
  // The list ends at its zero even when it is shorter than 20 letters, so
  // that nothing past it is compared (and a zero never matches).
  for (int k = 0; k < NUMRES && list[k]; ++k)
    if (list[k] == c) return 1;
  return 0;
}

char* GetSplitDef() {
  FILE* from = open_input("splitdef");
  char* letters = cvec(NUMRES - 1);
  int kept = 0;
  for (int ch = std::fgetc(from); ch != EOF && ch != '*'; ch = std::fgetc(from)) {
    if (frombase(static_cast<char>(ch)) == NUMRES) continue;
    if (kept == NUMRES - 1)
      input_error("splitdef", "the letter list holds more than %d residue letters", NUMRES - 1);
    letters[kept++] = static_cast<char>(ch);
  }
  letters[kept] = '\0';
  std::fclose(from);
  std::fprintf(stderr, "\nResidue Split Incorporated: ");
  std::fprintf(stderr, "%s\n", letters);
  return letters;
}

int* GetMask(int** out, const char* letters, char** seqs) {
  // A column holding residues in the list and residues outside it is one
  // whose residues differ in the list's indicator values.
  double inList[NUMRES];
  for (int r = 0; r < NUMRES; ++r) inList[r] = ResInList(AA_List[r], letters) ? 1.0 : 0.0;
  return GetMask2(out, inList, seqs);
}

void CysMask(int* mask, char** seqs) {
  int columns = column_count(seqs);
  int cys = frombase('C');
  for (int c = 0; c < columns; ++c) {
    mask[c] = res_at_site(seqs, c, cys);
    if (mask[c]) std::fprintf(stderr, "%5d", c);
  }
  std::fprintf(stderr, "\n");
  mask[columns] = -1;
}

namespace {

// Entry of nogapMask for one column: its count of distinct characters when
// it has no gap and at most limit of them (invariant columns included).
int gap_free_entry(char** seqs, int column, int limit) {
  int distinct = 0;
  int gaps = 0;
  column_chars(seqs, column, &distinct, &gaps);
  return distinct <= limit && gaps == 0 ? distinct : 0;
}

}  // namespace

void nogapMask(int* mask, char** seqs, int limit) {
  if (limit < 2) {
    NumResMask(mask, seqs, limit);
    return;
  }
  FillCountMask(mask, seqs, limit, gap_free_entry);
}

namespace {

// State of residue r, the rank-th residue present in its column (from 0),
// under one of the splits; 0 for none.
using StateRule = int (*)(int r, int rank, const char* letters);

// Applies rule to every residue present in every column that mask selects
// (every column when mask is null).
void split_columns(int** split, char** seqs, const int* mask, StateRule rule,
                   const char* letters) {
  int columns = column_count(seqs);
  bool maskEnded = false;
  for (int c = 0; c < columns; ++c) {
    for (int r = 0; r < NUMRES; ++r) split[c][r] = 0;
    if (mask) {
      if (!maskEnded && mask[c] < 0) maskEnded = true;
      if (maskEnded || mask[c] == 0) continue;
    }
    int counts[NUMRES];
    numres_at_site(seqs, c, counts);
    int rank = 0;
    for (int r = 0; r < NUMRES; ++r)
      if (counts[r] > 0) split[c][r] = rule(r, rank++, letters);
  }
  NumSites = columns;
}

int letter_state(int r, int, const char* letters) {
  if (!letters[0]) return 0;
  return std::strchr(letters, AA_List[r]) ? 2 : 1;
}

int cys_state(int r, int, const char*) { return AA_List[r] == 'C' ? 2 : 1; }

int list_state(int r, int, const char* letters) { return ResInList(AA_List[r], letters) ? 2 : 1; }

int alternate_state(int, int rank, const char*) { return rank % 2 == 0 ? 1 : 2; }

}  // namespace

void GetSplit(int** split, const char* letters, char** seqs, const int* mask) {
  split_columns(split, seqs, mask, letter_state, letters);
}

void CysSplit(int** split, char** seqs, const int* mask) {
  split_columns(split, seqs, mask, cys_state, "");
}

void GeneralSplit(int** split, char** seqs, const int* mask, const char* letters) {
  split_columns(split, seqs, mask, list_state, letters);
}

void randsplit(int** split, char** seqs) { split_columns(split, seqs, nullptr, alternate_state, ""); }
