// The results files of a run: what each writer writes, its reader reads back
// field for field, and the readers refuse what no writer writes, naming the
// file and the line.
#include <gtest/gtest.h>

#include <cmath>

#include "base/failure.h"
#include "runfiles/controlfile.h"
#include "runfiles/corrsout.h"
#include "runfiles/pairstsv.h"
#include "runfiles/prepfiles.h"

namespace {

// Equal, or both NaN (NA).
bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// The Failure fn throws: its line and message, "" when it throws none.
template <typename Fn>
Failure failure_of(Fn&& fn) {
  // Other exception types pass through to GoogleTest, which fails the test.
  try {
    fn();
  } catch (const Failure& f) {
    return f;
  }
  return Failure("", 0, "");
}

// Builds a line whose delta and hasModel follow from combo and fitted. From -50.5 to -49.25 the
// delta is 1.25 and a model is set; -12.125 twice gives 0 and -8.0 to -8.5 gives -0.5, both
// without one. Fields not set here keep the defaults of CorrsLine_.
CorrsLine_ corrs(int i, int j, double r0, int n0, double r1, int n1, double combo, double fitted) {
  CorrsLine_ line;
  line.i = i;
  line.j = j;
  line.basicR = r0;
  line.basicCount = n0;
  line.gobR = r1;
  line.gobCount = n1;
  line.combo = combo;
  line.fitted = fitted;
  line.delta = fitted - combo;
  line.hasModel = line.delta > 0;
  if (line.hasModel)
    for (int k = 0; k < 4; k++) {
      // Eighths and halves are exact in binary and need at most three decimals, so they survive
      // being written with six.
      line.freqs[k] = 0.125 * (k + 1);
      line.rates[k] = 0.5 + k;
    }
  return line;
}

TEST(CorrsOut, LinesReadBackFieldForField) {
  // Values with six decimals, so that "%f" writes them exactly: a fitted
  // pair (Freqs and Rates follow), one the climb left where it started, one
  // whose fit fell below its start, and negative correlations.
  const std::vector<CorrsLine_> written = {
      corrs(3, 17, 0.5, 40, -0.25, 1600, -50.5, -49.25),
      corrs(0, 1, 0.0, 0, 0.0, 0, -12.125, -12.125),
      corrs(110, 111, -0.75, 7, 1.5, 49, -8.0, -8.5),
  };
  std::string text;
  for (const CorrsLine_& line : written) text += CorrsLineText(line);
  const std::vector<CorrsLine_> read = ReadCorrsText(text, "corrs.out");
  ASSERT_EQ(read.size(), written.size());
  for (size_t n = 0; n < read.size(); n++) {
    SCOPED_TRACE(n);
    const CorrsLine_ &a = written[n], &b = read[n];
    EXPECT_EQ(b.i, a.i);
    EXPECT_EQ(b.j, a.j);
    // corrs() left fstp, secp and distance at their defaults, so these lines check that the
    // defaults come back from the text.
    EXPECT_EQ(b.fstp[0], a.fstp[0]);
    EXPECT_EQ(b.fstp[1], a.fstp[1]);
    EXPECT_EQ(b.secp[0], a.secp[0]);
    EXPECT_EQ(b.secp[1], a.secp[1]);
    EXPECT_EQ(b.distance, a.distance);
    EXPECT_EQ(b.basicR, a.basicR);
    EXPECT_EQ(b.basicCount, a.basicCount);
    EXPECT_EQ(b.gobR, a.gobR);
    EXPECT_EQ(b.gobCount, a.gobCount);
    EXPECT_EQ(b.delta, a.delta);
    EXPECT_EQ(b.combo, a.combo);
    EXPECT_EQ(b.fitted, a.fitted);
    EXPECT_EQ(b.hasModel, a.hasModel);
    // Compared for lines without a model too: there the reader has to leave the same defaults the
    // helper did.
    for (int k = 0; k < 4; k++) {
      EXPECT_EQ(b.freqs[k], a.freqs[k]);
      EXPECT_EQ(b.rates[k], a.rates[k]);
    }
  }
}

TEST(CorrsOut, RefusesLinesTheWriterDoesNotWrite) {
  // The delta works out as -49.25 + 50.5 = 1.25, which is where the "DeltaLnL 1.250000" in the
  // cases comes from.
  const std::string good = CorrsLineText(corrs(3, 17, 0.5, 40, -0.25, 1600, -50.5, -49.25));
  // Each call edits a fresh copy of good, so a case differs from a valid line in one place. from
  // has to occur in good: with npos as its position, replace throws out_of_range.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string line = good;
    return line.replace(line.find(from), from.size(), to);
  };
  const struct {
    std::string line;
    const char* field;
  } cases[] = {
      {"3 17 fstp 0 0; secp 0 0;\n", "Distance"},                      // cut short
      {"x 17" + good.substr(4), "the columns"},                        // not a column number
      {replaced("DeltaLnL 1.250000", "DeltaLnL 1.25x"), "DeltaLnL"},   // not a number
      {replaced("DeltaLnL 1.250000", "DeltaLnL 1.25"), "DeltaLnL"},    // a number "%f" does not write
      {replaced("BASIC 0.500000 40", "BASIC 0.500000 4.0"), "BASIC"},  // a term count that is not whole
      {replaced("Combo LnL", "Combo"), "Combo LnL"},                   // a label changed
      {replaced(";Rates: 0.500000", ";Rates: "), "Rates"},             // a rate missing
      {replaced("\n", "junk\n"), "Rates"},                             // text after the last field
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    CorrsLine_ line;
    EXPECT_EQ(ReadCorrsLine(c.line, line), c.field);
    // In a file, the refusal names the file, the line and the field.
    const Failure f = failure_of([&] { ReadCorrsText(good + c.line, "run/corrs.out"); });
    EXPECT_EQ(f.source, "run/corrs.out");
    EXPECT_EQ(f.line, 2);
    EXPECT_NE(f.message.find(std::string("field ") + c.field), std::string::npos) << f.message;
  }
}

