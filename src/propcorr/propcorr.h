// Correlation of a residue property between two alignment columns.
//
// Kind 0 correlates the property values v[a] of the residues a themselves
// over the sequences; kinds 1 and above correlate the property differences
// M[a][b] = v[a] - v[b] over ordered pairs of sequences: kind 1 every pair
// including a sequence with itself, kind 2 pairs of two different
// sequences, kind 3 and above different sequences whose residues differ.
// The statistics read every row of seqs (NumSeqs), on the tree or not; a
// character outside the residue alphabet (a gap, X, lower case) has no
// property value, so a sequence holding one at a column is left out of that
// column's sums, and of the pair sums when it holds one at either column.
#pragma once

#include <cstdio>

// Turns a sum of squares and a sum over n values, in place, into the
// standard deviation (the variance when it is not above 0) and the mean.
void VM_Adjust(double* sumsq, double* sum, int n);

// M[a][b] = v[a] - v[b] for the twenty residues (M has at least 20 rows of
// 20 entries).
void Vec2Mat(double** M, const double* v);

// Mean and standard deviation of the quantity of the given kind at column
// c; both 0.0 when nothing was counted or the column's residues (among the
// sequences counted) are all the same.
void Site_Averages2(int c, char** seqs, double** M, const double* v, double* mean, double* sd, int kind);

// Correlation coefficient of kind between columns c1 and c2 for property
// vector v, into *r: a Pearson coefficient with n - 0.999 in place of n - 1.
// Returns the number of terms summed; 0 and *r = 0.0 when either column's
// standard deviation is 0. Allocates nothing.
int Calc_Corr3(int c1, int c2, char** seqs, int kind, double* r, const double* v);

// Mean and standard deviation of one column's quantity of one kind, as
// Site_Averages2 gives them.
struct ColumnAverages_ {
  double mean = 0.0;
  double sd = 0.0;
};

// Calc_Corr3 with the two columns' averages of the same kind given, so that
// a scan computes each column's averages once instead of once per pair. The
// value is the same bit for bit.
int CorrGiven(int c1, int c2, char** seqs, int kind, double* r, const double* v, const ColumnAverages_& a1,
              const ColumnAverages_& a2);

// Loads the property vector of kind 4 ("Taylor.q") or 5 ("Grantham.vol")
// from the working folder into v and fills M from it. A file that cannot be
// opened or read stops the run with status 1. Returns 0, or -1 (with a
// message on standard error, v and M untouched) for any other kind.
int getmetric(int kind, double* v, double** M);

// Prints the difference matrix with the residue letters as headings.
void Print_Dist_Mat(FILE* stream, double** M);
