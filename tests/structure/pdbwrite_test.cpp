// The PDB writer: the fixed 80-column layout of every record, and real
// entries written back out and read again, by this reader and by gemmi.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "structure/pdb.h"
#include "structure/pdbwrite.h"
#include "structure/structure_support.h"
#include "support/testutil.h"

namespace {

using structtest::split_lines;
using structtest::Structure;

PdbAtom make_atom(int serial, const char* name, char residue, int resSeq, float x, float y, float z) {
  PdbAtom a;
  a.serial = serial;
  std::strcpy(a.atomName, name);
  a.residue = residue;
  a.resSeq = resSeq;
  a.x = x;
  a.y = y;
  a.z = z;
  a.occupancy = 0.5f;
  a.tempFactor = 12.25f;
  return a;
}

// A chain that owns its arrays through malloc, as read_pdb leaves them.
struct OwnedChain {
  Chain_ chain;
  ~OwnedChain() { remove_chain(&chain); }
  void set_atoms(const std::vector<PdbAtom>& atoms) {
    chain.atoms = static_cast<PdbAtom*>(std::malloc(sizeof(PdbAtom) * atoms.size()));
    for (size_t i = 0; i < atoms.size(); i++) chain.atoms[i] = atoms[i];
    chain.numAtoms = static_cast<int>(atoms.size());
    chain.numResidues = 0;
    for (size_t i = 0; i < atoms.size(); i++)
      if (i == 0 || !same_residue(atoms[i], atoms[i - 1])) chain.numResidues++;
  }
  void set_elements(const std::vector<SecElement>& elements) {
    chain.elements = static_cast<SecElement*>(std::malloc(sizeof(SecElement) * (elements.size() + 1)));
    for (size_t i = 0; i < elements.size(); i++) chain.elements[i] = elements[i];
    chain.numElements = static_cast<int>(elements.size());
  }
  void set_hbonds(const std::vector<HBond>& hbonds) {
    chain.hbonds = static_cast<HBond*>(std::malloc(sizeof(HBond) * (hbonds.size() + 1)));
    for (size_t i = 0; i < hbonds.size(); i++) chain.hbonds[i] = hbonds[i];
    chain.numHbonds = static_cast<int>(hbonds.size());
  }
};

SecElement helix(int serial, const char* id, int from, int to) {
  SecElement e;
  e.isHelix = 1;
  e.serial = serial;
  std::strcpy(e.elementId, id);
  e.chainId = 'A';
  e.initRes = 'M';
  e.endRes = 'X';
  e.initSeq = from;
  e.endSeq = to;
  e.classOrSense = 1;
  return e;
}

SecElement strand(int serial, int sense) {
  SecElement e;
  e.serial = serial;
  std::strcpy(e.elementId, "S1");
  e.numStrands = 2;
  e.chainId = 'A';
  e.initRes = 'M';
  e.endRes = 'X';
  e.initSeq = 1;
  e.endSeq = 2;
  e.endICode = 'B';
  e.classOrSense = sense;
  if (sense != 0) {
    std::strcpy(e.curAtom, "N");
    e.curRes = 'M';
    e.curSeq = 1;
    std::strcpy(e.prevAtom, "O");
    e.prevRes = 'X';
    e.prevChainId = 'A';
    e.prevSeq = 2;
  }
  return e;
}

std::string write_text(Chain_* chains, int count, const char* id = "TEST", const char* header = "HEAD",
                       const char* compound = "COMP", const std::vector<const char*>& remarks = {}) {
  testutil::CaptureFile out;
  write_pdb(out.get(), chains, count, id, header, compound, remarks.data(), static_cast<int>(remarks.size()));
  return out.text();
}

TEST(WritePdb, WritesEveryRecordInItsColumns) {
  OwnedChain c;
  c.chain.chainId = 'A';
  c.set_atoms({make_atom(7, "N", 'M', 1, 1.5f, -2.25f, 3.0f), make_atom(8, "CA", 'M', 1, 10.125f, 0, -100.5f),
               make_atom(9, "CB", 'X', 2, 0, 0, 0)});
  c.set_elements({strand(2, -1), helix(1, "H1", 1, 2), strand(1, 0)});
  c.set_hbonds({{7, -1, 8}, {8, -1, -1}});
  std::string text = write_text(&c.chain, 1, "TEST", "HEAD", "COMP", {"first remark"});
  const char* expected =
      "HEADER    HEAD                                                          TEST   1\n"
      "COMPND    COMP                                                          TEST   2\n"
      "REMARK   1 THIS IS A FAKE PDB FILE !!!!!                                TEST   3\n"
      "REMARK   2 first remark                                                 TEST   4\n"
      "SEQRES   1 A    2  MET XXX                                              TEST   5\n"
      "HELIX    1  H1 MET A    1  XXX A    2  1                                TEST   6\n"
      "SHEET    1  S1 2 MET A   1  XXX A   2B 0                                TEST   7\n"
      "SHEET    2  S1 2 MET A   1  XXX A   2B-1  N  MET A   1   O  XXX A   2   TEST   8\n"
      "ATOM      7  N   MET A   1       1.500  -2.250   3.000  0.50 12.25      TEST   9\n"
      "ATOM      8  CA  MET A   1      10.125   0.000-100.500  0.50 12.25      TEST  10\n"
      "ATOM      9  CB  XXX A   2       0.000   0.000   0.000  0.50 12.25      TEST  11\n"
      "TER       4      XXX A   2                                              TEST  12\n"
      "CONECT    8    0    0    0    0    9                                    TEST  13\n"
      "CONECT    9    0    0    0    0                                         TEST  14\n"
      "END                                                                     TEST  15\n";
  EXPECT_EQ(text, expected);
}

TEST(WritePdb, SequenceOf27ResiduesTakesThreeLines) {
  OwnedChain c;
  c.chain.chainId = 'B';
  std::vector<PdbAtom> atoms;
  for (int r = 1; r <= 27; r++) atoms.push_back(make_atom(r, "CA", r == 27 ? 'W' : 'G', r, 0, 0, 0));
  c.set_atoms(atoms);
  std::vector<std::string> out = split_lines(write_text(&c.chain, 1));
  std::string gly13;
  for (int k = 0; k < 13; k++) gly13 += " GLY";
  EXPECT_EQ(out[3].substr(0, 72), "SEQRES   1 B   27 " + gly13 + std::string(2, ' '));
  EXPECT_EQ(out[4].substr(0, 72), "SEQRES   2 B   27 " + gly13 + std::string(2, ' '));
  EXPECT_EQ(out[5].substr(0, 72), "SEQRES   3 B   27  TRP" + std::string(50, ' '));
  EXPECT_EQ(out[6].substr(0, 4), "ATOM");
}

TEST(WritePdb, HelicesByIdentifierBeforeStrands) {
  OwnedChain c;
  c.chain.chainId = 'A';
  c.set_atoms({make_atom(1, "CA", 'M', 1, 0, 0, 0)});
  c.set_elements({strand(1, 0), helix(5, "H2", 1, 1), helix(9, "H1", 1, 1)});
  std::vector<std::string> out = split_lines(write_text(&c.chain, 1));
  EXPECT_EQ(out[4].substr(0, 14), "HELIX    9  H1");
  EXPECT_EQ(out[5].substr(0, 14), "HELIX    5  H2");
  EXPECT_EQ(out[6].substr(0, 14), "SHEET    1  S1");
}

TEST(WritePdb, RemarksAndTitlesFitTheirLine) {
  OwnedChain c;
  c.chain.chainId = 'A';
  c.set_atoms({make_atom(1, "CA", 'M', 1, 0, 0, 0)});
  std::string r61(61, 'a'), r62(62, 'b'), longTitle(70, 'h');
  std::vector<std::string> out =
      split_lines(write_text(&c.chain, 1, "ABCDEFG", longTitle.c_str(), "", {r61.c_str(), r62.c_str(), "z"}));
  EXPECT_EQ(out[0], "HEADER    " + std::string(62, 'h') + "ABCD   1");
  EXPECT_EQ(out[1], "COMPND    " + std::string(62, ' ') + "ABCD   2");
  EXPECT_EQ(out[3], "REMARK   2 " + r61 + "ABCD   4");
  EXPECT_EQ(out[4].substr(0, 12), "REMARK   2 z");  // the 62-character remark is left out
  for (const std::string& line : out) EXPECT_EQ(line.size(), 80u) << line;
}

TEST(WritePdb, ChainsAreTerminatedWithTheRunningCount) {
  OwnedChain a, b;
  Chain_ chains[2];
  a.chain.chainId = 'A';
  a.set_atoms({make_atom(101, "CA", 'K', 5, 0, 0, 0), make_atom(102, "CA", 'L', 6, 0, 0, 0)});
  b.chain.chainId = 'B';
  b.set_atoms({make_atom(201, "CA", 'S', 9, 0, 0, 0)});
  chains[0] = a.chain;
  chains[1] = b.chain;
  std::vector<std::string> out = split_lines(write_text(chains, 2));
  std::vector<std::string> records;
  for (const std::string& l : out)
    if (l.rfind("ATOM", 0) == 0 || l.rfind("TER", 0) == 0) records.push_back(l.substr(0, 26));
  EXPECT_EQ(records, (std::vector<std::string>{"ATOM    101  CA  LYS A   5", "ATOM    102  CA  LEU A   6",
                                               "TER       3      LEU A   6", "ATOM    201  CA  SER B   9",
                                               "TER       5      SER B   9"}));
}

// Every kept atom of a file, one line each, as this reader sees it.
std::string atom_listing(const Structure& s) {
  std::ostringstream out;
  for (int c = 0; c < s.count; c++)
    for (int a = 0; a < s.chains[c].numAtoms; a++) {
      const PdbAtom& at = s.chains[c].atoms[a];
      char line[160];
      std::snprintf(line, sizeof line, "%c %d %s %c %d%c %.3f %.3f %.3f %.2f %.2f\n", s.chains[c].chainId, at.serial,
                    at.atomName, at.residue, at.resSeq, at.iCode, at.x, at.y, at.z, at.occupancy, at.tempFactor);
      out << line;
    }
  return out.str();
}

// The elements of a chain, one line each, in a fixed order (the writer sorts
// them its own way).
std::vector<std::string> element_listing(const Chain_& chain) {
  std::vector<std::string> out;
  for (int e = 0; e < chain.numElements; e++) {
    const SecElement& el = chain.elements[e];
    char line[160];
    std::snprintf(line, sizeof line, "%d %d %s %d %c%c%d%c %c%d%c %d %s %c %d %s %c %c%d", el.isHelix, el.serial,
                  el.elementId, el.numStrands, el.chainId, el.initRes, el.initSeq, el.initICode, el.endRes, el.endSeq,
                  el.endICode, el.classOrSense, el.curAtom, el.curRes, el.curSeq, el.prevAtom, el.prevRes,
                  el.prevChainId, el.prevSeq);
    out.push_back(line);
  }
  std::sort(out.begin(), out.end());
  return out;
}

const char* const REAL_FILES[] = {"structure/1hpv.pdb", "structure/3al1.pdb", "structure/1a1p.pdb"};

TEST(WritePdbRealFiles, RoundTripKeepsEveryAtom) {
  for (const char* name : REAL_FILES) {
    Structure original;
    structtest::read_file(original, KOVSCAN_DATA(name));
    ASSERT_GT(original.count, 0) << name;
    testutil::ScratchDir dir;
    FILE* out = std::fopen((dir / "copy.pdb").c_str(), "w");
    write_pdb(out, original.chains, original.count, "COPY", "ROUND TRIP", name, nullptr, 0);
    std::fclose(out);
    for (const std::string& line : split_lines(testutil::read_file(dir / "copy.pdb")))
      ASSERT_EQ(line.size(), 80u) << name << ": " << line;
    Structure copy;
    structtest::read_file(copy, dir / "copy.pdb");
    ASSERT_EQ(copy.count, original.count) << name;
    EXPECT_EQ(atom_listing(copy), atom_listing(original)) << name;
    EXPECT_EQ(element_listing(copy[0]), element_listing(original[0])) << name;
    EXPECT_EQ(copy[0].numHbonds, original[0].numHbonds) << name;
  }
}

// gemmi's Python module, run by the system's Python.
const char* const SYSTEM_PYTHON = "/usr/bin/python3";

bool have_gemmi() {
  testutil::ScratchDir dir;
  return testutil::run_program(SYSTEM_PYTHON, dir.path(), {"-c", "import gemmi"}).status == 0;
}

// The atoms of a PDB file as gemmi reads them: "chain serial name x y z" per
// line, coordinates with three decimals. Columns 73-80 hold the
// identification and line number of the older layout this writer follows, so
// gemmi is told to stop at column 72.
const char* const GEMMI_LISTING =
    "import sys, gemmi\n"
    "st = gemmi.read_pdb(sys.argv[1], max_line_length=72)\n"
    "for ch in st[0]:\n"
    "    for res in ch:\n"
    "        for a in res:\n"
    "            print('%s %d %s %.3f %.3f %.3f' % (ch.name, a.serial, a.name, a.pos.x, a.pos.y, a.pos.z))\n";

TEST(WritePdbRealFiles, GemmiReadsTheSameAtoms) {
  if (!have_gemmi()) GTEST_SKIP() << "gemmi for " << SYSTEM_PYTHON << " is not installed (Debian python3-gemmi)";
  for (const char* name : REAL_FILES) {
    Structure original;
    structtest::read_file(original, KOVSCAN_DATA(name));
    testutil::ScratchDir dir;
    FILE* out = std::fopen((dir / "copy.pdb").c_str(), "w");
    write_pdb(out, original.chains, original.count, "COPY", "", "", nullptr, 0);
    std::fclose(out);
    testutil::RunResult r =
        testutil::run_program(SYSTEM_PYTHON, dir.path(), {"-c", GEMMI_LISTING, (dir / "copy.pdb").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string expected;
    int atoms = 0;
    for (int c = 0; c < original.count; c++)
      for (int a = 0; a < original[c].numAtoms; a++, atoms++) {
        const PdbAtom& at = original[c].atoms[a];
        char line[128];
        // gemmi names a blank chain identifier with the empty string.
        std::string chain = original[c].chainId == ' ' ? "" : std::string(1, original[c].chainId);
        std::snprintf(line, sizeof line, "%s %d %s %.3f %.3f %.3f\n", chain.c_str(), at.serial, at.atomName, at.x,
                      at.y, at.z);
        expected += line;
      }
    EXPECT_EQ(split_lines(r.out).size(), static_cast<size_t>(atoms)) << name;
    EXPECT_EQ(r.out, expected) << name;
  }
}

}  // namespace
