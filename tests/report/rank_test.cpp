// The report's readers, the choice of the ranking score, the ranking and the
// precision of the top pairs on small tables.
#include <gtest/gtest.h>

#include <cmath>

#include "report/figures.h"
#include "report/rank.h"
#include "report/rundata.h"
#include "runfiles/pairstsv.h"
#include "runfiles/textfields.h"

namespace {

double value(const char* text) {
  double v = 0;
  EXPECT_TRUE(ReadRealOrNA(text, v)) << text;
  return v;
}

// The pairs.tsv line of a pair with the fields the ranking reads ("NA" for
// none); the rest constant, plm_apc NA unless given.
std::string row(int i, int j, const char* delta, const char* q, const char* pBoot, const char* mi,
                const char* plm = "NA") {
  PairsRow_ r;
  r.i = i;
  r.j = j;
  r.deltaClimb = 1;
  r.delta = value(delta);
  r.lnlIndependent = -10;
  r.lnlDependent = -9;
  r.lrt = 2;
  r.pChisq = 0.5;
  r.qBh = value(q);
  r.pBoot = value(pBoot);
  r.deltaApc = std::nan("");
  r.miApc = value(mi);
  r.basicR = r.gobR = 0.1;
  for (int k = 0; k < 4; k++) {
    r.freqs[k] = 0.25;
    r.rates[k] = 1;
  }
  r.plmApc = value(plm);
  r.pNull = std::nan("");
  return PairsLine(r);
}

RunData_ run_with(const std::string& rows) {
  RunData_ run;
  run.pairs = ParsePairsTable(PairsHeaderLine() + rows, "pairs.tsv");
  return run;
}

std::vector<std::pair<int, int>> ranked_columns(const RunData_& run, const std::string& score) {
  const Score_ s = ChooseScore(run, score);
  std::vector<std::pair<int, int>> out;
  for (const PairView_& p : RankPairs(PairViews(run, s), s)) out.push_back({p.i, p.j});
  return out;
}

StructureRow_ contact(int i, int j, const std::string& resI, const std::string& resJ, double distance) {
  StructureRow_ r;
  r.i = i;
  r.j = j;
  r.resI = resI;
  r.resJ = resJ;
  r.minHeavyDist = distance;
  return r;
}

}  // namespace

TEST(ReportRanking, DefaultScoreIsQThenDeltaAndNaRanksLast) {
  const RunData_ run =
      run_with(row(1, 2, "3", "0.5", "NA", "0.2") + row(1, 3, "5", "0.5", "0.01", "0.9") +
               row(2, 3, "9", "0.1", "NA", "NA") + row(2, 4, "8", "NA", "0.02", "0.1"));
  EXPECT_EQ(ChooseScore(run, "").name, "q_bh");
  using P = std::vector<std::pair<int, int>>;
  // q ascending, the tie at 0.5 by the larger delta_lnl, NA last.
  EXPECT_EQ(ranked_columns(run, ""), (P{{2, 3}, {1, 3}, {1, 2}, {2, 4}}));
  // p_boot ascending; the two NA after, by delta_lnl.
  EXPECT_EQ(ranked_columns(run, "p_boot"), (P{{1, 3}, {2, 4}, {2, 3}, {1, 2}}));
  // Any other column: largest first.
  EXPECT_EQ(ranked_columns(run, "mi_apc"), (P{{1, 3}, {1, 2}, {2, 4}, {2, 3}}));
  EXPECT_EQ(ranked_columns(run, "delta_lnl"), (P{{2, 3}, {2, 4}, {1, 3}, {1, 2}}));
}

TEST(ReportRanking, ScoreChoiceFallsBackAndRefusesWhatIsNotAScore) {
  // A table whose q-values are all NA ranks by delta_lnl; without refined
  // values (--no-refine), by the climb's.
  EXPECT_EQ(ChooseScore(run_with(row(1, 2, "3", "NA", "NA", "0.2")), "").name, "delta_lnl");
  EXPECT_EQ(ChooseScore(run_with(row(1, 2, "NA", "NA", "NA", "0.2")), "").name, "delta_lnl_climb");

  const RunData_ run = run_with(row(1, 2, "3", "0.5", "NA", "0.2"));
  for (const char* bad : {"col_i", "col_j", "nonesuch", "Q_BH"}) EXPECT_THROW(ChooseScore(run, bad), Failure) << bad;
  try {
    ChooseScore(run, "nonesuch");
  } catch (const Failure& e) {
    EXPECT_NE(std::string(e.what()).find("delta_lnl_climb, delta_lnl"), std::string::npos) << e.what();
  }
  // Without pairs.tsv only corrs.out's DeltaLnL can rank.
  RunData_ corrsOnly;
  EXPECT_EQ(ChooseScore(corrsOnly, "").name, "DeltaLnL");
  EXPECT_THROW(ChooseScore(corrsOnly, "q_bh"), Failure);
}

