// Further column masks and two-state splits: by a list of residue letters,
// by cysteine against the rest and by alternation, and a mask that also
// keeps invariant gap-free columns.
//
// They follow the conventions of the property mask and split: masks hold one
// int per column up to the '*' of row 0 and end with -1; a split row holds,
// per residue index, 0 (absent), 1 or 2; every count looks only at the
// sequences marked in SeqsInTree. Only residues present among those
// sequences get a state.
#pragma once

// 1 when c is one of the letters of list, else 0. The list is read up to its
// terminating zero and at most 20 characters.
int ResInList(char c, const char* list);

// Reads the letter list from the file "splitdef": every residue letter up to
// the end of the file or the first '*', in order; other characters are
// ignored. Echoes "\nResidue Split Incorporated: " and the letters on
// standard error. The list (at most 19 letters, zero-terminated) belongs to
// the caller (release with free). A file that cannot be opened or that holds
// 20 or more letters stops the run with status 1.
char* GetSplitDef();

// New mask selecting the columns that hold both a residue from letters and a
// residue not in letters and no gap or X; the kept column numbers are
// printed ("%5d ") on standard error, then "\n". Stored through out and
// returned; MAXSITES + 1 entries, the caller's (release with freeivec).
int* GetMask(int** out, const char* letters, char** seqs);

// Fills mask with 1 for every column holding cysteine (C), printing its
// number ("%5d") on standard error, and 0 elsewhere; then "\n" and -1.
void CysMask(int* mask, char** seqs);

// As NumResMask, except that for limit 2 and above a column's entry is its
// number of distinct characters whenever that is at most limit and the
// column has no gap: gap-free invariant columns get 1.
void nogapMask(int* mask, char** seqs, int limit);

// Splits of the columns selected by mask (entry above 0, up to the first
// negative entry); other columns get all 0. Each sets NumSites to the column
// count.
//   GetSplit: state 2 for residues whose letter is in letters, state 1 for the
//     others; an empty letters string gives no residue a state.
//   CysSplit: state 2 for C, state 1 for the others.
//   GeneralSplit: state 2 for residues in letters (ResInList), state 1 for
//     the others.
void GetSplit(int** split, const char* letters, char** seqs, const int* mask);
void CysSplit(int** split, char** seqs, const int* mask);
void GeneralSplit(int** split, char** seqs, const int* mask, const char* letters);

// Splits every column by alternation: the 1st, 3rd, ... residue present, in
// AA_List order, get state 1 and the 2nd, 4th, ... state 2. Sets NumSites.
void randsplit(int** split, char** seqs);
