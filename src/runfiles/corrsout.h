// corrs.out: one line per fitted pair, in scan order, written by the scan
// and read by the report, the structure tool and a resumed run.
//
// A line: "I J fstp A B; secp C D; Distance X;BASIC R N; GOB R N; DeltaLnL X;
// Combo LnL X; New LnL X; " then, when DeltaLnL is above 0, "Freqs: F F F F
// ;Rates: R R R R; ", then the line end. Whole numbers are written with
// "%d", the others with "%f". The fields are listed once, in
// visit_corrs_fields of corrsout.cpp; writing and reading both go through
// that list.
#pragma once

#include <string>
#include <vector>

constexpr const char* CORRS_FILE = "corrs.out";

struct CorrsLine_ {
  int i = 0, j = 0;                // the pair's columns, from 0
  int fstp[2] = {0, 0};            // placeholders the scan writes as 0
  int secp[2] = {0, 0};
  double distance = 0.0;           // a placeholder too
  double basicR = 0.0, gobR = 0.0; // property correlations of kinds 0 and 1
  int basicCount = 0, gobCount = 0;  // and their numbers of terms
  double delta = 0.0;              // DeltaLnL
  double combo = 0.0;              // Combo LnL, the climb's start
  double fitted = 0.0;             // New LnL, its best
  bool hasModel = false;           // Freqs and Rates were read (written when delta > 0)
  double freqs[4] = {0, 0, 0, 0};
  double rates[4] = {0, 0, 0, 0};
};

// The text of line, with its line end.
std::string CorrsLineText(const CorrsLine_& line);

// Reads one line (its line end may be there or not) into line. Returns ""
// or the label of the first field that is missing or not written as the
// writer writes it ("the columns", "fstp", ..., "New LnL", "Freqs", "Rates").
std::string ReadCorrsLine(const std::string& text, CorrsLine_& line);

// Every line of a corrs.out held in text; throws Failure naming source, the
// line and the field when a line is not one the writer writes.
std::vector<CorrsLine_> ReadCorrsText(const std::string& text, const std::string& source);

// The labels of the fields in the order of the line, as ReadCorrsLine names
// them.
const std::vector<std::string>& CorrsFieldLabels();