// A hand-worked ranking on eight columns whose residues are numbered 10,
// 17, 22, 40, 52, 60A, none and 75, best first; L = 16 asks for the top 10,
// 1, 3 and 8 pairs.
TEST(ReportPrecision, CountsContactsBySequenceSeparation) {
  const char* const residue[] = {"10", "17", "22", "40", "52", "60A", "-", "75"};
  struct Ranked {
    int i, j;
    double distance;  // closest heavy atoms; NaN: not measured
  };
  // Separation and verdict beside each: S(hort), M(edium), L(ong); C a contact.
  const Ranked ranked[] = {
      {0, 1, 5.0},   // 7 S C
      {0, 3, 9.0},   // 30 L
      {1, 3, 7.99},  // 23 M C
      {0, 2, 8.0},   // 12 M (8 A is not under 8)
      {1, 2, 2.0},   // 5: too close for any range
      {2, 6, NAN},   // column 6 has no residue: not measured
      {3, 5, 4.0},   // 20 M C, by the number of 60A
      {2, 3, 12.0},  // 18 M
      {4, 7, 6.0},   // 23 M C
      {0, 4, 7.0},   // 42 L C
      {1, 4, 20.0},  // 35 L
      {0, 5, 7.5},   // 50 L C
      {2, 4, 3.0},   // 30 L C
      {3, 4, 30.0},  // 12 M
      {2, 5, 15.0},  // 38 L
      {1, 7, 7.0},   // 58 L C
      {5, 7, 7.0},   // 15 M C, but the structure table lacks it
  };
  std::vector<PairView_> views;
  std::vector<StructureRow_> structure;
  for (const Ranked& r : ranked) {
    views.push_back({r.i, r.j, 0, 0, 0, 0});
    if (r.i == 5 && r.j == 7) continue;
    structure.push_back(contact(r.i, r.j, residue[r.i], residue[r.j], r.distance));
  }
  const Precision_ p = ComputePrecision(views, structure, 16);
  EXPECT_EQ(p.length, 16);
  EXPECT_EQ(p.unmeasured, 2);

  // contacts/taken of short, medium, long and all.
  auto counts = [](const ContactCount_ (&range)[SEPARATION_COUNT]) {
    std::vector<std::string> out;
    for (const ContactCount_& c : range) out.push_back(std::to_string(c.contacts) + "/" + std::to_string(c.taken));
    return out;
  };
  using S = std::vector<std::string>;
  EXPECT_EQ(counts(p.background), (S{"1/1", "3/6", "4/7", "8/14"}));
  const struct {
    const char* label;
    int asked;
    S counts;
  } expected[] = {{"top 10", 10, {"1/1", "3/6", "4/7", "6/10"}},
                  {"top L/10", 1, {"1/1", "1/1", "0/1", "1/1"}},
                  {"top L/5", 3, {"1/1", "2/3", "1/3", "2/3"}},
                  {"top L/2", 8, {"1/1", "3/6", "4/7", "5/8"}}};
  ASSERT_EQ(p.rows.size(), 4u);
  for (size_t k = 0; k < 4; k++) {
    EXPECT_EQ(p.rows[k].label, expected[k].label);
    EXPECT_EQ(p.rows[k].asked, expected[k].asked) << expected[k].label;
    EXPECT_EQ(counts(p.rows[k].range), expected[k].counts) << expected[k].label;
  }
  EXPECT_DOUBLE_EQ(p.rows[0].range[3].fraction(), 0.6);
  using Marked = std::vector<std::pair<std::pair<int, int>, bool>>;
  EXPECT_EQ(p.topFifth, (Marked{{{0, 1}, true}, {{0, 3}, false}, {{1, 3}, true}}));

  // No structure: nothing judged, no precision.
  const Precision_ none = ComputePrecision(views, {}, 16);
  EXPECT_EQ(none.unmeasured, static_cast<int>(views.size()));
  EXPECT_EQ(none.rows[0].range[3].taken, 0);
  EXPECT_TRUE(std::isnan(none.rows[0].range[3].fraction()));
  EXPECT_TRUE(none.topFifth.empty());
}

