// Residue alphabet lookups and the run store.
#pragma once

// Index of c in AA_List (0 to 19), or 20 for any other character.
int frombase(char c);

// Index of c in AA_List; for any other character prints
// "Bad Residue: %c| " on standard error and returns -1.
int Get_Index(char c);

// a to the power b, with the exponent capped at 16; 1 for b <= 0.
int power(int a, int b);

// Allocates the run store at its full size and clears SeqsInTree.
// twoResMask starts as the empty mask (element 0 is -1).
void MakeDynamic(char*** seqs, char*** seqNames, int** twoResMask, int*** siteSplit,
                 double*** siteFreqs, double*** siteFreq, double** siteLnL, double** siteRate,
                 int** restrictions);
