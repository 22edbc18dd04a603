// The report's readers, the choice of the ranking score, the ranking and the
// precision of the top pairs on small tables.
#include <gtest/gtest.h>

#include <cmath>

#include "report/figures.h"
#include "report/rank.h"
#include "report/rundata.h"

namespace {

const char* const kHeader =
    "col_i\tcol_j\tdelta_lnl_climb\tdelta_lnl\tlnl_independent\tlnl_dependent\tlrt\tp_chisq\tq_bh\tp_boot\t"
    "boot_reps\tdelta_lnl_apc\tmi_apc\tbasic_r\tgob_r\tfreq_aa\tfreq_ab\tfreq_ba\tfreq_bb\trate_0\trate_1\t"
    "rate_2\trate_3\n";

// A pairs.tsv row with the fields the ranking reads; the rest constant.
std::string row(int i, int j, const char* delta, const char* q, const char* pBoot, const char* mi) {
  return std::to_string(i) + "\t" + std::to_string(j) + "\t1\t" + delta + "\t-10\t-9\t2\t0.5\t" + q + "\t" + pBoot +
         "\t0\tNA\t" + mi + "\t0.1\t0.1\t0.25\t0.25\t0.25\t0.25\t1\t1\t1\t1\n";
}

RunData_ run_with(const std::string& rows) {
  RunData_ run;
  run.pairs = ParsePairsTable(kHeader + rows, "pairs.tsv");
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
  for (const char* bad : {"col_i", "col_j", "nonesuch", "Q_BH"}) EXPECT_THROW(ChooseScore(run, bad), ReportError) << bad;
  try {
    ChooseScore(run, "nonesuch");
  } catch (const ReportError& e) {
    EXPECT_NE(std::string(e.what()).find("delta_lnl_climb, delta_lnl"), std::string::npos) << e.what();
  }
  // Without pairs.tsv only corrs.out's DeltaLnL can rank.
  RunData_ corrsOnly;
  EXPECT_EQ(ChooseScore(corrsOnly, "").name, "DeltaLnL");
  EXPECT_THROW(ChooseScore(corrsOnly, "q_bh"), ReportError);
}

TEST(ReportPrecision, CountsContactsAmongPairsFarEnoughApart) {
  // Ranked best first: (0,1) too close in sequence, (0,2) a contact at
  // 7.99, (1,3) at exactly 8 (not a contact), (2,3) unmeasured, (0,3) a
  // contact with insertion codes, (1,2) none.
  std::vector<PairView_> ranked;
  for (auto [i, j] : std::vector<std::pair<int, int>>{{0, 1}, {0, 2}, {1, 3}, {2, 3}, {0, 3}, {1, 2}})
    ranked.push_back({i, j, 0, 0, 0, 0});
  const std::vector<StructureRow_> structure = {
      contact(0, 1, "10", "15", 3.0),  contact(0, 2, "10", "16", 7.99), contact(1, 3, "15", "30", 8.0),
      contact(2, 3, "16", "-", NAN),   contact(0, 3, "10", "30A", 5.0), contact(1, 2, "15", "60", 20.0)};
  const Precision_ p = ComputePrecision(ranked, structure);
  EXPECT_EQ(p.length, 6);  // 10, 15, 16, 30, 30A, 60
  EXPECT_EQ(p.unmeasured, 1);
  EXPECT_EQ(p.eligible, 4);  // (0,2) (1,3) (0,3) (1,2)
  EXPECT_EQ(p.eligibleContacts, 2);
  EXPECT_DOUBLE_EQ(p.background, 0.5);
  ASSERT_EQ(p.rows.size(), 4u);
  struct Expected {
    const char* label;
    int asked, taken, contacts;
  };
  const Expected expected[] = {{"top 10", 10, 4, 2}, {"top L/10", 1, 1, 1}, {"top L/5", 1, 1, 1}, {"top L", 6, 4, 2}};
  for (size_t k = 0; k < 4; k++) {
    EXPECT_EQ(p.rows[k].label, expected[k].label);
    EXPECT_EQ(p.rows[k].asked, expected[k].asked) << k;
    EXPECT_EQ(p.rows[k].taken, expected[k].taken) << k;
    EXPECT_EQ(p.rows[k].contacts, expected[k].contacts) << k;
  }
  EXPECT_EQ(p.topFifth, (std::vector<std::pair<int, int>>{{0, 2}}));

  const Precision_ none = ComputePrecision(ranked, {});
  EXPECT_EQ(none.eligible, 0);
  EXPECT_TRUE(std::isnan(none.rows[0].precision));
}

TEST(ReportReaders, ResidueNumbersAndChiSquare) {
  int n = 0;
  EXPECT_TRUE(ResidueNumber("36A", n) && n == 36);
  EXPECT_TRUE(ResidueNumber("-3", n) && n == -3);
  for (const char* text : {"-", "NA", "", "A36"}) EXPECT_FALSE(ResidueNumber(text, n)) << text;
  // Quantiles of chi-squared with 3 degrees of freedom.
  EXPECT_NEAR(ChiSquare3Cdf(7.814728), 0.95, 1e-6);
  EXPECT_NEAR(ChiSquare3Cdf(2.365974), 0.5, 1e-6);
  EXPECT_EQ(ChiSquare3Cdf(0), 0.0);
}

TEST(ReportReaders, CorrsLinesPirAndTables) {
  CorrsRow_ c;
  ASSERT_TRUE(ParseCorrsLine("3 17 fstp 0 0; secp 0 0; Distance 0.000000;BASIC 0.500000 40; GOB -0.250000 1600; "
                             "DeltaLnL 1.250000; Combo LnL -50.500000; New LnL -49.250000; Freqs: 0.3 0.2 0.1 0.4 "
                             ";Rates: 1.5 0.75 0.75 1.5; ",
                             c));
  EXPECT_EQ(c.i, 3);
  EXPECT_EQ(c.j, 17);
  EXPECT_EQ(c.basicR, 0.5);
  EXPECT_EQ(c.gobR, -0.25);
  EXPECT_EQ(c.delta, 1.25);
  EXPECT_EQ(c.combo, -50.5);
  EXPECT_EQ(c.fitted, -49.25);
  EXPECT_FALSE(ParseCorrsLine("3 17 fstp 0 0; secp 0 0;", c));

  const std::vector<Sequence_> seqs = ParsePir(">P1;one\ndescription\nAC-D\nef*\n>P1;two\n\nXXXXXX*\n", "a.pir");
  ASSERT_EQ(seqs.size(), 2u);
  EXPECT_EQ(seqs[0].name, "one");
  EXPECT_EQ(seqs[0].residues, "AC-DEF");
  EXPECT_EQ(seqs[1].residues, "XXXXXX");
  EXPECT_THROW(ParsePir(">P1;one\nd\nACD\n", "a.pir"), ReportError);

  EXPECT_THROW(ParsePairsTable("", "pairs.tsv"), ReportError);
  EXPECT_THROW(ParsePairsTable(std::string(kHeader) + "1\t2\t3\n", "pairs.tsv"), ReportError);
  EXPECT_THROW(ParseStructureTable("col_i\tcol_j\tres_i\n", "s.tsv"), ReportError);
  const std::vector<StructureRow_> rows = ParseStructureTable(
      "col_i\tcol_j\tres_i\taa_i\tres_j\taa_j\tca_dist\tmin_heavy_dist\tdelta_lnl\n1\t2\t5\tALA\t-\t-\t-\t-\t1.5\n"
      "# top 1 pairs\n",
      "s.tsv");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(std::isnan(rows[0].minHeavyDist));
  EXPECT_FALSE(Measured(rows[0]));
}