// Makes a row with numbers that are hard to write in decimal, such as 1/3 and 1e-300. A reps of 5
// gives a pBoot of 1/6, and 0 gives NaN; deltaApc is NaN in every row, and a NaN q makes pNull NaN
// as well.
PairsRow_ pairs_row(int i, int j, double delta, double q, int reps) {
  PairsRow_ r;
  r.i = i;
  r.j = j;
  r.deltaClimb = delta - 0.1;
  r.delta = delta;
  r.lnlIndependent = -1234.5678901234567;
  r.lnlDependent = r.lnlIndependent + delta;
  r.lrt = 2 * delta;
  r.pChisq = 1e-300;
  r.qBh = q;
  r.pBoot = reps > 0 ? 1.0 / (reps + 1) : std::nan("");
  r.bootReps = reps;
  r.deltaApc = std::nan("");
  r.miApc = -0.1;
  r.basicR = 1.0 / 3;
  r.gobR = -2.0 / 3;
  for (int k = 0; k < 4; k++) {
    r.freqs[k] = 0.1 * (k + 1);
    r.rates[k] = 1e-6 * (k + 1);
  }
  r.plmApc = 0.7;
  r.pNull = q / 2;
  return r;
}

// a is the expected row, b the one read. Doubles go through same() because NaN is unequal to
// itself, so EXPECT_EQ would fail on an NA that was read correctly.
void expect_same(const PairsRow_& a, const PairsRow_& b) {
  EXPECT_EQ(b.i, a.i);
  EXPECT_EQ(b.j, a.j);
  EXPECT_TRUE(same(b.deltaClimb, a.deltaClimb));
  EXPECT_TRUE(same(b.delta, a.delta));
  EXPECT_TRUE(same(b.lnlIndependent, a.lnlIndependent));
  EXPECT_TRUE(same(b.lnlDependent, a.lnlDependent));
  EXPECT_TRUE(same(b.lrt, a.lrt));
  EXPECT_TRUE(same(b.pChisq, a.pChisq));
  EXPECT_TRUE(same(b.qBh, a.qBh));
  EXPECT_TRUE(same(b.pBoot, a.pBoot));
  EXPECT_EQ(b.bootReps, a.bootReps);
  EXPECT_TRUE(same(b.deltaApc, a.deltaApc));
  EXPECT_TRUE(same(b.miApc, a.miApc));
  EXPECT_TRUE(same(b.basicR, a.basicR));
  EXPECT_TRUE(same(b.gobR, a.gobR));
  for (int k = 0; k < 4; k++) {
    EXPECT_TRUE(same(b.freqs[k], a.freqs[k])) << k;
    EXPECT_TRUE(same(b.rates[k], a.rates[k])) << k;
  }
  EXPECT_TRUE(same(b.plmApc, a.plmApc));
  EXPECT_TRUE(same(b.pNull, a.pNull));
}

