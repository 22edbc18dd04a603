// pairs.tsv and its summary from whole runs of the bundled example: the
// earlier outputs are untouched, the table is the same for any thread count
// and on a rerun, its rows follow corrs.out, and the planted pairs lead the
// summary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "runfiles/corrsout.h"
#include "runfiles/pairstsv.h"
#include "support/testutil.h"

namespace {

using testutil::read_file;
using testutil::RunResult;
using testutil::ScratchDir;

const char* OUTPUTS[] = {"tree.out", "seq.out", "SiteL.out", "SiteL.crypt", "corrs.out"};

std::vector<std::vector<std::string>> rows_of(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::istringstream cellsIn(line);
    std::string cell;
    while (std::getline(cellsIn, cell, '\t')) cells.push_back(cell);
    rows.push_back(cells);
  }
  return rows;
}

// Run mode 3 (five partners per column) with a small null and a short
// bootstrap, once with the table and once without.
const std::vector<std::string> kTableArgs = {"--null-pairs", "60", "--bootstrap", "5", "--bootstrap-top", "3"};
// A null small enough for the tests that look at other columns.
const std::vector<std::string> kSmallNull = {"--null-pairs", "60", "--threads", "2"};

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(PairsTable, EarlierOutputsUnchangedAndSameTableForAnyThreadCount) {
  ScratchDir plain, one;
  testutil::prepare_example(plain, 3);
  testutil::prepare_example(one, 3);
  RunResult without = testutil::run_kovscan(plain.path(), {"--threads", "1", "--no-table"});
  std::vector<std::string> args = kTableArgs;
  args.insert(args.end(), {"--threads", "1"});
  RunResult with = testutil::run_kovscan(one.path(), args);
  ASSERT_EQ(with.status, 0) << with.err;
  for (const char* name : OUTPUTS) EXPECT_EQ(read_file(one / name), read_file(plain / name)) << name;
  EXPECT_EQ(with.out, without.out);
  // Standard error: the same text, then the summary.
  ASSERT_EQ(with.err.compare(0, without.err.size(), without.err), 0);
  EXPECT_EQ(with.err.compare(without.err.size(), 11, "pairs.tsv: "), 0) << with.err.substr(without.err.size());
  EXPECT_FALSE(testutil::file_exists(plain / "pairs.tsv"));

  const std::string table = read_file(one / "pairs.tsv");
  for (const std::vector<std::string>& extra : std::vector<std::vector<std::string>>{{"--threads", "2"},
                                                                                     {"--threads", "3"},
                                                                                     {"--threads", "1"}}) {
    ScratchDir dir;
    testutil::prepare_example(dir, 3);
    std::vector<std::string> a = kTableArgs;
    a.insert(a.end(), extra.begin(), extra.end());
    RunResult run = testutil::run_kovscan(dir.path(), a);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_file(dir / "pairs.tsv"), table) << extra[1];
    EXPECT_EQ(run.err, with.err) << extra[1];
  }
}

TEST(PairsTable, RowsFollowCorrsAndHoldTheRefinedFits) {
  ScratchDir dir;
  testutil::prepare_example(dir, 3);
  std::vector<std::string> args = kTableArgs;
  args.insert(args.end(), {"--threads", "2"});
  RunResult run = testutil::run_kovscan(dir.path(), args);
  ASSERT_EQ(run.status, 0) << run.err;
  // Read back with the run's own readers: every column by its name.
  const PairsTable_ table = ParsePairsTable(read_file(dir / "pairs.tsv"), "pairs.tsv");
  const std::vector<CorrsLine_> lines = ReadCorrsText(read_file(dir / "corrs.out"), "corrs.out");
  ASSERT_EQ(table.values.size(), lines.size());
  EXPECT_EQ(table.header, PairsColumnNames());
  int booted = 0;
  for (size_t r = 0; r < lines.size(); r++) {
    const PairsRow_ row = table.row(r);
    const CorrsLine_& line = lines[r];
    EXPECT_EQ(row.i, line.i);
    EXPECT_EQ(row.j, line.j);
    EXPECT_NEAR(row.deltaClimb, line.delta, 1e-6);
    EXPECT_GE(row.lnlDependent, line.fitted - 1e-6) << table.lines[r];
    EXPECT_NEAR(row.delta, row.lnlDependent - row.lnlIndependent, 1e-9);
    EXPECT_NEAR(row.lrt, 2 * row.delta, 1e-9);
    // q_bh is Benjamini-Hochberg over p_null, the run-level null's p-value.
    EXPECT_GT(row.pNull, 0.0);
    EXPECT_LE(row.pNull, 1.0);
    EXPECT_GE(row.qBh, row.pNull * (1 - 1e-15));
    EXPECT_LE(row.qBh, 1.0);
    EXPECT_TRUE(std::isnan(row.deltaApc));  // run mode 3 fits only some pairs of a column
    EXPECT_FALSE(std::isnan(row.miApc));
    if (row.bootReps != 0) {
      booted++;
      EXPECT_EQ(row.bootReps, 5);
      const double pb = row.pBoot;
      EXPECT_TRUE(pb * 6 == 1 || pb * 6 == 2 || pb * 6 == 3 || pb * 6 == 4 || pb * 6 == 5 || pb * 6 == 6) << pb;
    } else {
      EXPECT_TRUE(std::isnan(row.pBoot));
    }
    EXPECT_NEAR(row.freqs[0] + row.freqs[1] + row.freqs[2] + row.freqs[3], 1.0, 1e-12);
    // Within the rate bounds; where the climb's point is kept, as the climb
    // leaves it (its trials may pass a bound by up to 1e-7).
    for (double rate : row.rates) {
      EXPECT_GE(rate, 1e-6 - 1e-7);
      EXPECT_LE(rate, 10.0 + 1e-6);
    }
  }
  EXPECT_EQ(booted, 3);
}

