// The PDB reader: chains, residues, alternate locations, secondary-structure
// elements, CONECT records, malformed input, and real entries.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/failure.h"

#include "structure/pdb.h"
#include "structure/structure_support.h"

namespace {

using structtest::atom_line;
using structtest::lines;
using structtest::read_text;
using structtest::Structure;

std::string seq_of(const Chain_& chain) {
  char* s = pdb_seq(&chain);
  std::string text = s;
  std::free(s);
  return text;
}

std::vector<std::string> names_of(const Chain_& chain) {
  std::vector<std::string> names;
  for (int a = 0; a < chain.numAtoms; a++) names.push_back(chain.atoms[a].atomName);
  return names;
}

TEST(AaCode31, MapsResidueNames) {
  const struct {
    const char* name;
    char code;
  } cases[] = {{"ALA", 'A'}, {"ARG", 'R'}, {"ASN", 'N'}, {"ASP", 'D'}, {"ASX", 'B'}, {"ASH", 'X'},
               {"CYS", 'C'}, {"CPR", 'P'}, {"GLN", 'Q'}, {"GLU", 'E'}, {"GLX", 'Z'}, {"GLY", 'G'},
               {"GLA", 'X'}, {"HIS", 'H'}, {"HOH", 'H'}, {"ILE", 'I'}, {"LEU", 'L'}, {"LYS", 'K'},
               {"LAB", 'X'}, {"MET", 'M'}, {"PHE", 'F'}, {"PRO", 'P'}, {"PCA", 'X'}, {"SER", 'S'},
               {"THR", 'T'}, {"TRP", 'W'}, {"TYR", 'Y'}, {"TAB", 'X'}, {"VAL", 'V'}, {"UNK", 'X'},
               {"CA", 'X'},  {"DA", 'X'},  {"", 'X'},    {"ZZZ", 'X'}};
  for (const auto& c : cases) EXPECT_EQ(aa_code31(c.name), c.code) << c.name;
}

TEST(ReadPdb, ChainsFollowTheChainIdentifier) {
  Structure s;
  read_text(s, lines({atom_line(1, "N", "MET", 'A', 1, 0, 0, 0), atom_line(2, "CA", "MET", 'A', 1, 1, 0, 0),
                      atom_line(3, "CA", "LYS", 'A', 2, 2, 0, 0), atom_line(4, "CA", "GLY", 'B', 1, 3, 0, 0),
                      atom_line(5, "CA", "SER", 'A', 7, 4, 0, 0)}));
  ASSERT_EQ(s.count, 3);
  EXPECT_EQ(s[0].chainId, 'A');
  EXPECT_EQ(s[1].chainId, 'B');
  EXPECT_EQ(s[2].chainId, 'A');
  EXPECT_EQ(s[0].numAtoms, 3);
  EXPECT_EQ(s[0].numResidues, 2);
  EXPECT_EQ(seq_of(s[0]), "MK");
  EXPECT_EQ(s[0].chainKind, 'P');
  EXPECT_EQ(s[1].chainKind, 'A');
  EXPECT_EQ(seq_of(s[2]), "S");
  EXPECT_FLOAT_EQ(s[2].atoms[0].x, 4.0f);
}

TEST(ReadPdb, ChainOf12001AtomsContinuesInASecondChain) {
  std::string text;
  for (int i = 0; i <= MAXCHAINATOMS; i++) text += atom_line(i + 1, "CA", "ALA", 'A', i % 9000 + 1, i % 1000, 0, 0) + "\n";
  Structure s;
  read_text(s, text);
  ASSERT_EQ(s.count, 2);
  EXPECT_EQ(s[0].numAtoms, MAXCHAINATOMS);
  EXPECT_EQ(s[1].numAtoms, 1);
  EXPECT_EQ(s[0].chainId, 'A');
  EXPECT_EQ(s[1].chainId, 'A');
  EXPECT_EQ(s[1].atoms[0].serial, MAXCHAINATOMS + 1);
  EXPECT_EQ(s[1].chainKind, 'A');
}

TEST(ReadPdb, KeepsBlankAndFirstAlternateLocationsOnly) {
  Structure s;
  read_text(s, lines({atom_line(1, "N", "SER", 'A', 1, 0, 0, 0), atom_line(2, "CB", "SER", 'A', 1, 0, 0, 0, 'A'),
                      atom_line(3, "CB", "SER", 'A', 1, 0, 0, 0, 'B'), atom_line(4, "OG", "SER", 'A', 1, 0, 0, 0, 'C'),
                      atom_line(5, "C", "SER", 'A', 1, 0, 0, 0)}));
  ASSERT_EQ(s.count, 1);
  EXPECT_EQ(names_of(s[0]), (std::vector<std::string>{"N", "CB", "C"}));
  EXPECT_EQ(s[0].atoms[1].serial, 2);

  // A residue whose atoms all carry location B (A left out of the file) is
  // kept, with location B's atoms; the next residue chooses afresh.
  Structure b;
  read_text(b, lines({atom_line(1, "N", "SER", 'A', 1, 0, 0, 0), atom_line(2, "CA", "GLY", 'A', 2, 0, 0, 0, 'B'),
                      atom_line(3, "C", "GLY", 'A', 2, 0, 0, 0, 'B'), atom_line(4, "CA", "ALA", 'A', 3, 0, 0, 0, 'A'),
                      atom_line(5, "CA", "ALA", 'A', 3, 0, 0, 0, 'B')}));
  ASSERT_EQ(b.count, 1);
  EXPECT_EQ(b[0].numResidues, 3);
  EXPECT_EQ(names_of(b[0]), (std::vector<std::string>{"N", "CA", "C", "CA"}));
  EXPECT_EQ(b[0].atoms[3].serial, 4);
}

// The record name of line made HETATM (atom_line writes ATOM).
std::string hetatm(std::string line) { return line.replace(0, 6, "HETATM"); }

TEST(ReadPdb, SelenomethionineIsReadAsMetAndOtherHetatmIsLeftOut) {
  Structure s;
  read_text(s, lines({atom_line(1, "CA", "SER", 'A', 1, 0, 0, 0), hetatm(atom_line(2, "CA", "MSE", 'A', 2, 1, 0, 0)),
                      hetatm(atom_line(3, "SE", "MSE", 'A', 2, 2, 0, 0)), atom_line(4, "CA", "ALA", 'A', 3, 3, 0, 0),
                      hetatm(atom_line(5, "O", "HOH", 'A', 4, 4, 0, 0))}));
  ASSERT_EQ(s.count, 1);
  EXPECT_EQ(seq_of(s[0]), "SMA");
  EXPECT_EQ(names_of(s[0]), (std::vector<std::string>{"CA", "CA", "SE", "CA"}));
}

TEST(ReadPdb, UnknownResiduesAreSkippedOnlyWhenAsked) {
  std::string text = lines({atom_line(1, "CA", "ALA", 'A', 1, 0, 0, 0), atom_line(2, "P", " DA", 'B', 1, 0, 0, 0),
                            atom_line(3, "C1'", " DA", 'B', 1, 0, 0, 0), atom_line(4, "CA", "UNK", 'A', 2, 0, 0, 0)});
  Structure skipped;
  read_text(skipped, text, 0, 1);
  // The nucleotide chain and the second part of chain A keep no atom, so
  // neither is created.
  ASSERT_EQ(skipped.count, 1);
  EXPECT_EQ(skipped[0].chainId, 'A');
  EXPECT_EQ(seq_of(skipped[0]), "A");
  EXPECT_EQ(skipped[1].numAtoms, 0);
  Structure kept;
  read_text(kept, text, 0, 0);
  ASSERT_EQ(kept.count, 3);
  EXPECT_EQ(kept[1].chainId, 'B');
  EXPECT_EQ(kept[1].chainKind, 'X');
  EXPECT_EQ(seq_of(kept[1]), "X");
  EXPECT_EQ(kept[2].chainKind, 'X');
}

TEST(ReadPdb, AlphaCarbonOnlyReading) {
  std::string text = lines({atom_line(1, "N", "ALA", 'A', 1, 0, 0, 0), atom_line(2, "CA", "ALA", 'A', 1, 0, 0, 0),
                            atom_line(3, "CA", "GLY", 'A', 2, 0, 0, 0), atom_line(4, "O", "GLY", 'A', 2, 0, 0, 0)});
  Structure s;
  read_text(s, text, 1, 1);
  ASSERT_EQ(s.count, 1);
  EXPECT_EQ(names_of(s[0]), (std::vector<std::string>{"CA", "CA"}));
  EXPECT_EQ(s[0].chainKind, 'A');
}

TEST(ReadPdb, InsertionCodesStartResidues) {
  Structure s;
  read_text(s, lines({atom_line(1, "CA", "GLY", 'A', 52, 0, 0, 0), atom_line(2, "CA", "TRP", 'A', 52, 0, 0, 0, ' ', 'A'),
                      atom_line(3, "CB", "TRP", 'A', 52, 0, 0, 0, ' ', 'A'), atom_line(4, "CA", "LYS", 'A', 53, 0, 0, 0)}));
  ASSERT_EQ(s.count, 1);
  EXPECT_EQ(s[0].numResidues, 3);
  EXPECT_EQ(seq_of(s[0]), "GWK");
  EXPECT_EQ(s[0].atoms[1].iCode, 'A');
  EXPECT_EQ(s[0].atoms[0].iCode, ' ');
}

TEST(ReadPdb, NamesLongerThanTheirColumnsAreCut) {
  //                    1         2         3         4         5
  //           12345678901234567890123456789012345678901234567890123456
  std::string atom = "ATOM      1  CA  LYSXA   7       1.000   2.000   3.000  1.00  5.00";
  std::string wide = "ATOM      2 HD2X LYSXA   7       1.000   2.000   3.000  1.00  5.00";
  std::string helix = "HELIX    1 H1XXLYSXA    7  GLYYA    9  1";
  Structure s;
  read_text(s, lines({helix, atom, wide}));
  ASSERT_EQ(s.count, 1);
  EXPECT_EQ(s[0].chainId, 'A');
  EXPECT_EQ(seq_of(s[0]), "K");
  EXPECT_EQ(s[0].atoms[0].resSeq, 7);
  EXPECT_STREQ(s[0].atoms[1].atomName, "HD2X");
  ASSERT_EQ(s[0].numElements, 1);
  EXPECT_STREQ(s[0].elements[0].elementId, "H1X");
  EXPECT_EQ(s[0].elements[0].initRes, 'K');
  EXPECT_EQ(s[0].elements[0].endRes, 'G');
  EXPECT_EQ(s[0].elements[0].endSeq, 9);
}

TEST(ReadPdb, ElementsAreReadAndSortedByChainThenFirstResidue) {
  std::string text = lines({
      "HELIX    2  H2 LEU B   30  ALA B   40  5",
      "HELIX    1  H1 GLU A   20  LYS A   28A 1",
      "HELIX    3  H3 SER A    5  THR A   12  1",
      "SHEET    1   A 3 GLN A   2  THR A   4  0",
      "SHEET    2   A 3 THR B  96  ASN B  98 -1  N  LEU B  97   O  ILE A   3",
      atom_line(1, "CA", "ALA", 'A', 1, 0, 0, 0),
  });
  Structure s;
  read_text(s, text);
  ASSERT_EQ(s.count, 1);
  ASSERT_EQ(s[0].numElements, 5);
  const SecElement* e = s[0].elements;
  // Order: A 2 (strand), A 5 (H3), A 20 (H1), B 30 (H2), B 96 (strand).
  EXPECT_EQ(e[0].isHelix, 0);
  EXPECT_EQ(e[0].initSeq, 2);
  EXPECT_STREQ(e[1].elementId, "H3");
  EXPECT_STREQ(e[2].elementId, "H1");
  EXPECT_STREQ(e[3].elementId, "H2");
  EXPECT_EQ(e[4].initSeq, 96);

  const SecElement& h1 = e[2];
  EXPECT_EQ(h1.isHelix, 1);
  EXPECT_EQ(h1.serial, 1);
  EXPECT_EQ(h1.chainId, 'A');
  EXPECT_EQ(h1.initRes, 'E');
  EXPECT_EQ(h1.endRes, 'K');
  EXPECT_EQ(h1.endSeq, 28);
  EXPECT_EQ(h1.initICode, ' ');
  EXPECT_EQ(h1.endICode, 'A');
  EXPECT_EQ(h1.classOrSense, 1);
  EXPECT_EQ(e[3].classOrSense, 5);

  const SecElement& first = e[0];
  EXPECT_EQ(first.numStrands, 3);
  EXPECT_STREQ(first.elementId, "A");
  EXPECT_EQ(first.classOrSense, 0);
  EXPECT_STREQ(first.curAtom, "");

  const SecElement& reg = e[4];
  EXPECT_EQ(reg.serial, 2);
  EXPECT_EQ(reg.chainId, 'B');
  EXPECT_EQ(reg.initRes, 'T');
  EXPECT_EQ(reg.endRes, 'N');
  EXPECT_EQ(reg.endSeq, 98);
  EXPECT_EQ(reg.classOrSense, -1);
  EXPECT_STREQ(reg.curAtom, "N");
  EXPECT_EQ(reg.curRes, 'L');
  EXPECT_EQ(reg.curSeq, 97);
  EXPECT_STREQ(reg.prevAtom, "O");
  EXPECT_EQ(reg.prevRes, 'I');
  EXPECT_EQ(reg.prevChainId, 'A');
  EXPECT_EQ(reg.prevSeq, 3);
}

TEST(ReadPdb, ConectRecordsRefertoKeptAtoms) {
  std::string text = lines({
      atom_line(1, "N", "ALA", 'A', 1, 0, 0, 0),
      atom_line(2, "CA", "ALA", 'A', 1, 0, 0, 0),
      atom_line(3, "O", "ALA", 'A', 1, 0, 0, 0),
      //        1         2         3         4         5
      //2345678901234567890123456789012345678901234567890123456
      "CONECT    1    0    0    0    0    3            2",
      "CONECT    2    0    0    0    0   99            7",
      "CONECT    9    0    0    0    0    1            2",
      "CONECT    3",
  });
  Structure s;
  read_text(s, text);
  ASSERT_EQ(s.count, 1);
  ASSERT_EQ(s[0].numHbonds, 3);
  const HBond* h = s[0].hbonds;
  EXPECT_EQ(h[0].atom, 0);
  EXPECT_EQ(h[0].hbondA, 2);
  EXPECT_EQ(h[0].hbondB, 1);
  EXPECT_EQ(h[1].atom, 1);
  EXPECT_EQ(h[1].hbondA, -1);  // 99 is above the last kept serial
  EXPECT_EQ(h[1].hbondB, -1);  // 7 too
  EXPECT_EQ(h[2].atom, 2);     // the record of atom 9 was dropped
  EXPECT_EQ(h[2].hbondA, -1);
  EXPECT_EQ(h[2].hbondB, -1);
}

TEST(ReadPdb, MalformedRecordsAreSkippedWithTheirLine) {
  const struct {
    std::string line;
    const char* message;
  } cases[] = {
      {"ATOM      2  CA  ALA A   2      1.000   2.0", "line 2: ATOM record without its three coordinates"},
      {"ATOM      2  CA  ALA A           1.000   2.000   3.000", "line 2: ATOM record without a residue number"},
      {"ATOM", "line 2: ATOM record without an atom serial number"},
      {"HELIX    1   1 ALA A", "line 2: HELIX record without its serial or residue numbers"},
      {"SHEET    1   A 2 GLN A", "line 2: SHEET record without its strand or residue numbers"},
      {"CONECT", "line 3: CONECT record without an atom serial number"},
  };
  for (const auto& c : cases) {
    // The malformed line is line 2 unless it is a CONECT, which must follow
    // the atoms.
    bool conect = c.line.rfind("CONECT", 0) == 0;
    std::string text = conect ? lines({"REMARK", atom_line(1, "CA", "ALA", 'A', 1, 1, 2, 3), c.line})
                              : lines({"REMARK", c.line, atom_line(3, "CA", "GLY", 'A', 3, 1, 2, 3)});
    Structure s;
    read_text(s, text);
    EXPECT_EQ(s.warnings, std::vector<std::string>{std::string("test.pdb: ") + c.message + "; record skipped"})
        << c.line;
    ASSERT_EQ(s.count, 1) << c.line;
    EXPECT_EQ(s[0].numAtoms, 1) << c.line;
    EXPECT_EQ(s[0].numElements, 0) << c.line;
    EXPECT_EQ(s[0].numHbonds, 0) << c.line;
  }
}

TEST(ReadPdb, RestOfALongLineIsNotALineOfItsOwn) {
  std::string longLine = "REMARK ";
  longLine.append(PDB_LINE_MAX - 7, 'x');
  longLine += atom_line(9, "CA", "TRP", 'A', 9, 0, 0, 0);
  std::string text = lines({longLine, atom_line(1, "CA", "ALA", 'A', 1, 0, 0, 0)});
  Structure s;
  read_text(s, text);
  ASSERT_EQ(s.count, 1);
  EXPECT_EQ(seq_of(s[0]), "A");
}

TEST(ReadPdb, KeepsAtMost12000ConectRecords) {
  std::string text = atom_line(1, "CA", "ALA", 'A', 1, 0, 0, 0) + "\n";
  for (int i = 0; i < MAXHBONDS + 5; i++) text += "CONECT    1\n";
  Structure s;
  read_text(s, text);
  ASSERT_EQ(s.count, 1);
  EXPECT_EQ(s[0].numHbonds, MAXHBONDS);
  EXPECT_EQ(s.warnings,
            std::vector<std::string>{"test.pdb: line 12002: more than 12000 CONECT records; the rest are ignored"});
}

TEST(ReadPdb, ElementsAndConectWithoutAtomsGiveNoChain) {
  std::string text = lines({
      "HELIX    1  H1 GLU A   20  LYS A   28  1",
      "SHEET    1   A 2 GLN A   2  THR A   4  0",
      "CONECT    1    2",
      "CONECT    2    1",
  });
  Structure s;
  // Counts left in chain 0 from before: the reader must reset them.
  s[0].numAtoms = 3;
  s[0].numResidues = 2;
  s[0].numElements = 2;
  s[0].numHbonds = 4;
  s[0].chainId = 'Q';
  read_text(s, text);
  EXPECT_TRUE(s.warnings.empty());
  EXPECT_EQ(s.count, 0);
  // The elements read have no chain to go to: they are released (a leak
  // shows under the address sanitizer), not handed to chain 0.
  EXPECT_EQ(s[0].atoms, nullptr);
  EXPECT_EQ(s[0].numAtoms, 0);
  EXPECT_EQ(s[0].numResidues, 0);
  EXPECT_EQ(s[0].elements, nullptr);
  EXPECT_EQ(s[0].numElements, 0);
  EXPECT_EQ(s[0].hbonds, nullptr);
  EXPECT_EQ(s[0].numHbonds, 0);
  EXPECT_EQ(s[0].chainId, ' ');
}

TEST(ReadPdb, PipeIsRefused) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string text = atom_line(1, "CA", "ALA", 'A', 1, 0, 0, 0) + "\n";
  ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fds[1]);
  FILE* f = fdopen(fds[0], "r");
  Structure s;
  std::string refusal;
  try {
    read_pdb(f, s.chains, 0, 1, "stdin", s.warnings);
  } catch (const Failure& e) {
    refusal = e.what();
  }
  std::fclose(f);
  EXPECT_EQ(refusal.rfind("stdin: cannot reposition the file", 0), 0u) << refusal;
}