TEST(PairsTsv, RowsReadBackExactlyIncludingNA) {
  // Numbers of every digit (they must read back to the same double) and
  // NA fields.
  const std::vector<PairsRow_> written = {pairs_row(3, 17, 1.25, 0.01, 5), pairs_row(0, 1, 0.1, std::nan(""), 0)};
  // The second row has a NaN q and a reps of 0, so qBh, pBoot, pNull and deltaApc are all NA in
  // it.
  std::string text = PairsHeaderLine();
  for (const PairsRow_& row : written) text += PairsLine(row);
  const PairsTable_ table = ParsePairsTable(text, "pairs.tsv");
  EXPECT_EQ(table.header, PairsColumnNames());
  ASSERT_EQ(table.values.size(), written.size());
  for (size_t n = 0; n < written.size(); n++) {
    SCOPED_TRACE(n);
    expect_same(written[n], table.row(n));
    // table.lines holds the text of the row without its newline, so it can be compared with the
    // writer's output byte for byte.
    EXPECT_EQ(table.lines[n] + "\n", PairsLine(written[n]));
  }
  EXPECT_NE(table.lines[1].find("\tNA\t"), std::string::npos);  // NA written as NA
}

TEST(PairsTsv, ColumnsAreFoundByName) {
  // A table of an earlier version: without plm_apc and p_null. Its columns
  // are read by name and the missing ones are NA.
  const PairsRow_ row = pairs_row(2, 9, 3.5, 0.25, 0);
  const std::string line = PairsLine(row);
  // The inner rfind finds the last tab and the outer one the tab before it. Cutting there drops
  // the last two fields, and the header is cut the same way so that names and fields still match
  // in number.
  const size_t cut = line.rfind('\t', line.rfind('\t') - 1);
  std::string header = PairsHeaderLine();
  header = header.substr(0, header.rfind('\t', header.rfind('\t') - 1)) + "\n";
  const PairsTable_ table = ParsePairsTable(header + line.substr(0, cut) + "\n", "old/pairs.tsv");
  // -1 marks a column the table does not have; row() then gives NaN for its field.
  EXPECT_EQ(table.column("p_null"), -1);
  PairsRow_ expected = row;
  expected.plmApc = expected.pNull = std::nan("");
  expect_same(expected, table.row(0));
}