// Column k of the rows after the header, as numbers (NA as NaN).
std::vector<double> column_of(const std::vector<std::vector<std::string>>& rows, size_t k) {
  std::vector<double> out;
  for (size_t r = 1; r < rows.size(); r++) out.push_back(rows[r][k] == "NA" ? std::nan("") : std::stod(rows[r][k]));
  return out;
}

TEST(PairsTable, NoRefineSaysSoAndUsesTheClimb) {
  ScratchDir dir;
  testutil::prepare_example(dir, 3);
  RunResult run = testutil::run_kovscan(dir.path(), {"--no-refine", "--threads", "2"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("(climb values, not refined)"), std::string::npos);
  const auto rows = rows_of(read_file(dir / "pairs.tsv"));
  ASSERT_GT(rows.size(), 1u);
  for (size_t r = 1; r < rows.size(); r++) {
    EXPECT_EQ(rows[r][3], "NA");
    EXPECT_NEAR(std::stod(rows[r][5]) - std::stod(rows[r][4]), std::stod(rows[r][2]), 1e-9);
    EXPECT_EQ(rows[r][9], "NA");
    EXPECT_EQ(rows[r][10], "0");
    EXPECT_EQ(rows[r][24], "NA");  // no null: it is fitted as the table refines a pair
  }
  EXPECT_NE(run.err.find("q-values by chi-squared, 3 df"), std::string::npos) << run.err;
}

// Without the null, p_null is NA and q_bh is Benjamini-Hochberg over p_chisq;
// the null changes no other column.
TEST(PairsTable, NoNullGivesQValuesOfTheChiSquaredTest) {
  ScratchDir with, without;
  testutil::prepare_example(with, 3);
  testutil::prepare_example(without, 3);
  ASSERT_EQ(testutil::run_kovscan(with.path(), kSmallNull).status, 0);
  RunResult run = testutil::run_kovscan(without.path(), {"--null-pairs", "0", "--threads", "2"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("q-values by chi-squared, 3 df (p_chisq, Benjamini-Hochberg)"), std::string::npos);
  const auto rows = rows_of(read_file(without / "pairs.tsv"));
  const auto nulled = rows_of(read_file(with / "pairs.tsv"));
  ASSERT_EQ(rows.size(), nulled.size());
  std::vector<double> p = column_of(rows, 7);
  for (size_t r = 1; r < rows.size(); r++) {
    EXPECT_EQ(rows[r][24], "NA");
    for (size_t k = 0; k < 24; k++) {
      if (k == 8) continue;
      EXPECT_EQ(rows[r][k], nulled[r][k]) << "row " << r << " column " << k;
    }
    // At least the p-value, and at most the p-value times pairs / its rank.
    const double q = std::stod(rows[r][8]);
    long rank = 0;
    for (double other : p) rank += other <= p[r - 1];
    EXPECT_GE(q, p[r - 1] * (1 - 1e-15));
    EXPECT_LE(q, p[r - 1] * static_cast<double>(p.size()) / static_cast<double>(rank) * (1 + 1e-15));
  }
}

// The Potts column: plm_apc for every pair; --no-potts leaves it NA and
// every other column as it is.
TEST(PairsTable, PottsScore) {
  struct Case {
    const char* data;  // the example, or a test data folder
    int runMode;
  };
  for (const Case& c : {Case{"example", 3}, Case{"small", 2}}) {
    ScratchDir with, without;
    for (const ScratchDir* dir : {&with, &without}) {
      if (std::string(c.data) == "example") {
        testutil::prepare_example(*dir, c.runMode);
      } else {
        dir->copy_from(KOVSCAN_DATA(c.data));
        dir->write("control_file", "tree.txt alignment.pir\n0 1.0 1.0 7\n0 0 0 0 0\n" + std::to_string(c.runMode) + "\n");
      }
    }
    RunResult run = testutil::run_kovscan(with.path(), kSmallNull);
    ASSERT_EQ(run.status, 0) << run.err;
    RunResult plain = testutil::run_kovscan(without.path(), With(kSmallNull, {"--no-potts"}));
    ASSERT_EQ(plain.status, 0) << plain.err;
    const auto rows = rows_of(read_file(with / "pairs.tsv"));
    const auto plainRows = rows_of(read_file(without / "pairs.tsv"));
    ASSERT_GT(rows.size(), 2u) << c.data;
    ASSERT_EQ(plainRows.size(), rows.size());
    const std::vector<double> plm = column_of(rows, 23);
    double spread = 0;
    for (size_t k = 0; k < plm.size(); k++) {
      ASSERT_FALSE(std::isnan(plm[k])) << c.data << " row " << k;
      spread = std::max(spread, std::fabs(plm[k] - plm[0]));
      EXPECT_EQ(std::vector<std::string>(plainRows[k + 1].begin(), plainRows[k + 1].begin() + 23),
                std::vector<std::string>(rows[k + 1].begin(), rows[k + 1].begin() + 23));
      EXPECT_EQ(plainRows[k + 1][23], "NA");
      EXPECT_EQ(plainRows[k + 1][24], rows[k + 1][24]);  // p_null
    }
    EXPECT_GT(spread, 0.0) << c.data;
  }
}

// The summary ranks by q-value, or by plm_apc with --rank, and shows
// plm_apc then.
TEST(PairsTable, SummaryRankedByPottsScore) {
  ScratchDir dir;
  testutil::prepare_example(dir, 3);
  RunResult run = testutil::run_kovscan(dir.path(), With(kSmallNull, {"--rank", "plm_apc"}));
  ASSERT_EQ(run.status, 0) << run.err;
  const auto rows = rows_of(read_file(dir / "pairs.tsv"));
  size_t best = 1;
  for (size_t r = 2; r < rows.size(); r++)
    if (std::stod(rows[r][23]) > std::stod(rows[best][23])) best = r;
  std::istringstream summary(run.err.substr(run.err.find("pairs.tsv: ")));
  std::string title, header, first;
  std::getline(summary, title);
  std::getline(summary, header);
  std::getline(summary, first);
  EXPECT_EQ(header, "  col_i col_j   delta_lnl     p_chisq      p_null        q_bh      p_boot     plm_apc");
  std::istringstream cells(first);
  int i = -1, j = -1;
  cells >> i >> j;
  EXPECT_EQ(std::to_string(i), rows[best][0]) << first;
  EXPECT_EQ(std::to_string(j), rows[best][1]) << first;
}

// The three planted pairs of the example (run mode 0, as bundled) are in
// the summary's ten.
TEST(PairsTable, PlantedPairsLeadTheSummary) {
  ScratchDir dir;
  testutil::prepare_example(dir, 0);
  RunResult run = testutil::run_kovscan(dir.path(), kSmallNull);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string summary = run.err.substr(run.err.find("pairs.tsv: "));
  for (const char* planted : {"    10    45 ", "    23    88 ", "    60    97 "})
    EXPECT_NE(summary.find(planted), std::string::npos) << planted << "\n" << summary;
  EXPECT_EQ(rows_of(read_file(dir / "pairs.tsv")).size(), 545u);
}

// The values of one "phase statistics: NAME key value ..." line of a
// run's standard error, by key; empty when the line is missing.
std::map<std::string, double> phase_stats(const std::string& err, const std::string& name) {
  const std::string head = "\nphase statistics: " + name + " ";
  const size_t at = err.find(head);
  std::map<std::string, double> values;
  if (at == std::string::npos) return values;
  std::istringstream line(err.substr(at + head.size(), err.find('\n', at + 1) - at - head.size()));
  std::string key, value;
  while (line >> key >> value) values[key] = std::stod(value);
  return values;
}

// --stats: each phase's evaluations and processor seconds; the climb's
// evaluations do not depend on the table, the bootstrap counts its pairs
// and replicates (five each: B is below the stopping count), and the phases
// take no more than the whole run.
TEST(PairsTable, StatisticsReportEachPhase) {
  ScratchDir tabled, plain;
  testutil::prepare_example(tabled, 3);
  testutil::prepare_example(plain, 3);
  std::vector<std::string> args = kTableArgs;
  args.insert(args.end(), {"--threads", "2", "--stats"});
  RunResult with = testutil::run_kovscan(tabled.path(), args);
  RunResult without = testutil::run_kovscan(plain.path(), {"--threads", "2", "--stats", "--no-table"});
  ASSERT_EQ(with.status, 0) << with.err;
  ASSERT_EQ(without.status, 0) << without.err;
  const char* phases[] = {"column_fits", "scan", "refinement", "null", "bootstrap", "table_writing"};
  for (const RunResult* run : {&with, &without}) {
    double sum = 0.0;
    for (const char* phase : phases) {
      const auto values = phase_stats(run->err, phase);
      ASSERT_TRUE(values.count("evaluations") && values.count("seconds")) << phase << "\n" << run->err;
      EXPECT_GE(values.at("seconds"), 0.0) << phase;
      sum += values.at("seconds");
    }
    const auto total = phase_stats(run->err, "total");
    EXPECT_EQ(total.at("threads"), 2);
    EXPECT_LE(sum, total.at("seconds") + 0.01) << run->err;
  }
  for (const char* phase : {"column_fits", "scan", "refinement", "null", "bootstrap"})
    EXPECT_GT(phase_stats(with.err, phase).at("evaluations"), 0) << phase;
  EXPECT_EQ(phase_stats(with.err, "null").at("pairs"), 60);
  EXPECT_EQ(phase_stats(with.err, "scan").at("evaluations"), phase_stats(without.err, "scan").at("evaluations"));
  EXPECT_EQ(phase_stats(with.err, "column_fits").at("evaluations"),
            phase_stats(without.err, "column_fits").at("evaluations"));
  const auto boot = phase_stats(with.err, "bootstrap");
  EXPECT_EQ(boot.at("pairs"), 3);
  EXPECT_EQ(boot.at("replicates"), 15);
  EXPECT_LE(boot.at("full_fits"), 15);
  for (const char* phase : {"refinement", "null", "bootstrap"})
    EXPECT_EQ(phase_stats(without.err, phase).at("evaluations"), 0) << phase;
  EXPECT_EQ(phase_stats(without.err, "bootstrap").at("replicates"), 0);
  // The statistics change nothing of what the run writes.
  EXPECT_EQ(read_file(tabled / "corrs.out"), read_file(plain / "corrs.out"));
}

TEST(PairsTable, BadBootstrapValuesAreRefused) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{
           {"--bootstrap", "-1"}, {"--bootstrap-top=x"}, {"--no-refine=1"}, {"--null-pairs", "-2"}}) {
    ScratchDir dir;
    testutil::prepare_example(dir, 3);
    RunResult run = testutil::run_kovscan(dir.path(), args);
    EXPECT_EQ(run.status, 2) << args[0];  // a usage error
    EXPECT_FALSE(testutil::file_exists(dir / "tree.out"));
  }
}

TEST(PairsTable, BadPottsValuesAreUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  for (const Case& c : std::vector<Case>{
           {{"--plm-lambda-j", "-0.1"}, "--plm-lambda-j needs a number of at least 0, not '-0.1'"},
           {{"--plm-lambda-h=x"}, "--plm-lambda-h needs a number, not 'x'"},
           {{"--plm-identity", "1.5"}, "--plm-identity needs a fraction above 0 and at most 1, not '1.5'"},
           {{"--plm-identity", "0"}, "--plm-identity needs a fraction above 0 and at most 1, not '0'"},
           {{"--rank", "delta"}, "--rank needs q_bh or plm_apc, not 'delta'"},
           // The combined ranking was retired: the error says what ranks instead.
           {{"--rank", "combined"}, "--rank combined was retired: plm_apc ranks contacts better; use --rank plm_apc"}}) {
    ScratchDir dir;
    testutil::prepare_example(dir, 3);
    RunResult run = testutil::run_kovscan(dir.path(), c.args);
    EXPECT_EQ(run.status, 2) << c.args[0];
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(testutil::file_exists(dir / "tree.out"));
  }
}

}  // namespace
