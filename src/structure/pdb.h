// Protein structures in the PDB coordinate format: the chain records, the
// reader and the small services shared by the structure tools.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Limits of one structure.
constexpr int MAXCHAINS = 128;        // chains of one file (the caller's array)
constexpr int MAXCHAINATOMS = 12000;  // kept atoms of one chain
constexpr int MAXHBONDS = 12000;      // CONECT records kept
constexpr int PDB_LINE_MAX = 87;      // characters of a line that are read

// One ATOM line.
struct PdbAtom {
  int serial = 0;         // columns 7-11
  char atomName[5] = {};  // columns 13-16, blanks stripped (up to 4 characters)
  char residue = 'X';     // one-letter code of the residue name (18-20)
  int resSeq = 0;         // residue number (23-26)
  char iCode = ' ';       // insertion code (27)
  float x = 0, y = 0, z = 0;
  float occupancy = 1.0f;
  float tempFactor = 0.0f;
};

// One CONECT line: the atom and its hydrogen-bond partners, as indices
// (serial - 1), -1 for none.
struct HBond {
  int atom = 0;
  int hbondB = -1;
  int hbondA = -1;
};

// One HELIX or SHEET line.
struct SecElement {
  int isHelix = 0;
  int serial = 0;          // helix serial or strand number
  char elementId[4] = {};  // helix or sheet identifier
  int numStrands = 0;      // strands of the sheet (SHEET only)
  int initSeq = 0;
  int endSeq = 0;
  char chainId = ' ';
  char initRes = 'X';
  char endRes = 'X';
  char initICode = ' ';
  char endICode = ' ';
  int classOrSense = 0;  // helix class, or strand sense
  // Registration of a strand to the previous one (sense not 0 only).
  char curAtom[4] = {};
  char prevAtom[4] = {};
  char curRes = 'X';
  char prevRes = 'X';
  int curSeq = 0;
  int prevSeq = 0;
  char curICode = ' ';
  char prevChainId = ' ';
  char prevICode = ' ';
};

// One chain of a structure. The elements and hydrogen bonds of the whole file
// are held by the first chain only.
struct Chain_ {
  PdbAtom* atoms = nullptr;
  HBond* hbonds = nullptr;
  int numHbonds = 0;
  SecElement* elements = nullptr;
  int numElements = 0;
  int numAtoms = 0;
  int numResidues = 0;
  char chainId = ' ';
  char chainKind = 'X';  // 'P' protein, 'A' alpha carbons only, 'X' no amino acid
};

// File position just after the last record found by get_record, where the
// next search starts. read_pdb sets it back to 0; set it to 0 before using
// get_record alone on another file.
extern long Lastpos;

// Reads one PDB file into chains[0..MAXCHAINS-1] (every entry is reset first)
// and returns the number of chains filled. With caOnly set only atoms named CA
// are kept; with skipUnknown set atoms of residues whose code is X are skipped.
// Atoms with an alternate location other than blank or A are skipped. A chain
// ends where the chain identifier changes or at MAXCHAINATOMS kept atoms.
// HELIX, SHEET, ATOM and CONECT lines are searched for in that order (as a PDB
// file orders them). A record too short for its required fields, or with a
// number missing, is skipped with a warning naming source and the line
// ("<source>: line <n>: <what>", added to warnings for the caller to show);
// CONECT records beyond MAXHBONDS and chains beyond MAXCHAINS are dropped with
// one warning. Throws Failure naming source when f cannot be repositioned (a
// pipe), when an ATOM record's coordinates are not finite (inf, nan), every
// chain then released, or when memory runs out. The caller releases each
// chain with remove_chain.
int read_pdb(FILE* f, Chain_* chains, int caOnly, int skipUnknown, const char* source,
             std::vector<std::string>& warnings);

// read_pdb with caOnly 0 and skipUnknown 1.
int GetStruct(FILE* f, Chain_* chains, const char* source, std::vector<std::string>& warnings);

// Searches f from Lastpos for the next line starting with type. Returns 1
// with the line (at most PDB_LINE_MAX characters, without its line end; line
// must hold PDB_LINE_MAX + 1) and Lastpos set after it, or 0 at the end of the
// file with Lastpos unchanged.
int get_record(FILE* f, char* line, const char* type);

// 1-based line number of the record last found by get_record.
int pdb_line();

// One-letter code of a three-letter residue name ('X' when unknown or when
// the name has fewer than three characters).
int aa_code31(const char* name);

// The chain's residues as one-letter codes, NUL-terminated; the caller
// releases it with free().
char* pdb_seq(const Chain_* chain);

// Euclidean distance between the coordinates of two atoms (single precision).
float atom_dist(const PdbAtom* a, const PdbAtom* b);

// Ordering of elements for sorting: by chainId, then by initSeq.
int ascend_res(const void* a, const void* b);

// Releases the chain's atoms, hydrogen bonds and elements and empties it.
void remove_chain(Chain_* chain);

// True when two atoms belong to the same residue (number and insertion code).
inline bool same_residue(const PdbAtom& a, const PdbAtom& b) {
  return a.resSeq == b.resSeq && a.iCode == b.iCode;
}
