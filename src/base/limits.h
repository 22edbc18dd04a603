// Fixed limits of a run and the residue alphabet's size.
#pragma once

constexpr int MAXSEQS = 300;    // sequences (rows of seqs and seqNames)
constexpr int MAXSITES = 1000;  // alignment columns
constexpr int MAXNAME = 30;     // characters of a sequence name
constexpr int NUMRES = 20;      // residue states
