// pairs.tsv: the table of the fitted pairs, written by the scan after it
// (one header line of column names, then one line per pair in scan order),
// read by the report and the structure tool.
//
// Fields are tab-separated; whole numbers are written with "%d", the others
// with "%.17g", or NA when there is no value. The columns are listed once,
// in visit_pairs_fields of pairstsv.cpp, with the direction each ranks
// pairs in; the header, the lines and the readers all go through that list.
// Readers find a column by its name, so a table of an earlier version
// (fewer columns) reads too.
#pragma once

#include <string>
#include <vector>

constexpr const char* PAIRS_FILE = "pairs.tsv";

// One line of the table; NaN stands for NA.
struct PairsRow_ {
  int i = 0, j = 0;             // col_i, col_j
  double deltaClimb = 0.0;      // the climb's DeltaLnL
  double delta = 0.0;           // refined DeltaLnL (NA without refinement)
  double lnlIndependent = 0.0, lnlDependent = 0.0;
  double lrt = 0.0;             // 2 * delta
  double pChisq = 0.0, qBh = 0.0, pBoot = 0.0;
  int bootReps = 0;
  double deltaApc = 0.0, miApc = 0.0;
  double basicR = 0.0, gobR = 0.0;
  double freqs[4] = {0, 0, 0, 0};
  double rates[4] = {0, 0, 0, 0};
  double plmApc = 0.0;
  double pNull = 0.0;
};

// The column names, in the order of the line.
const std::vector<std::string>& PairsColumnNames();

// The header line and the line of row, each with its line end.
std::string PairsHeaderLine();
std::string PairsLine(const PairsRow_& row);

// Whether a smaller value of the column ranks a pair higher (the p- and
// q-values); false for a name that is not a column of the table.
bool SmallerFirst(const std::string& column);

// The table as read: the header's names, each line as written (without its
// line end) and its values (whole numbers as doubles, NaN for NA and for the
// text of a column this version does not define).
struct PairsTable_ {
  std::vector<std::string> header;
  std::vector<std::string> lines;
  std::vector<std::vector<double>> values;
  int column(const std::string& name) const;        // index in header, -1 when absent
  std::string field(size_t row, int column) const;  // as written
  PairsRow_ row(size_t row) const;                  // a column missing from the header is NA (0 when whole)
};

// Reads the header line of source; throws Failure (line 1) when it is empty,
// does not start with col_i and col_j or names a column twice.
std::vector<std::string> ReadPairsHeader(const std::string& line, const std::string& source);

// Reads line number of source under header: its values as in PairsTable_.
// Throws Failure naming source, number and the column when the line has
// another number of fields than the header, or a field of a defined column
// is not what the writer writes (a whole number; a number or NA).
std::vector<double> ReadPairsLine(const std::vector<std::string>& header, const std::string& line,
                                  const std::string& source, int number);

// The whole table held in text.
PairsTable_ ParsePairsTable(const std::string& text, const std::string& source);
