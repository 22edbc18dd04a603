// Writing the alignment, restricted to the columns of a mask, in PIR format.
//
// Each sequence is one record: ">P1;name", the name again as title, the
// selected characters and "*". An empty mask (first entry negative) selects
// every column; otherwise the columns whose entry is above 0, up to the mask's
// first negative entry.
#pragma once

#include <cstdio>

// Writes the tree sequences (marked in SeqsInTree) in input order, with a line
// end after every written column whose number, counted from 1, is a multiple
// of 60.
void PrintAlign(FILE* to, char** seqs, char** names, int* mask);

// Writes the sequences of the named nodes of the node list that carry a
// sequence, in list order, each body on one line.
void PrintTreeSeqs(FILE* to, int* mask);
