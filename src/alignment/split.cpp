/*
 * Turns one property value per residue into a two-state split of the alignment's columns. The
 * vector is read and checked first, letters and then numbers; GetSplit2 later compares it with
 * each selected column's own mean. Arrays over residues are indexed by position in AA_List,
 * whatever order the input file used. GetFreqs does not need the vector, but it reads NumSeqs and
 * SeqsInTree from shared state, so both must be set before it is called.
 */
#include "alignment/split.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "alignment/masks.h"
#include "base/alloc.h"
#include "base/files.h"
#include "base/limits.h"
#include "base/alphabet.h"
#include "base/noise.h"
#include "alignment/alignstate.h"

namespace {

// Longest property value read as a number.
constexpr size_t LONGEST_VALUE = 63;

// Nothing may follow the twentieth value: a value too many anywhere in the
// list would shift the ones after it onto other residues without a word.
void refuse_extra_value(FILE* from, const char* source, int line) {
  // Any result other than End counts as an extra value, so an overlong word or a binary byte after
  // the list is refused too.
  std::string word;
  if (read_word(from, word, &line, LONGEST_VALUE) != WordRead::End)
    input_error(source, "line %d: \"%.20s\" follows the %d property values; the file holds %d residue letters, then "
                "%d values", line, word.c_str(), NUMRES, NUMRES, NUMRES);
}

}  // namespace

double* GetSplitDef2() {
  FILE* from = open_input("splitdef");
  double* splitDef = dvec(NUMRES);
  // Read_AA_Vec runs first, as the argument: it leaves the stream just behind the last value, and
  // the line it returns is where the check goes on counting.
  refuse_extra_value(from, "splitdef", Read_AA_Vec(from, splitDef));
  std::fclose(from);
  std::fprintf(stderr, "\nResidue Metric Incorporated: ");
  Print_AA_Vec(stderr, splitDef);
  std::fprintf(stderr, "\n");
  return splitDef;
}

namespace {

// Reads the twenty residue entries into order (residue indices) and stops the
// run at the first entry that is not a new residue letter. line counts the
// lines read.
void read_residue_order(FILE* from, int* order, const char* source, int& line) {
  bool given[NUMRES] = {};
  for (int k = 0; k < NUMRES;) {
    int c = std::fgetc(from);
    // Only the space is skipped. A tab or a line end goes on to Get_Index, which does not know it,
    // so the letters must all stand on the first line.
    if (c == ' ') continue;
    if (c == EOF) input_error(source, "line %d: the file ends after %d of the %d residue letters", line, k, NUMRES);
    if (c == '\0') input_error(source, "line %d: a NUL byte; this is a binary file", line);
    int index = Get_Index(static_cast<char>(c));
    if (index < 0) {
      // Get_Index has already written its own notice without a line end; this closes that line
      // before the error message.
      std::fprintf(stderr, "\n");
      input_error(source,
                  "line %d: residue entry %d (character code %d) is not one of the %d residue letters",
                  line, k + 1, c, NUMRES);
    }
    // Twenty entries without a repeat cover the whole alphabet, which is why Read_AA_Vec can leave
    // vec uninitialised beforehand and still fill each residue's slot.
    if (given[index])
      input_error(source, "line %d: residue %c is given twice (entry %d)", line, AA_List[index], k + 1);
    given[index] = true;
    // k moves on only here, so blanks use up no entry.
    order[k++] = index;
  }
}

}  // namespace

int Read_AA_Vec(FILE* from, double* vec, const char* source) {
  int order[NUMRES];
  int line = 1;
  double largest = 0.0;
  read_residue_order(from, order, source, line);
  for (int k = 0; k < NUMRES; ++k) {
    std::string word;
    const WordRead read = read_word(from, word, &line, LONGEST_VALUE);
    if (read == WordRead::End)
      input_error(source, "line %d: property value %d of %d (residue %c) is missing", line, k + 1, NUMRES,
                  AA_List[order[k]]);
    if (read == WordRead::Binary) input_error(source, "line %d: a NUL byte; this is a binary file", line);
    double value;
    if (read == WordRead::TooLong || !parse_real(word.c_str(), &value))
      input_error(source, "line %d: property value %d of %d (residue %c) \"%.20s\" is not a number", line, k + 1,
                  NUMRES, AA_List[order[k]], word.c_str());
    // Must come before the magnitude test: a NaN compares false with everything and would pass it.
    if (!std::isfinite(value))
      input_error(source, "line %d: property value %d of %d (residue %c) \"%s\" is not a finite number", line,
                  k + 1, NUMRES, AA_List[order[k]], word.c_str());
    if (std::fabs(value) > LARGEST_PROPERTY)
      input_error(source, "line %d: property value %d of %d (residue %c) \"%s\" is above %g in magnitude; the "
                  "property correlations square the values", line, k + 1, NUMRES, AA_List[order[k]], word.c_str(),
                  LARGEST_PROPERTY);
    // The value goes to its letter's index, not to position k. If the letters begin "LA", order
    // starts 3, 1, so the first number lands in vec[3] and the second in vec[1].
    vec[order[k]] = value;
    largest = std::max(largest, std::fabs(value));
  }
  // One value of sufficient size is enough to pass, and a vector of zeros passes because largest
  // is then 0. Values such as 1e-200 would square to 0 in a double.
  if (largest > 0.0 && largest < SMALLEST_PROPERTY)
    input_error(source, "line %d: every property value is below %g in magnitude; the property correlations square "
                "the values", line, SMALLEST_PROPERTY);
  if (loudness > 2) {
    for (int r = 0; r < NUMRES; ++r) std::fprintf(stderr, "%6.3f", vec[r]);
    std::fprintf(stderr, "\n");
  }
  return line;
}

