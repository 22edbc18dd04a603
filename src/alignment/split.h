// The residue property vector and the two-state split of each column.
#pragma once

#include <cstdio>

// Reads the property vector from the file "splitdef" in the working folder
// and echoes it on standard error. The vector (NUMRES + 1 doubles, indexed by
// AA_List) belongs to the caller (release with freedvec). A file that cannot
// be opened, that Read_AA_Vec refuses or that holds anything after the
// twentieth value stops the run with status 1.
double* GetSplitDef2();

// Property values the correlation sums can square and add up for every pair
// of sequences: beyond these the squares overflow or vanish and no pair
// would pass the correlation test.
constexpr double LARGEST_PROPERTY = 1e100;
constexpr double SMALLEST_PROPERTY = 1e-100;

// Reads twenty residue entries, one character each (blanks skipped, every
// other character counts), then twenty numbers; the k-th number is stored in
// vec at the index of the k-th letter. An entry that is not a residue letter,
// a letter given twice, input that ends early, a field that is not a finite
// number, a value above LARGEST_PROPERTY in magnitude or values all below
// SMALLEST_PROPERTY (but not all 0) stops the run with status 1, naming
// source and the line. Returns the line of the last value; what follows is
// left unread.
int Read_AA_Vec(FILE* from, double* vec, const char* source = "splitdef");

// Prints the twenty letters of AA_List and the values of vec beneath them.
void Print_AA_Vec(FILE* to, double* vec);

// siteFreqs[c][r]: the frequency of residue r in column c among the tree
// sequences whose character there is not punctuation; all 0 for a column
// where no such sequence exists.
void GetFreqs(double** siteFreqs, char** seqs);

// siteSplit[c][r]: 0 for residues absent from column c or columns not in
// useMask, else 1 when the residue's splitDef value is below the column's
// count-weighted mean and 2 otherwise. Sets NumSites to the column count.
void GetSplit2(int** siteSplit, double* splitDef, char** seqs, int* useMask);

// Writes the letters of the state 1 residues of split, a blank, then the
// letters of the state 2 residues; no line end.
void printsplit(FILE* to, int* split);