TEST(ReadPdb, GetRecordSearchesOnFromTheLastRecord) {
  FILE* f = testutil::text_stream(lines({"HELIX 1", "ATOM 1", "HELIX 2", "ATOM 2"}));
  char line[PDB_LINE_MAX + 1];
  Lastpos = 0;
  ASSERT_EQ(get_record(f, line, "ATOM"), 1);
  EXPECT_STREQ(line, "ATOM 1");
  EXPECT_EQ(pdb_line(), 2);
  ASSERT_EQ(get_record(f, line, "HELIX"), 1);  // only the helix after it
  EXPECT_STREQ(line, "HELIX 2");
  long after = Lastpos;
  EXPECT_EQ(get_record(f, line, "HELIX"), 0);
  EXPECT_EQ(Lastpos, after);
  ASSERT_EQ(get_record(f, line, "ATOM"), 1);
  EXPECT_STREQ(line, "ATOM 2");
  std::fclose(f);
  Lastpos = 0;
}

TEST(AtomDist, EuclideanDistance) {
  PdbAtom a, b;
  a.x = 1, a.y = 2, a.z = 3;
  b.x = 4, b.y = 6, b.z = 3;
  EXPECT_FLOAT_EQ(atom_dist(&a, &b), 5.0f);
  EXPECT_FLOAT_EQ(atom_dist(&b, &b), 0.0f);
}

