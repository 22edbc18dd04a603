#include "numeric/dayhoff.h"

#include <cmath>
#include <cstdio>

#include "base/alloc.h"
#include "base/files.h"
#include "base/limits.h"
#include "base/alphabet.h"

namespace {

// Reads letter-value pairs into vec by residue index until 20 values are
// read. A letter not followed by a number is skipped like any other
// character.
void read_residue_values(FILE* from, const char* name, double* vec) {
  int taken = 0;
  while (taken < NUMRES) {
    int ch = std::fgetc(from);
    if (ch == EOF)
      input_error(name, "ends after %d of the %d residue values", taken, NUMRES);
    int r = frombase(static_cast<char>(ch));
    if (r == NUMRES) continue;
    double value;
    if (std::fscanf(from, "%lf", &value) == 1) {
      vec[r] = value;
      ++taken;
    }
  }
}

// Reads the order line of an eigenvector file: 20 residue letters, blanks
// skipped.
void read_order(FILE* from, const char* name, int* order) {
  bool given[NUMRES] = {};
  for (int k = 0; k < NUMRES;) {
    int ch = std::fgetc(from);
    if (ch == ' ') continue;
    if (ch == EOF) input_error(name, "ends after %d of the %d residue letters", k, NUMRES);
    int r = frombase(static_cast<char>(ch));
    if (r == NUMRES)
      input_error(name, "entry %d of the order line (character code %d) is not a residue letter",
                  k + 1, ch);
    if (given[r]) input_error(name, "residue %c is given twice in the order line", AA_List[r]);
    given[r] = true;
    order[k++] = r;
  }
}

void read_eigenvectors(FILE* from, const char* name, double** m) {
  int* order = ivec(NUMRES - 1);
  read_order(from, name, order);
  for (int i = 0; i < NUMRES; ++i)
    for (int j = 0; j < NUMRES; ++j) {
      double value;
      if (std::fscanf(from, "%lf", &value) != 1)
        input_error(name, "value %d of %d is missing or not a number", i * NUMRES + j + 1,
                    NUMRES * NUMRES);
      m[order[i]][order[j]] = value;
    }
  freeivec(order);
  std::fclose(from);
}

}  // namespace

void Get_Dayhoff(double** evec, double** ievec, double* eval, double* freq) {
  // All four are opened first, so that a missing one is reported before
  // anything is read.
  FILE* freqs = open_input("reveqps.day");
  FILE* values = open_input("evalfl.day");
  FILE* vectors = open_input("evecfl.day");
  FILE* inverse = open_input("ievecfl.day");

  read_residue_values(freqs, "reveqps.day", freq);
  freq[NUMRES] = 1.0;
  std::fclose(freqs);

  read_residue_values(values, "evalfl.day", eval);
  for (int r = 0; r < NUMRES; ++r) eval[r] = std::log(eval[r]);
  std::fclose(values);

  read_eigenvectors(vectors, "evecfl.day", evec);
  read_eigenvectors(inverse, "ievecfl.day", ievec);
}
