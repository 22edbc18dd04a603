// Alignment columns on a protein structure: the structure mask, per-residue
// values in the occupancy field, backbone distances, secondary structure,
// RasMol scripts and a column-wise alignment file.
#pragma once

#include <vector>

#include <cstdio>

#include "structure/pdb.h"

// Number of residues of row (gaps '-' and '~' left out, up to its '*') when
// they equal the chain's sequence from its start (the chain may be longer),
// else -1.
int chain_match_length(const char* row, const char* chainSeq);

// Fills mask (caller-owned, MAXSITES + 2 entries) from the first sequence of
// seqs, in alignment order among those marked in SeqsInTree, whose residues
// (gaps '-' and '~' left out) equal the chain's sequence from its start (the
// chain may be longer): a gap column gives 0, a residue its 1-based number in
// the chain's sequence; -1 follows the last column. When no sequence matches
// the mask is empty (first entry -1). Prints the chain's sequence and
// "Sequence found." or "Sequence --not-- found." on standard error, and the
// mask at loudness above 1. Returns the chain's sequence (release with free()).
char* PdbMask(int* mask, const Chain_* chain, char** seqs);

// Writes values[j] / scale (at most 1) into the occupancy of every atom of the
// chain's residues, taken in order, one residue for each entry j whose mask
// is above 0; the walk ends at the first negative entry of mask or values, or
// when the chain has no residue left.
void iOccColor(Chain_* chain, const int* mask, const int* values, int scale);

// Backbone distances between residues resA and resB of a numbering that runs
// over three consecutive chains of 512, 227 and 261 residues starting at
// chains[first]: out[0] between the alpha carbons, out[1] from the O of the
// first residue to the N of the second, out[2] from the O of the second to
// the N of the first. Returns 1, or 0 with "%d AAs are not in the chain" on
// standard error when any of the six atoms is missing. The chain array must
// hold first + 3 entries (empty ones are fine).
int AADist(double* out, int resA, int resB, const Chain_* chains, int first);

// out[0]: the kind of the first element of the chain (the first chain of the
// structure holds them) of chain chainId covering residue resNum, 1 helix, 0
// strand, -1 none; out[1]: its serial, 0 when none. Returns 1.
int GetSecInfo(int* out, int resNum, char chainId, const Chain_* chain);

// Writes a RasMol script that loads name + ".out", runs setup.ras, defines
// groups of 21 residue numbers from the mask entries whose count is above 1
// (the walk ends at the first negative entry of mask or counts), the set
// theset of all groups, and runs emphset.ras. The two scripts named belong
// to the viewer's installation.
void PrintRas(FILE* f, const Chain_* chain, const int* mask, const int* counts, const char* name);

// PrintRas with the coordinate file to load named in full.
void PrintRasScript(FILE* f, const Chain_* chain, const int* mask, const int* counts, const char* pdbFile);

// The script of PrintRasScript for the set of residues, given by their
// numbers in the PDB file (of any sign; a number below 1 is written as
// resno=N, which RasMol never reads as a range), in order.
void PrintRasSet(FILE* f, const std::vector<int>& residues, const char* pdbFile);

// Creates path and writes the RasMol script into it with PrintRas. The file
// is written under a temporary name and renamed when complete; when it cannot
// be created or written the process stops with a message and status 1.
void StructHandle(const char* path, const Chain_* chain, const int* mask, const int* counts, const char* name);

// Creates path and writes the column-wise alignment into it with
// PrintInvertAlign, the same way as StructHandle.
void SeqHandle(char** seqs, const int* mask, const char* path);

// Writes one PIR record per column selected by mask (an empty mask selects
// every column): ">P1;Site_c", "Site_c", the column's character of every
// sequence marked in SeqsInTree, "*".
void PrintInvertAlign(FILE* f, char** seqs, const int* mask);