void Print_AA_Vec(FILE* to, double* vec) {
  std::fprintf(to, "\n");
  for (int r = 0; r < NUMRES; ++r) std::fprintf(to, "%6c", AA_List[r]);
  std::fprintf(to, "\n");
  for (int r = 0; r < NUMRES; ++r) std::fprintf(to, "%6.1f", vec[r]);
  std::fprintf(to, "\n");
}

void GetFreqs(double** siteFreqs, char** seqs) {
  int columns = column_count(seqs);
  for (int c = 0; c < columns; ++c) {
    double* freqs = siteFreqs[c];
    for (int r = 0; r < NUMRES; ++r) freqs[r] = 0.0;
    int counted = 0;
    for (int i = 0; i < NumSeqs; ++i) {
      unsigned char ch = static_cast<unsigned char>(seqs[i][c]);
      // The cast to unsigned char matters: ispunct is undefined for negative values other than
      // EOF. Gaps and '*' are punctuation and leave the divisor untouched.
      if (!SeqsInTree[i] || std::ispunct(ch)) continue;
      // Counted before the lookup, so a letter outside AA_List still enlarges the divisor. For A,
      // A, X and '-' the count is 3, A gets 2/3, and the column's frequencies add up to 2/3 rather
      // than 1.
      ++counted;
      int r = frombase(static_cast<char>(ch));
      if (r < NUMRES) freqs[r] += 1.0;
    }
    // Leaves the zeros set above instead of dividing 0 by 0.
    if (counted == 0) continue;
    for (int r = 0; r < NUMRES; ++r) freqs[r] /= counted;
  }
}

namespace {

// Splits one column of the mask in use into its two states.
void split_column(int* states, double* splitDef, char** seqs, int column) {
  int counts[NUMRES];
  numres_at_site(seqs, column, counts);
  if (loudness > 0) {
    std::fprintf(stderr, "\n%d : ", column);
    for (int r = 0; r < NUMRES; ++r)
      if (counts[r] > 0)
        std::fprintf(stderr, "%d %c %d %7.3f; ", r, AA_List[r], counts[r], splitDef[r]);
  }
  double sum = 0.0;
  double total = 0.0;
  for (int r = 0; r < NUMRES; ++r) {
    sum += counts[r] * splitDef[r];
    total += counts[r];
  }
  // Weighted by count: three residues of value 1.0 and one of 5.0 give 8.0 / 4 = 2.0, so the first
  // kind gets state 1 and the second state 2. If nothing was counted the mean is NaN, but then no
  // state is assigned below.
  double mean = sum / total;
  if (loudness > 0) std::fprintf(stderr, "\n%d %8.3f: ", column, mean);
  // A value equal to the mean goes to state 2. Absent residues keep the 0 that GetSplit2 wrote
  // before the call.
  for (int r = 0; r < NUMRES; ++r)
    if (counts[r] > 0) states[r] = mean > splitDef[r] ? 1 : 2;
  if (loudness > 0)
    for (int r = 0; r < NUMRES; ++r) std::fprintf(stderr, "%d ", states[r]);
}

}  // namespace

void GetSplit2(int** siteSplit, double* splitDef, char** seqs, int* useMask) {
  int columns = column_count(seqs);
  bool maskEnded = false;  // entries after the mask's -1 select nothing
  for (int c = 0; c < columns; ++c) {
    for (int r = 0; r < NUMRES; ++r) siteSplit[c][r] = 0;
    // After the first negative entry useMask is not read again, so the mask may end there; the
    // loop still runs on to zero the states of the remaining columns.
    if (!maskEnded && useMask[c] < 0) maskEnded = true;
    if (maskEnded || useMask[c] == 0) continue;
    split_column(siteSplit[c], splitDef, seqs, c);
  }
  NumSites = columns;
}

// Residues in state 0 appear on neither side of the blank, so a column outside the mask prints as
// the blank alone.
void printsplit(FILE* to, int* split) {
  for (int r = 0; r < NUMRES; ++r)
    if (split[r] == 1) std::fprintf(to, "%c", AA_List[r]);
  std::fprintf(to, " ");
  for (int r = 0; r < NUMRES; ++r)
    if (split[r] == 2) std::fprintf(to, "%c", AA_List[r]);
}
