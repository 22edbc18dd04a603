// Fixed limits of a run and the residue alphabet's size.
#pragma once

constexpr int MAXSEQS = 300;    // sequences (rows of seqs and seqNames)
constexpr int MAXSITES = 1000;  // alignment columns
constexpr int MAXNAME = 30;     // characters of a sequence name
constexpr int NUMRES = 20;      // residue states

// Longest branch length of a tree that kovscan reads and kovscan-prep
// writes. Longer ones (1e308, say) overflow the sums and products of the
// later stages. The text is the limit as messages write it.
constexpr double MAX_BRANCH_LENGTH = 1e6;
constexpr const char* MAX_BRANCH_LENGTH_TEXT = "1e6";
