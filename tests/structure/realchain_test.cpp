// kovscan-structure on two real chains of the serine-protease family
// (tests/data/proteases): the rows of the alignment are longer than the
// chains (precursors, and residues missing from the coordinates), and the
// column -> residue map must be the one an independent alignment gives
// (gemmi and Biopython, tests/data/proteases/reference_map.py).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "structure/structure_support.h"
#include "support/testutil.h"

namespace {

using structtest::split_lines;
using testutil::RunResult;
using testutil::ScratchDir;

const char* const SYSTEM_PYTHON = "/usr/bin/python3";

std::vector<std::string> words(const std::string& line, char separator) {
  std::vector<std::string> out;
  std::stringstream in(line);
  std::string w;
  while (std::getline(in, w, separator))
    if (!w.empty() || separator == '\t') out.push_back(w);
  return out;
}

// The reference: the matched row and chain and, per column, the residue and
// its alpha carbon (label "NA" when the column has no residue of the chain).
struct Reference {
  std::string row, chain;
  int identical = 0, aligned = 0, chainLength = 0;
  struct Residue {
    std::string label;
    bool hasCa = false;
    double x = 0, y = 0, z = 0;
  };
  std::vector<Residue> columns;
};

Reference reference_map(const ScratchDir& dir, const std::string& pdb, const std::string& row) {
  std::vector<std::string> args = {(dir / "reference_map.py").string(), pdb, "alignment.pir"};
  if (!row.empty()) args.push_back(row);
  RunResult r = testutil::run_program(SYSTEM_PYTHON, dir.path(), args);
  EXPECT_EQ(r.status, 0) << r.err << "\n(the reference needs python3-gemmi and python3-biopython, see scripts/deps.sh)";
  Reference ref;
  for (const std::string& line : split_lines(r.out)) {
    std::vector<std::string> w = words(line, ' ');
    if (w[0] == "match") {
      ref.row = w[1];
      ref.chain = w[2];
      ref.identical = std::stoi(w[3]);
      ref.aligned = std::stoi(w[4]);
      ref.chainLength = std::stoi(w[5]);
      continue;
    }
    Reference::Residue residue;
    residue.label = w[1];
    residue.hasCa = w.size() == 5;
    if (residue.hasCa) {
      residue.x = std::stod(w[2]);
      residue.y = std::stod(w[3]);
      residue.z = std::stod(w[4]);
    }
    ref.columns.push_back(residue);
  }
  return ref;
}

double ca_distance(const Reference::Residue& a, const Reference::Residue& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// A corrs.out whose pairs are every column with the next, DeltaLnL falling,
// so that the table keeps their order.
std::string neighbour_pairs(int columns) {
  std::string text;
  for (int c = 0; c + 1 < columns; c++)
    text += structtest::CorrsLine(c, c + 1, 1000 - c);
  return text;
}

TEST(StructureRealChains, MapsEveryColumnAsAnIndependentAlignmentDoes) {
  const struct {
    std::string pdb;
    std::vector<std::string> options;
    std::string row;  // --seq, or empty
    std::string expectedRow;
  } cases[] = {
      // A mature chain with four residues of its row missing from the coordinates.
      {"1azz_b.pdb", {}, "", "COGS_UCAPU"},
      // A mature chain, its row the precursor (signal and propeptide, tail).
      {"1ppg_e.pdb", {}, "", "ELNE_HUMAN"},
      // Another species' row: mismatches and gaps.
      {"1azz_b.pdb", {"--min-identity", "70"}, "CTRB1_PENVA", "CTRB1_PENVA"},
      // A distant member of the family.
      {"1ppg_e.pdb", {"--min-identity", "30"}, "TRYP_PIG", "TRYP_PIG"},
  };
  ScratchDir dir;
  dir.copy_from(KOVSCAN_DATA("proteases"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pdb + " " + c.expectedRow);
    Reference ref = reference_map(dir, c.pdb, c.row);
    ASSERT_EQ(ref.row, c.expectedRow);
    const int columns = static_cast<int>(ref.columns.size());
    dir.write("corrs.out", neighbour_pairs(columns));

    std::vector<std::string> args = c.options;
    if (!c.row.empty()) args.insert(args.end(), {"--seq", c.row});
    args.insert(args.end(), {c.pdb, "alignment.pir", "corrs.out"});
    RunResult r = testutil::run_program(KOVSCAN_STRUCTURE_EXE, dir.path(), args);
    ASSERT_EQ(r.status, 0) << r.err;
    char report[400];
    std::snprintf(report, sizeof report,
                  "chain %s of %s aligned to sequence %s: identity %.1f%% (%d of %d aligned residues), coverage "
                  "%.1f%% (of the chain's %d residues)",
                  ref.chain.c_str(), c.pdb.c_str(), ref.row.c_str(), 100.0 * ref.identical / ref.aligned,
                  ref.identical, ref.aligned, 100.0 * ref.aligned / ref.chainLength, ref.chainLength);
    EXPECT_NE(r.err.find(report), std::string::npos) << report << "\n" << r.err;

    std::vector<std::string> out = split_lines(r.out);
    ASSERT_EQ(out.size(), static_cast<size_t>(columns) + 1) << r.out;  // header, columns - 1 pairs, summary
    int unmapped = 0;
    for (int k = 0; k + 1 < columns; k++) {
      std::vector<std::string> f = words(out[static_cast<size_t>(k) + 1], '\t');
      ASSERT_EQ(f.size(), 9u);
      const Reference::Residue& a = ref.columns[static_cast<size_t>(k)];
      const Reference::Residue& b = ref.columns[static_cast<size_t>(k) + 1];
      EXPECT_EQ(f[2], a.label) << "column " << k;
      EXPECT_EQ(f[4], b.label) << "column " << k + 1;
      if (a.hasCa && b.hasCa)
        EXPECT_NEAR(std::stod(f[6]), ca_distance(a, b), 2e-3) << "columns " << k << " " << k + 1;
      else
        EXPECT_EQ(f[6], "NA");
      if (a.label == "NA" || b.label == "NA") {
        EXPECT_EQ(f[7], "NA");
      }
      unmapped += a.label == "NA";
    }
    // The rows are longer than the chains: some columns have no residue.
    EXPECT_GT(unmapped, 0);
  }
}

TEST(StructureRealChains, MarksTheMappedResiduesInTheCopyAndTheScript) {
  ScratchDir dir;
  dir.copy_from(KOVSCAN_DATA("proteases"));
  Reference ref = reference_map(dir, "1ppg_e.pdb", "");
  // The first and the last column with a residue of the chain.
  int first = -1, last = -1;
  for (int c = 0; c < static_cast<int>(ref.columns.size()); c++)
    if (ref.columns[static_cast<size_t>(c)].label != "NA") {
      if (first < 0) first = c;
      last = c;
    }
  ASSERT_GE(first, 0);
  dir.write("corrs.out", structtest::CorrsLine(first, last, 2.0));
  RunResult r = testutil::run_program(KOVSCAN_STRUCTURE_EXE, dir.path(), {"1ppg_e.pdb", "alignment.pir", "corrs.out"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string a = ref.columns[static_cast<size_t>(first)].label, b = ref.columns[static_cast<size_t>(last)].label;
  int marked = 0;
  for (const std::string& line : split_lines(testutil::read_file(dir / "contacts.pdb"))) {
    if (line.rfind("ATOM", 0) != 0) continue;
    const std::string residue = std::to_string(std::stoi(line.substr(22, 4)));
    const bool inPair = residue == a || residue == b;
    EXPECT_EQ(line.substr(54, 6), inPair ? "  1.00" : "  0.00") << line;
    marked += inPair;
  }
  EXPECT_GT(marked, 0);
  EXPECT_NE(testutil::read_file(dir / "contacts.ras").find("define group0 " + a + "," + b + "\n"), std::string::npos);
}

TEST(StructureRealChains, ALowIdentityRowIsRefusedByDefault) {
  ScratchDir dir;
  dir.copy_from(KOVSCAN_DATA("proteases"));
  dir.write("corrs.out", structtest::CorrsLine(3, 40, 2.0));
  RunResult r = testutil::run_program(KOVSCAN_STRUCTURE_EXE, dir.path(),
                                      {"--seq", "CTRB1_PENVA", "1azz_b.pdb", "alignment.pir", "corrs.out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("1azz_b.pdb: sequence 'CTRB1_PENVA' of alignment.pir does not match any chain: sequence "
                       "CTRB1_PENVA on chain B has identity 77.9% and coverage 100.0%, where 90% and 50% are needed"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(testutil::file_exists(dir / "contacts.pdb"));
}

}  // namespace
