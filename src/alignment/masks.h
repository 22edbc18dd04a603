// Column masks: which alignment columns take part in the analysis.
//
// A mask holds one int per column, 0 for a column left out and above 0 for a
// selected one (the value may carry a count), followed by -1. A mask whose
// first entry is -1 is empty. Readers stop at the first negative entry.
// Every count over a column looks only at the sequences marked in SeqsInTree.
#pragma once

#include <cstdio>

// Number of alignment columns: the position of the '*' in row 0 of seqs,
// searched over at most MAXSITES + 1 characters; 0 when there is none.
int column_count(char** seqs);

// 1 when some tree sequence has, in column, the letter AA_List[residue].
int res_at_site(char** seqs, int column, int residue);

// counts[0..19]: the number of tree sequences holding each residue in column.
void numres_at_site(char** seqs, int column, int* counts);

// 0 when some tree sequence has '-' or 'X' in column, else 1.
int no_gap_site(char** seqs, int column);

// Counts, over the tree sequences, the gaps ('-') of column and the distinct
// other characters (every character but '-' and '*', case-sensitive).
void column_chars(char** seqs, int column, int* distinct, int* gaps);

// Fills mask (at least column_count + 1 entries, caller-owned) with the number
// of distinct characters of each column when that number lies between 2 and
// limit and the column holds no gap, 0 otherwise; limit 0 selects every column
// and limit 1 the columns with one distinct character. Writes the closing -1.
void NumResMask(int* mask, char** seqs, int limit);

// The entry of one column in a mask built by counting its characters.
using MaskEntry = int (*)(char** seqs, int column, int limit);

// Fills mask with entry for every column and ends it with -1, with the
// traces of NumResMask (loudness above 1 and 2).
void FillCountMask(int* mask, char** seqs, int limit, MaskEntry entry);

// Whether column is in use: no tree sequence holds '-' or 'X' there, and
// its residues differ in splitDef.
bool ColumnInUse(const double* splitDef, char** seqs, int column);

// Builds a new mask selecting the gap-free, X-free columns whose residues
// differ in splitDef, prints the kept column numbers on standard error, stores
// the mask through out and returns it. The mask has MAXSITES + 1 entries and
// belongs to the caller (release with freeivec).
int* GetMask2(int** out, double* splitDef, char** seqs);

// Writes mask as one PIR record titled title: the entries' decimal values
// without separators, up to the first negative entry or 1000 entries.
void PrintiMask(FILE* to, int* mask, const char* title);

// Writes the column numbers (from 0) of the selected columns of mask as three
// PIR records "hundreds", "tens" and "ones", one digit per selected column.
void PrintiMask2(FILE* to, int* mask);

// Why no column is in use: every value of splitDef is the same, every
// column holds a gap or X in a tree sequence, or every column without one
// holds residues of one value.
enum class NoColumnInUse { OneValue, AllGapped, OneValueEach };
NoColumnInUse WhyNoColumnInUse(const double* splitDef, char** seqs);

// Stops the run with status 1 when useMask selects no column, with a message
// naming source and saying why: every value of splitDef is the same, every
// column holds a gap or X in a tree sequence, or every remaining column is
// constant in the property.
void RequireColumnsInUse(const int* useMask, const double* splitDef, char** seqs, const char* source);
