/*
 * Writes chains back out as fixed-column PDB text that read_pdb can read again. write_pdb sets the
 * order of the records, and its helpers format a record's text and pass it to one LineWriter,
 * which numbers the lines across the whole file. StructOut writes a single chain this way and can
 * then start the viewers.
 */
#include "structure/pdbwrite.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "structure/launch.h"

// Indexed by letter, so the order must stay alphabetical: 'D' - 'A' = 3 gives ASP. JJJ, OOO and
// UUU hold the places of their letters.
const char* const Aacode[26] = {"ALA", "ASX", "CYS", "ASP", "GLU", "PHE", "GLY", "HIS", "ILE",
                                "JJJ", "LYS", "LEU", "MET", "ASN", "OOO", "PRO", "GLN", "ARG",
                                "SER", "THR", "UUU", "VAL", "TRP", "XXX", "TYR", "GLX"};

const char* residue_name(char code) { return code >= 'A' && code <= 'Z' ? Aacode[code - 'A'] : "XXX"; }

namespace {

// Writes the numbered lines of one file: each line's record text is padded
// with blanks to column 72, then columns 73-80 get the identification text
// and the line number.
struct LineWriter {
  FILE* f;
  char id[5];
  int number = 0;

  // Pads or cuts the text to exactly four characters, so the line number starts in column 77.
  LineWriter(FILE* file, const char* idText) : f(file) { std::snprintf(id, sizeof id, "%-4.4s", idText); }

  // The text must not exceed 72 characters, because the format pads but does not cut.
  void end(const char* text) {
    std::fprintf(f, "%-72s%s%4d\n", text, id, ++number);
  }
};

// Text cut to at most max characters.
std::string cut(const char* text, size_t max) {
  // A null header or compound counts as empty; std::string cannot be built from null.
  std::string s = text ? text : "";
  if (s.size() > max) s.resize(max);
  return s;
}

// Puts 13 residues on a line, so 30 residues give lines of 13, 13 and 4. The prefix takes 18
// columns and the names 4 each, 70 at most.
void write_seqres(LineWriter& w, const Chain_& chain) {
  char* seq = pdb_seq(&chain);
  int n = static_cast<int>(std::strlen(seq));
  char line[128];
  for (int start = 0, lineNo = 1; start < n; start += 13, lineNo++) {
    int len = std::snprintf(line, sizeof line, "SEQRES%4d %c %4d ", lineNo, chain.chainId, chain.numResidues);
    for (int k = start; k < n && k < start + 13; k++)
      len += std::snprintf(line + len, sizeof line - static_cast<size_t>(len), "%4s", residue_name(seq[k]));
    w.end(line);
  }
  // pdb_seq leaves the release of its buffer to the caller.
  std::free(seq);
}

// The widths must match the columns that parse_helix and parse_sheet read, such as the first
// residue number at 22 for a helix and 23 for a strand.
void write_element(LineWriter& w, const SecElement& e) {
  char line[160];
  if (e.isHelix) {
    std::snprintf(line, sizeof line, "HELIX  %3d %3s %3s %c %4d%c %3s %c %4d%c%2d", e.serial, e.elementId,
                  residue_name(e.initRes), e.chainId, e.initSeq, e.initICode, residue_name(e.endRes), e.chainId,
                  e.endSeq, e.endICode, e.classOrSense);
    w.end(line);
    return;
  }
  int len = std::snprintf(line, sizeof line, "SHEET  %3d %3s%2d %3s %c%4d%c %3s %c%4d%c%2d", e.serial, e.elementId,
                          e.numStrands, residue_name(e.initRes), e.chainId, e.initSeq, e.initICode,
                          residue_name(e.endRes), e.chainId, e.endSeq, e.endICode, e.classOrSense);
  // Same test as in parse_sheet, which fills these fields only when the sense is not 0. The text
  // continues at column 41 and ends at 72.
  if (e.classOrSense != 0)
    std::snprintf(line + len, sizeof line - static_cast<size_t>(len), "%3s  %3s %c%4d%c%3s  %3s %c%4d%c  ",
                  e.curAtom, residue_name(e.curRes), e.chainId, e.curSeq, e.curICode, e.prevAtom,
                  residue_name(e.prevRes), e.prevChainId, e.prevSeq, e.prevICode);
  w.end(line);
}

// One ATOM line. An atom name of four characters starts in column 13, a
// shorter one in column 14, as the format places them.
void write_atom(LineWriter& w, const PdbAtom& a, char chainId) {
  char line[160];
  // Both formats fill 30 columns, so x starts in column 31 as parse_atom expects.
  const char* nameFormat = std::strlen(a.atomName) >= 4 ? "ATOM  %5d %-4s %3s %c%4d%c   " : "ATOM  %5d  %-3s %3s %c%4d%c   ";
  int len = std::snprintf(line, sizeof line, nameFormat, a.serial, a.atomName, residue_name(a.residue), chainId,
                          a.resSeq, a.iCode);
  std::snprintf(line + len, sizeof line - static_cast<size_t>(len), "%8.3f%8.3f%8.3f%6.2f%6.2f", a.x, a.y, a.z,
                a.occupancy, a.tempFactor);
  w.end(line);
}

}  // namespace