// The one-letter sequence given by a file's SEQRES records for chain.
std::string seqres_of(const std::string& text, char chain) {
  std::string seq;
  for (const std::string& l : structtest::split_lines(text)) {
    if (l.rfind("SEQRES", 0) != 0 || l.size() < 20 || l[11] != chain) continue;
    for (size_t col = 19; col + 3 <= l.size() && col < 70; col += 4) {
      std::string name = l.substr(col, 3);
      if (name != "   ") seq += static_cast<char>(aa_code31(name.c_str()));
    }
  }
  return seq;
}

TEST(ReadPdbRealFiles, HivProteaseHasTwoChainsMatchingTheirSeqres) {
  Structure s;
  structtest::read_file(s, KOVSCAN_DATA("structure/1hpv.pdb"));
  std::string text = testutil::read_file(KOVSCAN_DATA("structure/1hpv.pdb"));
  ASSERT_EQ(s.count, 2);
  EXPECT_EQ(s[0].chainId, 'A');
  EXPECT_EQ(s[1].chainId, 'B');
  EXPECT_EQ(s[0].numAtoms + s[1].numAtoms, 1516);
  EXPECT_EQ(seq_of(s[0]), seqres_of(text, 'A'));
  EXPECT_EQ(seq_of(s[1]), seqres_of(text, 'B'));
  EXPECT_EQ(seq_of(s[0]).size(), 99u);
  EXPECT_EQ(s[0].numElements, 21);  // 2 HELIX and 19 SHEET records
  for (int e = 1; e < s[0].numElements; e++) EXPECT_LE(ascend_res(&s[0].elements[e - 1], &s[0].elements[e]), 0);
  EXPECT_EQ(s[0].chainKind, 'P');
}