TEST(PairsTsv, RefusesNamingFileLineAndColumn) {
  const std::string header = PairsHeaderLine();
  const std::string good = PairsLine(pairs_row(3, 17, 1.25, 0.01, 5));
  // Replaces one field of a good row. Names and fields are walked together: at is the start of the
  // current field and end its closing tab, or the newline for the last one. A name not in the list
  // leaves the line as it was.
  auto with_field = [&](const std::string& column, const std::string& text) {
    std::string line = good;
    size_t at = 0;
    for (const std::string& name : PairsColumnNames()) {
      const size_t end = line.find_first_of("\t\n", at);
      if (name == column) return line.replace(at, end - at, text);
      at = end + 1;
    }
    return line;
  };
  const struct {
    std::string text;
    int line;
    const char* says;
  } cases[] = {
      {"", 1, "empty"},
      {"col_j\tcol_i\n", 1, "col_i and col_j"},
      {"col_i\tcol_j\tq_bh\tq_bh\n", 1, "q_bh twice"},
      {header + good + "3\t17\t1.5\n", 3, "3 fields"},
      {header + with_field("q_bh", "0.01x"), 2, "q_bh '0.01x' is neither a number nor NA"},
      {header + with_field("delta_lnl", ""), 2, "delta_lnl '' is neither"},
      {header + with_field("boot_reps", "5.5"), 2, "boot_reps '5.5' is not a whole number"},
      {header + with_field("col_j", "NA"), 2, "col_j 'NA' is not a whole number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Failure f = failure_of([&] { ParsePairsTable(c.text, "run/pairs.tsv"); });
    EXPECT_EQ(f.source, "run/pairs.tsv");
    EXPECT_EQ(f.line, c.line);
    EXPECT_NE(f.message.find(c.says), std::string::npos) << f.message;
  }
}

TEST(PairsTsv, PAndQValuesRankSmallerFirst) {
  // Goes through the full list of columns, so one added later is expected to rank larger first
  // until it is named here.
  for (const std::string& name : PairsColumnNames()) {
    const bool pOrQ = name == "p_chisq" || name == "q_bh" || name == "p_boot" || name == "p_null";
    EXPECT_EQ(SmallerFirst(name), pOrQ) << name;
  }
  EXPECT_FALSE(SmallerFirst("DeltaLnL"));  // corrs.out's, without a table
}

TEST(PrepTables, ColumnsAndNamesReadBack) {
  // column counts from 0 and userColumn from 1, and the latter may skip numbers, here 2 and 3.
  // refResidue is text, since it can be NA or carry a letter as in 38A.
  const std::vector<ColumnRow_> columns = {{0, 1, "NA"}, {1, 4, "37"}, {2, 5, "38A"}};
  std::string text = ColumnsHeaderLine();
  for (const ColumnRow_& row : columns) text += ColumnsLine(row);
  const std::vector<ColumnRow_> readColumns = ParseColumnsTable(text, "columns.tsv");
  ASSERT_EQ(readColumns.size(), columns.size());
  for (size_t n = 0; n < columns.size(); n++) {
    EXPECT_EQ(readColumns[n].column, columns[n].column);
    EXPECT_EQ(readColumns[n].userColumn, columns[n].userColumn);
    EXPECT_EQ(readColumns[n].refResidue, columns[n].refResidue);
  }
  // An original name with spaces and characters the alignment cannot hold.
  const std::vector<NameRow_> names = {{"seq_1", "sp|P12345|ALPHA strain 7"}, {"seq_2", "seq_2"}};
  text = NamesHeaderLine();
  for (const NameRow_& row : names) text += NamesLine(row);
  const std::vector<NameRow_> readNames = ParseNamesTable(text, "names.tsv");
  ASSERT_EQ(readNames.size(), names.size());
  for (size_t n = 0; n < names.size(); n++) {
    EXPECT_EQ(readNames[n].name, names[n].name);
    EXPECT_EQ(readNames[n].originalName, names[n].originalName);
  }
}

TEST(PrepTables, RefusalsNameFileAndLine) {
  const struct {
    bool columns;  // columns.tsv, else names.tsv
    std::string text;
    int line;
    const char* says;
  } cases[] = {
      {true, "column\tuser\tref\n", 1, "the header is not column, user_column, ref_residue"},
      {true, ColumnsHeaderLine() + "0\t1\n", 2, "2 fields where the header has 3"},
      {true, ColumnsHeaderLine() + ColumnsLine({0, 1, "NA"}) + "1\tx\tNA\n", 3, "user_column 'x'"},
      {true, ColumnsHeaderLine() + ColumnsLine({0, 0, "NA"}), 2, "user_column '0' is not a whole number from 1"},
      {false, "", 1, "the header is not name, original_name"},
      {false, NamesHeaderLine() + "a\tb\tc\n", 2, "3 fields where the header has 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Failure f = failure_of([&] {
      if (c.columns)
        ParseColumnsTable(c.text, "prep/columns.tsv");
      else
        ParseNamesTable(c.text, "prep/names.tsv");
    });
    EXPECT_EQ(f.source, c.columns ? "prep/columns.tsv" : "prep/names.tsv");
    EXPECT_EQ(f.line, c.line);
    EXPECT_NE(f.message.find(c.says), std::string::npos) << f.message;
  }
}

TEST(ControlFileText, ReadsBackAndRefusesNamingTheLine) {
  ControlFile_ control;
  control.treeName = "tree.txt";
  control.alignmentName = "alignment.pir";
  control.testSite = 4;
  control.startRate = 0.05;
  control.factor = 1.0;
  control.seed = -17;
  const int flags[5] = {1, 0, 0, 1, 0};
  for (int k = 0; k < 5; k++) control.restrictions[k] = flags[k];
  control.runMode = 3;
  const std::string text = ControlFileText(control);
  // Numbers that are not whole keep a decimal, and no more than they need.
  EXPECT_EQ(text, "tree.txt\nalignment.pir\n4 0.05 1.0 -17\n1 0 0 1 0\n3\n");
  const ControlFile_ read = ParseControlFile(text, "control_file");
  EXPECT_EQ(read.treeName, control.treeName);
  EXPECT_EQ(read.alignmentName, control.alignmentName);
  EXPECT_EQ(read.testSite, control.testSite);
  EXPECT_EQ(read.startRate, control.startRate);
  EXPECT_EQ(read.factor, control.factor);
  EXPECT_EQ(read.seed, control.seed);
  for (int k = 0; k < 5; k++) EXPECT_EQ(read.restrictions[k], control.restrictions[k]);
  EXPECT_EQ(read.runMode, control.runMode);

  const Failure f = failure_of([] { ParseControlFile("tree.txt\nalignment.pir\n4 0.05 x -17\n", "run/control_file"); });
  EXPECT_EQ(f.source, "run/control_file");
  EXPECT_EQ(f.line, 3);
  EXPECT_NE(f.message.find("\"x\""), std::string::npos) << f.message;
}

}  // namespace