// Helices come first, then identifiers compared as text ("10" before "2"); the serial decides only
// within one identifier.
int output_order(const void* a, const void* b) {
  const auto* p = static_cast<const SecElement*>(a);
  const auto* q = static_cast<const SecElement*>(b);
  if (p->isHelix != q->isHelix) return p->isHelix ? -1 : 1;
  int byId = std::strcmp(p->elementId, q->elementId);
  if (byId != 0) return byId < 0 ? -1 : 1;
  if (p->serial != q->serial) return p->serial < q->serial ? -1 : 1;
  return 0;
}

void write_pdb(FILE* f, Chain_* chains, int numChains, const char* idText, const char* header,
               const char* compound, const char* const* remarks, int numRemarks) {
  LineWriter w(f, idText);
  // The tag takes 10 columns, which leaves 62 of the 72.
  std::string line = "HEADER    " + cut(header, 62);
  w.end(line.c_str());
  line = "COMPND    " + cut(compound, 62);
  w.end(line.c_str());
  w.end("REMARK   1 THIS IS A FAKE PDB FILE !!!!!");
  for (int r = 0; r < numRemarks; r++) {
    // The prefix takes 11 columns, so 61 characters still fit; a longer remark is left out, not
    // cut.
    if (!remarks[r] || std::strlen(remarks[r]) >= 62) continue;
    line = std::string("REMARK   2 ") + remarks[r];
    w.end(line.c_str());
  }
  for (int c = 0; c < numChains; c++) write_seqres(w, chains[c]);

  Chain_& first = chains[0];
  if (numChains > 0 && first.numElements > 0) {
    // Sorts the caller's array in place, so the elements lose the ascend_res order read_pdb gave
    // them.
    std::stable_sort(first.elements, first.elements + first.numElements,
                     [](const SecElement& a, const SecElement& b) { return output_order(&a, &b) < 0; });
    for (int e = 0; e < first.numElements; e++) write_element(w, first.elements[e]);
  }

  // Counts atoms and TER lines together, but only TER prints it: after 100 atoms TER gets 101, and
  // after 50 more in the next chain 152. Atoms print their stored serial.
  int counter = 1;
  char text[160];
  for (int c = 0; c < numChains; c++) {
    const Chain_& chain = chains[c];
    for (int a = 0; a < chain.numAtoms; a++, counter++) write_atom(w, chain.atoms[a], chain.chainId);
    // Without atoms there is no last residue for a TER line to name.
    if (chain.numAtoms == 0) continue;
    const PdbAtom& last = chain.atoms[chain.numAtoms - 1];
    std::snprintf(text, sizeof text, "TER   %5d      %3s %c%4d", counter, residue_name(last.residue), chain.chainId,
                  last.resSeq);
    w.end(text);
    counter++;
  }

  if (numChains > 0) {
    for (int h = 0; h < first.numHbonds; h++) {
      const HBond& b = first.hbonds[h];
      int len = std::snprintf(text, sizeof text, "CONECT %4d %4d %4d %4d %4d ", b.atom + 1, 0, 0, 0, 0);
      // Partner A must come first: it lands in column 33 and B in column 48, inside the ranges
      // read_pdb searches. A missing partner still takes its 15 blanks to keep B in place. Stored
      // indices are serial - 1, hence the + 1.
      for (int partner : {b.hbondA, b.hbondB}) {
        if (partner >= 0)
          len += std::snprintf(text + len, sizeof text - static_cast<size_t>(len), "%4d           ", partner + 1);
        else
          len += std::snprintf(text + len, sizeof text - static_cast<size_t>(len), "%15s", "");
      }
      w.end(text);
    }
  }
  w.end("END");
}

void StructOut(FILE* f, Chain_* chains, const char* name, int show) {
  write_pdb(f, chains, 1, name, "", "", nullptr, 0);
  if (!show) return;
  // The viewer opens the file by name, so text still buffered in f would be missing from what it
  // reads.
  std::fflush(f);
  LaunchViewer(STRUCTURE_VIEWER_ENV, STRUCTURE_VIEWER_DEFAULT, std::string(name) + ".out");
  // There is no default here, so LaunchViewer throws when the variable is not set.
  LaunchViewer(ALIGNMENT_VIEWER_ENV, nullptr, "seq.out");
}
