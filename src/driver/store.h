// The run store's allocation.
#pragma once

// Allocates the run store at its full size and clears SeqsInTree.
// twoResMask starts as the empty mask (element 0 is -1).
void MakeDynamic(char*** seqs, char*** seqNames, int** twoResMask, int*** siteSplit,
                 double*** siteFreqs, double*** siteFreq, double** siteLnL, double** siteRate,
                 int** restrictions);
