// Distances of column pairs measured on a small hand-made chain.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "structure/contacts.h"
#include "structure/pdb.h"
#include "structure/structure_support.h"

namespace {

using structtest::atom_line;
using structtest::lines;
using structtest::read_text;
using structtest::Structure;

// Five residues of chain A, the last two numbered 4 and 4A. Residue 2 has no
// alpha carbon. The hydrogens lie close to the other residues' atoms, so a
// measure that took them in would find shorter distances.
std::string chain_text() {
  return lines({
      atom_line(1, "CA", "GLY", 'A', 1, 0, 0, 0),
      atom_line(2, "C", "GLY", 'A', 1, 1, 0, 0),
      atom_line(3, "H", "GLY", 'A', 1, 9, 0, 0),
      atom_line(4, "N", "SER", 'A', 2, 0, 10, 0),
      atom_line(5, "OG", "SER", 'A', 2, 4, 4, 0),
      atom_line(6, "CA", "ALA", 'A', 3, 10, 0, 0),
      atom_line(7, "CB", "ALA", 'A', 3, 10, 3, 4),
      atom_line(8, "1HB", "ALA", 'A', 3, 9.5, 0, 0),
      atom_line(9, "CA", "LYS", 'A', 4, 20, 0, 0),
      atom_line(10, "NZ", "LYS", 'A', 4, 13, 0, 0),
      atom_line(11, "CA", "LYS", 'A', 4, 20, 6, 8, ' ', 'A'),
      atom_line(12, "CB", "LYS", 'A', 4, 20, 3, 4, ' ', 'A'),
  });
}

TEST(MeasureContacts, DistancesOfHandMadeResidues) {
  Structure s;
  read_text(s, chain_text());
  ASSERT_EQ(s.count, 1);
  ASSERT_EQ(s[0].numResidues, 5);
  std::vector<ResidueSpan> spans = ResidueSpans(s[0]);
  ASSERT_EQ(spans.size(), 5u);
  // Column 1 is a gap of the matched sequence; the mask ends after column 5.
  const int mask[] = {1, 0, 2, 3, 4, 5, -1};

  const struct {
    const char* what;
    int colI, colJ;
    int resI, resJ;
    double ca, heavy;
  } cases[] = {
      // C of 1 to CA of 3; the hydrogens of both would be 0.5 A apart.
      {"hydrogens are skipped", 0, 3, 1, 3, 10.0, 9.0},
      {"a gap column has no residue", 0, 1, 1, 0, -1.0, -1.0},
      {"no alpha carbon, heavy atoms measured", 2, 0, 2, 1, -1.0, 5.0},
      // CA of 4 to CB of 4A.
      {"an insertion code starts a residue", 4, 5, 4, 5, 10.0, 5.0},
      {"side chains closer than the alpha carbons", 3, 5, 3, 5, std::sqrt(200.0), 10.0},
      {"a column past the end of the mask", 0, 6, 1, 0, -1.0, -1.0},
  };
  std::vector<CorrPair> pairs;
  for (const auto& c : cases) {
    CorrPair pair;
    pair.colI = c.colI;
    pair.colJ = c.colJ;
    pair.deltaLnL = 0.5 * static_cast<double>(pairs.size());
    pairs.push_back(pair);
  }
  std::vector<ContactRow> rows = MeasurePairs(s[0], spans, mask, pairs);
  ASSERT_EQ(rows.size(), pairs.size());
  for (size_t k = 0; k < rows.size(); k++) {
    const auto& c = cases[k];
    const ContactRow& row = rows[k];
    EXPECT_EQ(row.pair.colI, c.colI) << c.what;
    EXPECT_EQ(row.pair.colJ, c.colJ) << c.what;
    EXPECT_EQ(row.pair.deltaLnL, 0.5 * static_cast<double>(k)) << c.what;
    EXPECT_EQ(row.resI, c.resI) << c.what;
    EXPECT_EQ(row.resJ, c.resJ) << c.what;
    if (c.ca < 0)
      EXPECT_LT(row.caDist, 0.0) << c.what;
    else
      EXPECT_NEAR(row.caDist, c.ca, 1e-4) << c.what;
    if (c.heavy < 0)
      EXPECT_LT(row.minHeavyDist, 0.0) << c.what;
    else
      EXPECT_NEAR(row.minHeavyDist, c.heavy, 1e-4) << c.what;
  }
}

}  // namespace
