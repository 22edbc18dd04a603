/*
 * Measures how a residue property varies together in two alignment columns. Site_Averages2 passes
 * over one column for its mean and deviation, then CorrGiven passes over both columns and sums the
 * products of the standardised values. Calc_Corr3 runs the two in that order; a caller that
 * already holds the averages can enter at CorrGiven, provided they were made with the same kind,
 * property vector and sequences. getmetric loads a property vector and fills the matching
 * difference matrix.
 */
#include "propcorr/propcorr.h"

#include <cmath>

#include "alignment/split.h"
#include "base/files.h"
#include "base/limits.h"
#include "base/alphabet.h"
#include "alignment/alignstate.h"

namespace {

// A 20 x 20 difference matrix on the stack, as row pointers.
struct DiffMat {
  double store[NUMRES][NUMRES];
  // These lead into the object's own store, so a copied DiffMat would still read the rows of the
  // original.
  double* rows[NUMRES];
  DiffMat() {
    for (int a = 0; a < NUMRES; a++) rows[a] = store[a];
  }
};

bool has_value(int residue) { return residue >= 0 && residue < NUMRES; }

void add_value(double x, int& count, double& sum, double& sumsq) {
  count = count + 1;
  sum = sum + x;
  sumsq = sumsq + x * x;
}

// Whether the ordered sequences s, t enter the pair sums of kind; differ
// says whether their residues differ (at the column, or at both columns).
bool pair_counts(int kind, int s, int t, bool differ) {
  if (t == s && kind != 1) return false;
  return kind == 1 || kind == 2 || differ;
}

}  // namespace

// For the values 1, 1 and 3 the sums are 5 and 11, so the variance is (11 - 25/3) / 2 = 1.33, the
// deviation 1.15 and the mean 1.67. n must be at least 2, and the variance has to be taken before
// sum is overwritten with the mean.
void VM_Adjust(double* sumsq, double* sum, int n) {
  *sumsq = *sumsq - *sum * *sum / n;
  *sumsq = *sumsq / (n - 1);
  *sum = *sum / n;
  if (*sumsq > 0) *sumsq = std::sqrt(*sumsq);
}

void Vec2Mat(double** M, const double* v) {
  for (int a = 0; a < NUMRES; a++)
    for (int b = 0; b < NUMRES; b++) M[a][b] = v[a] - v[b];
}

void Site_Averages2(int c, char** seqs, double** M, const double* v, double* mean, double* sd, int kind) {
  double sum = 0, sumsq = 0;
  int count = 0;
  int first = -1;
  bool varies = false;
  for (int s = 0; s < NumSeqs; s++) {
    const int a = frombase(seqs[s][c]);
    if (!has_value(a)) continue;
    if (first < 0) first = a;
    if (a != first) varies = true;
    if (kind == 0) {
      add_value(v[a], count, sum, sumsq);
      continue;
    }
    for (int t = 0; t < NumSeqs; t++) {
      const int b = frombase(seqs[t][c]);
      if (!has_value(b) || !pair_counts(kind, s, t, a != b)) continue;
      add_value(M[a][b], count, sum, sumsq);
    }
  }
  // Two different residues give at least two terms in every kind, so VM_Adjust is not reached with
  // n = 1.
  if (count == 0 || !varies) {
    *mean = 0;
    *sd = 0;
    return;
  }
  VM_Adjust(&sumsq, &sum, count);
  *mean = sum;
  *sd = sumsq;
}

int Calc_Corr3(int c1, int c2, char** seqs, int kind, double* r, const double* v) {
  DiffMat M;
  Vec2Mat(M.rows, v);
  ColumnAverages_ a1, a2;
  Site_Averages2(c1, seqs, M.rows, v, &a1.mean, &a1.sd, kind);
  Site_Averages2(c2, seqs, M.rows, v, &a2.mean, &a2.sd, kind);
  return CorrGiven(c1, c2, seqs, kind, r, v, a1, a2);
}

int CorrGiven(int c1, int c2, char** seqs, int kind, double* r, const double* v, const ColumnAverages_& a1,
              const ColumnAverages_& a2) {
  DiffMat M;
  Vec2Mat(M.rows, v);
  // Copied out first because the loop below names its residues a1 and a2, which hides the
  // parameters.
  const double mean1 = a1.mean, sd1 = a1.sd, mean2 = a2.mean, sd2 = a2.sd;
  *r = 0;
  // The negated comparison also catches a NaN deviation.
  if (!(sd1 * sd2 > 0)) return 0;
  int count = 0;
  for (int s = 0; s < NumSeqs; s++) {
    const int a1 = frombase(seqs[s][c1]);
    const int a2 = frombase(seqs[s][c2]);
    if (!has_value(a1) || !has_value(a2)) continue;
    if (kind == 0) {
      const double term = (v[a1] - mean1) * (v[a2] - mean2) / (sd1 * sd2);
      *r = *r + term;
      count = count + 1;
      continue;
    }
    for (int t = 0; t <= s; t++) {
      const int b1 = frombase(seqs[t][c1]);
      const int b2 = frombase(seqs[t][c2]);
      if (!has_value(b1) || !has_value(b2)) continue;
      if (!pair_counts(kind, s, t, a1 != b1 && a2 != b2)) continue;
      const double term = (M.rows[a1][b1] - mean1) * (M.rows[a2][b2] - mean2) / (sd1 * sd2);
      *r = *r + term;
      count = count + 1;
      // Only t <= s is visited. Swapping the sequences negates both differences, whose means over
      // both orders are 0 up to rounding, so the mirrored pair adds the same term; a sequence with
      // itself counts once.
      if (t != s) {
        *r = *r + term;
        count = count + 1;
      }
    }
  }
  // A single term is divided by 0.001 rather than by 0.
  if (count > 0) *r = *r / (count - 0.999);
  return count;
}

int getmetric(int kind, double* v, double** M) {
  const char* name = kind == 4 ? "Taylor.q" : kind == 5 ? "Grantham.vol" : nullptr;
  if (!name) {
    std::fprintf(stderr, "kovscan: getmetric: no property file for kind %d\n", kind);
    return -1;
  }
  FILE* from = open_input(name);
  Read_AA_Vec(from, v, name);
  std::fclose(from);
  Vec2Mat(M, v);
  return 0;
}

void Print_Dist_Mat(FILE* stream, double** M) {
  std::fprintf(stream, "\n%3c", ' ');
  for (int a = 0; a < NUMRES; a++) std::fprintf(stream, "%7c", AA_List[a]);
  std::fprintf(stream, "\n\n");
  for (int i = 0; i < NUMRES; i++) {
    std::fprintf(stream, "%1c%3c", AA_List[i], ' ');
    for (int j = 0; j < NUMRES; j++) std::fprintf(stream, "%7.2f", M[i][j]);
    std::fprintf(stream, "\n");
  }
}
