// Resampled copies of the alignment.
#pragma once

// Seeds the process's generator with the current time in seconds and
// returns BootstrapRows(seqs, count).
char** Bootstrap(char** seqs, int count);

// New character matrix of count rows (and one spare), each holding L
// characters and a '*', L being the column count of row 0 of seqs. Column by
// column, and within a column row by row, each character is column j of row
// random() % count of seqs, drawn anew every time: seqs must have at least
// count rows, whether or not they belong to the tree. Does not seed the
// generator. A count below 1 gives a matrix with no filled rows. Release with
// freecmat(rows, count, L).
char** BootstrapRows(char** seqs, int count);
