// The maps kovscan-prep writes beside the run's inputs: columns.tsv (the
// user's column and reference residue of each column of the written
// alignment) and names.tsv (the original name of each shortened sequence
// name). Each is a header line, then tab-separated lines; the fields are
// listed once in prepfiles.cpp for the writers and the readers.
#pragma once

#include <string>
#include <vector>

constexpr const char* COLUMNS_FILE = "columns.tsv";
constexpr const char* NAMES_FILE = "names.tsv";

struct ColumnRow_ {
  int column = 0;           // the column of the written alignment, from 0
  int userColumn = 0;       // the user's column, from 1
  std::string refResidue;   // the reference residue's number, NA when none
};

struct NameRow_ {
  std::string name;          // as written in the alignment and the tree
  std::string originalName;  // as the user's files give it
};

// The header lines and the line of a row, each with its line end.
std::string ColumnsHeaderLine();
std::string ColumnsLine(const ColumnRow_& row);
std::string NamesHeaderLine();
std::string NamesLine(const NameRow_& row);

// The rows of a file held in text. Throw Failure naming source and the line
// when the header is not the writer's, or a line has another number of
// fields or a column that is not a whole number (a user column below 1).
std::vector<ColumnRow_> ParseColumnsTable(const std::string& text, const std::string& source);
std::vector<NameRow_> ParseNamesTable(const std::string& text, const std::string& source);
