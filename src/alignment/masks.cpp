/*
 * Decides which alignment columns enter the analysis and reports the choice. One kind of mask
 * comes from counting a column's distinct characters, through FillCountMask and an entry function;
 * the other from asking whether its residues differ in a property, through ColumnInUse. Both rest
 * on per-column scans that skip sequences not marked in SeqsInTree, so those marks must be set
 * before a mask is built. RequireColumnsInUse then stops a run whose mask selects nothing.
 */
#include "alignment/masks.h"

#include "base/alloc.h"
#include "base/files.h"
#include "base/limits.h"
#include "base/alphabet.h"
#include "base/noise.h"
#include "alignment/alignstate.h"

int column_count(char** seqs) {
  for (int c = 0; c <= MAXSITES; ++c)
    if (seqs[0][c] == '*') return c;
  // With 0 columns the loops of the mask builders do nothing, and the mask is just its closing -1.
  return 0;
}

int res_at_site(char** seqs, int column, int residue) {
  for (int i = 0; i < NumSeqs; ++i)
    if (SeqsInTree[i] && seqs[i][column] == AA_List[residue]) return 1;
  return 0;
}

void numres_at_site(char** seqs, int column, int* counts) {
  for (int r = 0; r < NUMRES; ++r) counts[r] = 0;
  for (int i = 0; i < NumSeqs; ++i) {
    if (!SeqsInTree[i]) continue;
    for (int r = 0; r < NUMRES; ++r)
      if (seqs[i][column] == AA_List[r]) ++counts[r];
  }
}

int no_gap_site(char** seqs, int column) {
  for (int i = 0; i < NumSeqs; ++i)
    if (SeqsInTree[i] && (seqs[i][column] == '-' || seqs[i][column] == 'X')) return 0;
  return 1;
}

void column_chars(char** seqs, int column, int* distinct, int* gaps) {
  bool seen[256] = {};
  *distinct = 0;
  *gaps = 0;
  for (int i = 0; i < NumSeqs; ++i) {
    if (!SeqsInTree[i]) continue;
    // The cast keeps the index into seen within 0 to 255 even where plain char is signed.
    unsigned char c = static_cast<unsigned char>(seqs[i][column]);
    if (c == '-') {
      ++*gaps;
    } else if (c != '*' && !seen[c]) {
      // An 'X' counts as a distinct character here, whereas no_gap_site lets it rule the column
      // out.
      seen[c] = true;
      ++*distinct;
    }
  }
}

namespace {

// Entry of NumResMask for one column.
int num_res_entry(char** seqs, int column, int limit) {
  int distinct = 0;
  int gaps = 0;
  column_chars(seqs, column, &distinct, &gaps);
  // A column holding A, A, G has distinct 2, so limit 2 gives entry 2 and limit 1 gives 0. Limit 1
  // ignores gaps: A, A, - still gives 1.
  int entry = 0;
  if (limit == 0)
    entry = 1;
  else if (limit == 1)
    entry = distinct == 1 ? 1 : 0;
  else if (distinct >= 2 && distinct <= limit && gaps == 0)
    entry = distinct;
  // This matters only for limit 0, as the other limits already give 0 without a distinct
  // character. It drops a column where the tree sequences hold nothing but gaps and row 0, on the
  // tree or not, has a gap too.
  if (seqs[0][column] == '-' && distinct == 0) entry = 0;
  return entry;
}

// Writes the body of a mask record and its closing "*\n": with digitPlace
// 0 the value of every entry, otherwise, for every selected column, the digit
// of its column number at digitPlace (1, 10 or 100).
void print_mask_body(FILE* to, const int* mask, int digitPlace) {
  for (int c = 0; c < MAXSITES && mask[c] >= 0; ++c) {
    if (digitPlace == 0)
      std::fprintf(to, "%d", mask[c]);
    else if (mask[c] > 0)
      std::fprintf(to, "%d", c / digitPlace % 10);
  }
  std::fprintf(to, "*\n");
}

}  // namespace

void FillCountMask(int* mask, char** seqs, int limit, MaskEntry entry) {
  if (loudness > 1) std::fprintf(stderr, "In NumResMask.\n");
  int columns = column_count(seqs);
  for (int c = 0; c < columns; ++c) mask[c] = entry(seqs, c, limit);
  mask[columns] = -1;
  if (loudness > 2)
    std::fprintf(stderr, "NSeqs %d i %d j %d at end of NRM.\n", NumSeqs, NumSeqs, columns);
}

void NumResMask(int* mask, char** seqs, int limit) { FillCountMask(mask, seqs, limit, num_res_entry); }

bool ColumnInUse(const double* splitDef, char** seqs, int column) {
  // The first residue present serves as reference. Comparing the later ones with it is enough,
  // since values that all equal the reference equal each other: 0.5, 0.5, 1.2 differ at the third.
  // A column without residues leaves differ false.
  int reference = -1;
  bool differ = false;
  for (int r = 0; r < NUMRES && !differ; ++r) {
    if (!res_at_site(seqs, column, r)) continue;
    if (reference < 0)
      reference = r;
    else if (splitDef[r] != splitDef[reference])
      differ = true;
  }
  return differ && no_gap_site(seqs, column);
}

int* GetMask2(int** out, double* splitDef, char** seqs) {
  int columns = column_count(seqs);
  int* mask = ivec(MAXSITES);
  for (int c = 0; c < columns; ++c) {
    mask[c] = ColumnInUse(splitDef, seqs, c) ? 1 : 0;
    if (mask[c]) std::fprintf(stderr, "%5d ", c);
  }
  std::fprintf(stderr, "\n");
  mask[columns] = -1;
  *out = mask;
  return mask;
}

void PrintiMask(FILE* to, int* mask, const char* title) {
  std::fprintf(to, ">P1;%s\n%s\n", title, title);
  print_mask_body(to, mask, 0);
}

void PrintiMask2(FILE* to, int* mask) {
  // Read one above the other, the three records spell each column number downwards: column 273
  // gives 2, 7 and 3.
  const struct {
    const char* title;
    int place;
  } records[] = {{"hundreds", 100}, {"tens", 10}, {"ones", 1}};
  for (const auto& record : records) {
    std::fprintf(to, ">P1;%s\n%s\n", record.title, record.title);
    print_mask_body(to, mask, record.place);
  }
}

// Expects a mask that has already come out empty. It does not test for a usable column itself, and
// reaches OneValueEach by elimination.
NoColumnInUse WhyNoColumnInUse(const double* splitDef, char** seqs) {
  bool allEqual = true;
  for (int r = 1; r < NUMRES; ++r)
    if (splitDef[r] != splitDef[0]) allEqual = false;
  if (allEqual) return NoColumnInUse::OneValue;
  const int columns = column_count(seqs);
  for (int c = 0; c < columns; ++c)
    if (no_gap_site(seqs, c)) return NoColumnInUse::OneValueEach;
  return NoColumnInUse::AllGapped;
}

void RequireColumnsInUse(const int* useMask, const double* splitDef, char** seqs, const char* source) {
  int columns = column_count(seqs);
  // One selected column is enough to return; the reason is worked out only when there is none.
  for (int c = 0; c < columns && useMask[c] >= 0; ++c)
    if (useMask[c] > 0) return;
  const NoColumnInUse why = WhyNoColumnInUse(splitDef, seqs);
  input_error(source, "no column is in use: %s",
              why == NoColumnInUse::OneValue    ? "every value of splitdef is the same, so no column splits into two states"
              : why == NoColumnInUse::AllGapped ? "every column holds a gap or X in some sequence of the tree"
                                                : "every column without gaps holds residues of one property value only");
}
