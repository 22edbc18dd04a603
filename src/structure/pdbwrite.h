// Writing chains back out as a PDB coordinate file.
#pragma once

#include <cstdio>

#include "structure/pdb.h"

// Three-letter residue names by one-letter code, for 'A' to 'Z'.
extern const char* const Aacode[26];

// Three-letter name of a one-letter code; "XXX" for anything outside A to Z.
const char* residue_name(char code);

// Writes chains[0..numChains-1] to f as a PDB text of 80-column lines: title
// lines, the sequences, the secondary-structure elements and hydrogen bonds
// of the first chain, the atoms with a terminator after each chain, and the
// end line. Columns 73 to 80 hold the first four characters of idText and the
// line number. A header or compound longer than 62 characters is cut there;
// remarks of 62 characters or more are left out. The first chain's elements
// are sorted in place with output_order.
void write_pdb(FILE* f, Chain_* chains, int numChains, const char* idText, const char* header,
               const char* compound, const char* const* remarks, int numRemarks);

// Ordering of elements for writing: helices before strands, then by
// elementId, then by serial.
int output_order(const void* a, const void* b);

// write_pdb of chains[0] alone with idText name and no title text. With show
// set it then starts, in the background, the structure-drawing command on
// name + ".out" and the alignment viewer on "seq.out" (see launch.h), and
// throws Failure when one cannot be started.
void StructOut(FILE* f, Chain_* chains, const char* name, int show);