TEST(ReportPrecision, ContactAndMapScores) {
  // plm_apc ranks contacts unless a score is named; the map shows q_bh,
  // and DeltaLnL where the table has no q-value.
  auto with_plm = [&](const char* q, const char* plm) { return run_with(row(1, 2, "3", q, "NA", "0.2", plm)); };
  EXPECT_EQ(ChooseContactScore(with_plm("0.5", "0.3"), "").name, "plm_apc");
  EXPECT_EQ(ChooseContactScore(with_plm("0.5", "0.3"), "mi_apc").name, "mi_apc");
  EXPECT_EQ(ChooseContactScore(with_plm("0.5", "NA"), "").name, "q_bh");  // --no-potts
  EXPECT_EQ(ChooseContactScore(run_with(row(1, 2, "3", "0.5", "NA", "0.2")), "").name, "q_bh");

  EXPECT_EQ(MapScore(with_plm("0.5", "0.3")).name, "q_bh");
  EXPECT_TRUE(MapScore(with_plm("0.5", "0.3")).smallerBetter);
  EXPECT_EQ(MapScore(with_plm("NA", "0.3")).name, "delta_lnl");
  EXPECT_FALSE(MapScore(with_plm("NA", "0.3")).smallerBetter);
  EXPECT_EQ(MapScore(RunData_()).name, "DeltaLnL");
}

// The map's colours are anchored at fixed values, whatever the run's range.
TEST(ReportMap, ColoursAreAnchoredAtFixedValues) {
  const Score_ q{"q_bh", true, 8}, delta{"delta_lnl", false, 3};
  const struct {
    const Score_* score;
    double value;
    const char* colour;
  } cases[] = {
      {&q, 1.0, "#ffffff"},    {&q, 0.25, "#deebf7"},   {&q, 0.05, "#6baed6"}, {&q, 0.01, "#2171b5"},
      {&q, 0.001, "#08306b"},  {&q, 1e-9, "#08306b"},   {&q, 0.1, "#9dc8e4"},  // 0.57 of the way from 0.25 to 0.05 on log10
      {&delta, 0.0, "#ffffff"}, {&delta, -2.0, "#ffffff"}, {&delta, 4.0, "#6baed6"}, {&delta, 3.0, "#a5cde7"},
      {&delta, 50.0, "#08306b"},
  };
  for (const auto& c : cases) EXPECT_EQ(MapColour(*c.score, c.value), c.colour) << c.score->name << " " << c.value;

  // Two pairs of q 0.5 and 0.3: their cells keep those colours; none is
  // stretched to the darkest.
  PairMapInput_ in;
  in.columns = {1, 2, 3};
  in.pairs = {{1, 2, 0.5, 1, 0, 0}, {2, 3, 0.3, 1, 0, 1}};
  in.score = q;
  const std::string svg = PairMapSvg(in);
  for (double value : {0.5, 0.3})
    EXPECT_NE(svg.find("fill=\"" + MapColour(q, value) + "\"><title>"), std::string::npos) << value;
  EXPECT_EQ(svg.find("fill=\"#08306b\"><title>"), std::string::npos);
}

TEST(ReportReaders, ResidueNumbers) {
  int n = 0;
  EXPECT_TRUE(ResidueNumber("36A", n) && n == 36);
  EXPECT_TRUE(ResidueNumber("-3", n) && n == -3);
  for (const char* text : {"-", "NA", "", "A36"}) EXPECT_FALSE(ResidueNumber(text, n)) << text;
}

TEST(ReportReaders, PirAndStructureTables) {

  const std::vector<Sequence_> seqs = ParsePir(">P1;one\ndescription\nAC-D\nef*\n>P1;two\n\nXXXXXX*\n", "a.pir");
  ASSERT_EQ(seqs.size(), 2u);
  EXPECT_EQ(seqs[0].name, "one");
  EXPECT_EQ(seqs[0].residues, "AC-DEF");
  EXPECT_EQ(seqs[1].residues, "XXXXXX");
  EXPECT_THROW(ParsePir(">P1;one\nd\nACD\n", "a.pir"), Failure);

  EXPECT_THROW(ParseStructureTable("col_i\tcol_j\tres_i\n", "s.tsv"), Failure);
  const std::vector<StructureRow_> rows = ParseStructureTable(
      "col_i\tcol_j\tres_i\taa_i\tres_j\taa_j\tca_dist\tmin_heavy_dist\tdelta_lnl\n1\t2\t5\tALA\t-\t-\t-\t-\t1.5\n"
      "# top 1 pairs\n",
      "s.tsv");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(std::isnan(rows[0].minHeavyDist));
  EXPECT_FALSE(Measured(rows[0]));
}