TEST(ReadPdbRealFiles, DesignedPeptideKeepsOneAlternateLocation) {
  Structure s;
  structtest::read_file(s, KOVSCAN_DATA("structure/3al1.pdb"));
  std::string text = testutil::read_file(KOVSCAN_DATA("structure/3al1.pdb"));
  int expected = 0;
  for (const std::string& l : structtest::split_lines(text))
    if (l.rfind("ATOM", 0) == 0 && (l[16] == ' ' || l[16] == 'A')) expected++;
  ASSERT_EQ(s.count, 2);
  EXPECT_EQ(s[0].numAtoms + s[1].numAtoms, expected);
  // The ACE caps are HETATM records: the chains start at GLU 101 and 201.
  EXPECT_EQ(seq_of(s[0]), seqres_of(text, 'A').substr(1));
  EXPECT_EQ(s[1].atoms[0].resSeq, 201);
  EXPECT_EQ(s[0].numElements, 2);
}

TEST(ReadPdbRealFiles, NmrPeptideKeepsFourCharacterNamesAndBlankChain) {
  Structure s;
  structtest::read_file(s, KOVSCAN_DATA("structure/1a1p.pdb"));
  ASSERT_EQ(s.count, 1);
  EXPECT_EQ(s[0].chainId, ' ');
  EXPECT_EQ(s[0].numAtoms, 205);
  EXPECT_STREQ(s[0].atoms[13].atomName, "1HG1");
  EXPECT_STREQ(s[0].atoms[11].atomName, "HA");
  EXPECT_EQ(s[0].numResidues, 13);
}

}  // namespace
